/*
 * Builds a line edit that ensures the kit's rules are in the application sheet and accepts leading
 * icons.
 */
#include "widgets/kezu_line_edit.h"

#include "widgets/kezu_kit_style.h"

#include <QAction>

namespace lintor {

KezuLineEdit::KezuLineEdit(QWidget *parent) : QLineEdit(parent) {
    install_kezu_kit_style();
}

QAction *KezuLineEdit::add_leading_icon(const QIcon &icon) {
    return addAction(icon, QLineEdit::LeadingPosition);
}

} // namespace lintor
