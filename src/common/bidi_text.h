#pragma once

#include <QString>

namespace lintor {

// Text from the other side shown without letting its direction controls reorder what is around
// it or inside it: a right-to-left override once made "\u202E0001\u202C" read "1000" and turned a
// program's name into a picture's.

// The characters that steer the bidirectional algorithm: embeddings, overrides, isolates and
// their terminators (U+202A-U+202E, U+2066-U+2069), and the marks U+200E, U+200F, U+061C.
bool is_bidi_control(QChar c);

// A file name with each such control replaced by its visible escaped form ("<U+202E>"): a name
// has no reason to carry them, and the reader sees that it did. What is shown, proposed when
// saving and judged for being a program.
QString visible_file_name(const QString &name);

// Message text for a label, each line its own isolate (U+2068 ... U+2069), so nothing runs into
// the next line or the text beside it. Inside, embeddings and overrides become first-strong
// isolates closed where their terminator stood (the text keeps its natural direction but is no
// longer reversed by force), and isolates are balanced. Text without controls or right-to-left
// letters comes back unchanged.
QString isolated_text(const QString &text);

} // namespace lintor
