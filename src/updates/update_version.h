#pragma once

#include <QString>

#include <array>

namespace lintor {

// The three numbers of a release version: the trimmed text must be three dot-separated decimal
// numbers (ASCII digits, each fitting an int), optionally followed by "-" or "+" and anything
// (a suffix that plays no part in comparisons). Throws UpdateError "无效的版本号：" + the text.
std::array<int, 3> version_tuple(const QString &text);

// Whether `candidate`'s three numbers compare greater than `current`'s, element by element; so
// 1.10.0 is newer than 1.9.9 and 2.0.0+build7 is not newer than 2.0.0. Throws UpdateError when
// either is no version.
bool is_newer_version(const QString &candidate, const QString &current);

// `text` fit to stand in a message: control characters dropped, at most `limit` characters (the
// rest replaced by "…"). Manifest values come from outside and end up in message boxes.
QString shown_text(const QString &text, qsizetype limit = 40);

} // namespace lintor
