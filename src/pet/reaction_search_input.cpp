/*
 * Keeps one flag, refreshed by each input-method event, that decides whether a key press turns
 * into a signal or goes on to the base line edit.
 */
#include "pet/reaction_search_input.h"

#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>

namespace lintor {

ReactionSearchInput::ReactionSearchInput(QWidget *parent) : KezuLineEdit(parent) {
    setAttribute(Qt::WA_InputMethodEnabled, true);
    // Its menu stays suppressed also where the program puts menus on every text field.
    setContextMenuPolicy(Qt::PreventContextMenu);
}

void ReactionSearchInput::inputMethodEvent(QInputMethodEvent *event) {
    // Set before the base class handles the event, so slots that run during that handling already
    // see the new state. An event with an empty pre-edit ends the composition.
    m_composing = !event->preeditString().isEmpty();
    KezuLineEdit::inputMethodEvent(event);
}

void ReactionSearchInput::keyPressEvent(QKeyEvent *event) {
    if (!m_composing && event->key() == Qt::Key_Escape) {
        event->accept();
        emit escape_pressed();
        return;
    }
    if (!m_composing && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        emit submit_pressed();
        return;
    }
    KezuLineEdit::keyPressEvent(event);
}

void ReactionSearchInput::contextMenuEvent(QContextMenuEvent *event) {
    event->accept();
}

} // namespace lintor
