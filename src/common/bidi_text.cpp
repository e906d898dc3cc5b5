/*
 * Neutralises direction controls in two ways: file names get them spelled out, while message text
 * keeps its reading direction inside balanced isolates. Message text is first tested for anything
 * that could reorder it, then split at line feeds, wrapped line by line and joined again.
 */
#include "common/bidi_text.h"

#include <QStringList>

#include <algorithm>

namespace lintor {
namespace {

constexpr char16_t FSI = 0x2068;
constexpr char16_t PDI = 0x2069;
constexpr char16_t PDF = 0x202C;

// PDF lies inside the range of openers but ends a run, so it is excluded by name.
bool opens_run(char16_t c) {
    return (c >= 0x202A && c <= 0x202E && c != PDF) || (c >= 0x2066 && c <= 0x2068);
}

QString isolated_line(const QString &line) {
    QString out;
    out.reserve(line.size() + 8);
    out += QChar(FSI);
    // Counts the openers not yet closed in this line. An override around "0001" comes out as FSI
    // FSI 0001 PDI PDI: the outer pair is the line's own.
    int open = 0;
    for (const QChar c : line) {
        const char16_t code = c.unicode();
        if (opens_run(code)) {
            out += QChar(FSI);
            ++open;
        } else if (code == PDF || code == PDI) {
            // A terminator without its opener would close the line's own isolate.
            if (open > 0) {
                out += QChar(PDI);
                --open;
            }
        } else {
            out += c;
        }
    }
    // Closes what the line left open, plus its own isolate: two unclosed openers need three
    // terminators.
    out += QString(open + 1, QChar(PDI));
    return out;
}

} // namespace

bool is_bidi_control(QChar c) {
    const char16_t code = c.unicode();
    return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) || code == 0x200E ||
           code == 0x200F || code == 0x061C;
}

QString visible_file_name(const QString &name) {
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        // The code is padded to four digits, so U+061C shows as "<U+061C>" and not "<U+61C>".
        if (is_bidi_control(c))
            out += QStringLiteral("<U+%1>").arg(
                QString::number(c.unicode(), 16).toUpper().rightJustified(4, QChar('0')));
        else
            out += c;
    }
    return out;
}

QString isolated_text(const QString &text) {
    // Text with neither controls nor right-to-left letters cannot reorder anything: left as it is,
    // so what is copied or compared is what was sent.
    const bool steers = std::any_of(text.begin(), text.end(), [](QChar c) {
        return is_bidi_control(c) || c.direction() == QChar::DirR || c.direction() == QChar::DirAL;
    });
    if (!steers)
        return text;
    QStringList lines = text.split(QChar('\n'));
    for (QString &line : lines)
        line = isolated_line(line);
    return lines.join(QChar('\n'));
}

} // namespace lintor
