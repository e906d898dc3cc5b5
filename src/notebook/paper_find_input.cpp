/*
 * Sets up a line edit whose placeholder text doubles as its accessible name, and whose key handler
 * consumes Escape while passing other keys to the base class.
 */
#include "notebook/paper_find_input.h"

#include "notebook/notebook_texts.h"

#include <QKeyEvent>

namespace lintor {

PaperFindInput::PaperFindInput(QWidget *parent) : KezuLineEdit(parent) {
    setObjectName(QStringLiteral("paperFind"));
    setPlaceholderText(notebook_texts::FIND_PLACEHOLDER);
    setAccessibleName(notebook_texts::FIND_PLACEHOLDER);
}

void PaperFindInput::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        emit close_requested();
        return;
    }
    KezuLineEdit::keyPressEvent(event);
}

} // namespace lintor
