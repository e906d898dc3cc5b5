/*
 * Parses and orders three-part version numbers and makes foreign text fit for messages.
 * is_newer_version rests on version_tuple, whose exception passes the rejected text through
 * shown_text.
 */
#include "updates/update_version.h"

#include "updates/update_error.h"

#include <QRegularExpression>

namespace lintor {

std::array<int, 3> version_tuple(const QString &text) {
    // ASCII digits only: \d would also take other scripts' digits, which no release is named with.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-9]+)\\.([0-9]+)\\.([0-9]+)(?:[-+].*)?")));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    std::array<int, 3> numbers{};
    bool valid = match.hasMatch();
    // toInt clears `valid` when a number overflows an int, so 1.99999999999.0 matches the pattern
    // but still throws.
    for (int i = 0; valid && i < 3; ++i)
        numbers[size_t(i)] = match.capturedView(i + 1).toInt(&valid);
    if (!valid)
        throw UpdateError(QStringLiteral("无效的版本号：") + shown_text(text));
    return numbers;
}

bool is_newer_version(const QString &candidate, const QString &current) {
    return version_tuple(candidate) > version_tuple(current);
}

QString shown_text(const QString &text, qsizetype limit) {
    QString shown;
    for (const QChar character : text) {
        // Tested before adding: with a limit of 3, "abc" stays as it is and "abcd" becomes "abc…",
        // one character over the limit.
        if (shown.size() == limit)
            return shown + QStringLiteral("…");
        if (character.category() != QChar::Other_Control && character.category() != QChar::Other_Format &&
            character != QChar::LineSeparator && character != QChar::ParagraphSeparator)
            shown += character;
    }
    return shown;
}

} // namespace lintor
