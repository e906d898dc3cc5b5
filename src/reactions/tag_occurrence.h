#pragma once

#include <QString>

namespace lintor {

// Whether a library tag (or a search alias) occurs in a normalised query (lower-case, no white
// space, see normalize_reaction_query).
//
// A tag of two or more characters occurs wherever its text does. A one-character tag is a word
// of its own except where it is part of a common word in which it means something else: "累" in
// "累计到账100元" is part of "累计" (added up), "抱" in "抱歉" (sorry), "困" in "困难"
// (difficult). Without this a message about money would answer with "累趴了" and an apology
// with a hug. Written Chinese has no spaces, so the words are listed rather than found.
bool tag_occurs_in(const QString &normalized_query, const QString &tag);

} // namespace lintor
