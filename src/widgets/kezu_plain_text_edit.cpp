/*
 * Builds a plain-text edit that ensures the kit's rules are in the application sheet.
 */
#include "widgets/kezu_plain_text_edit.h"

#include "widgets/kezu_kit_style.h"

namespace lintor {

KezuPlainTextEdit::KezuPlainTextEdit(QWidget *parent) : QPlainTextEdit(parent) {
    install_kezu_kit_style();
}

} // namespace lintor
