#pragma once

#include <QByteArray>
#include <QString>

namespace lintor {

// The largest file the notebook imports, and the line feeds an imported text must stay below.
inline constexpr qint64 MAX_MARKDOWN_BYTES = 1048576;
inline constexpr int MAX_MARKDOWN_LINES = 5000;

// An imported text, or why there is none: `failure` is the Chinese text the warning shows.
struct MarkdownImport {
    QString text;
    QString failure;

    bool ok() const { return failure.isEmpty(); }
};

// What a file's bytes give the notebook: UTF-8 without a leading byte-order mark, every CR LF
// and lone CR turned into LF. Bytes over MAX_MARKDOWN_BYTES, bytes that are not UTF-8, a NUL,
// or MAX_MARKDOWN_LINES line feeds or more fail.
MarkdownImport decode_markdown(const QByteArray &bytes);

// Reads at most one byte more than MAX_MARKDOWN_BYTES of the regular file at `path` and decodes
// it. Anything but a regular file (a folder, a pipe, a device) fails before it is opened, so a
// pipe never blocks the reader. Blocking disk work: never on the GUI thread.
MarkdownImport read_markdown_file(const QString &path);

// `path` as the export writes it: a name without extension gets ".md".
QString markdown_export_path(const QString &path);

// Writes `text` as UTF-8 without byte-order mark over `path`, whole or not at all (an existing
// file keeps its mode). Empty on success, else the system's reason. Blocking disk work.
QString write_markdown_file(const QString &path, const QString &text);

} // namespace lintor
