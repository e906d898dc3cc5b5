/*
 * Moves notebook text between disk and memory. On import, a bounded read feeds the decoder, which
 * yields either normalised text or a failure message, never both. On export, the text goes out
 * through an atomic write whose error becomes a message, with an empty string meaning success.
 */
#include "notebook/markdown_file.h"

#include "common/atomic_file.h"
#include "notebook/notebook_texts.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cstring>

namespace lintor {

MarkdownImport decode_markdown(const QByteArray &bytes) {
    if (bytes.size() > MAX_MARKDOWN_BYTES)
        return {{}, notebook_texts::TOO_LARGE};
    // The decoder drops a leading byte-order mark unless told to keep it.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {{}, notebook_texts::NOT_UTF8};
    // Pairs go first: replacing lone CRs before them would turn "a\r\nb" into "a\n\nb", adding a
    // blank line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar('\r'), QChar('\n'));
    if (text.contains(QChar(u'\0')))
        return {{}, notebook_texts::NOT_TEXT};
    // Counts line feeds after normalising, so 4999 of them (5000 lines) pass and 5000 fail.
    if (text.count(QChar('\n')) >= MAX_MARKDOWN_LINES)
        return {{}, notebook_texts::TOO_MANY_LINES};
    return {text, {}};
}

MarkdownImport read_markdown_file(const QString &path) {
    if (!QFileInfo(path).isFile())
        return {{}, notebook_texts::NOT_A_FILE};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, notebook_texts::UNREADABLE + file.errorString()};
    // The extra byte exposes an oversized file: 1048577 bytes read fail the decoder's size check,
    // while exactly 1048576 pass.
    const QByteArray bytes = file.read(MAX_MARKDOWN_BYTES + 1);
    if (file.error() != QFileDevice::NoError)
        return {{}, notebook_texts::UNREADABLE + file.errorString()};
    return decode_markdown(bytes);
}

QString markdown_export_path(const QString &path) {
    // "notes" becomes "notes.md", but "notes.txt" stays, and so does "v1.2", whose suffix is "2".
    if (QFileInfo(path).suffix().isEmpty())
        return path + QStringLiteral(".md");
    return path;
}

QString write_markdown_file(const QString &path, const QString &text) {
    AtomicWriteOptions options;
    options.mode = AtomicWriteOptions::USER_FILE_MODE;
    options.keep_target_mode = true;
    const WriteResult written = write_file_atomically(path, text.toUtf8(), options);
    if (written.ok())
        return {};
    if (written.system_error != 0)
        return QString::fromLocal8Bit(std::strerror(written.system_error));
    return QStringLiteral("无法写入这个位置");
}

} // namespace lintor
