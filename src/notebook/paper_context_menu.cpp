/*
 * Builds the context menu for both text widgets from one template, enabling each action by the
 * widget's state at the moment the menu is made.
 */
#include "notebook/paper_context_menu.h"

#include "notebook/notebook_texts.h"
#include "widgets/kezu_context_menu.h"

#include <QPlainTextEdit>
#include <QTextEdit>

namespace lintor {
namespace {

// A template because QPlainTextEdit and QTextEdit offer the same calls but share no base class
// that declares them.
template <typename Edit> KezuContextMenu *build(Edit *edit, bool editable) {
    auto *menu = new KezuContextMenu(edit);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool selection = edit->textCursor().hasSelection();
    QAction *copy =
        menu->addAction(kezu_icon(QStringLiteral("copy")), notebook_texts::MENU_COPY, edit, &Edit::copy);
    copy->setEnabled(selection);
    if (editable) {
        menu->addAction(notebook_texts::MENU_CUT, edit, &Edit::cut)->setEnabled(selection);
        menu->addAction(notebook_texts::MENU_PASTE, edit, &Edit::paste)->setEnabled(edit->canPaste());
    }
    menu->addSeparator();
    menu->addAction(notebook_texts::MENU_SELECT_ALL, edit, &Edit::selectAll)
        ->setEnabled(!edit->document()->isEmpty());
    return menu;
}

} // namespace

KezuContextMenu *paper_context_menu(QPlainTextEdit *editor) {
    // A read-only editor gets the short menu, without cut and paste.
    return build(editor, !editor->isReadOnly());
}

KezuContextMenu *paper_context_menu(QTextEdit *preview) {
    return build(preview, false);
}

} // namespace lintor
