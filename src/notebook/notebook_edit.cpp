/*
 * A plain-text editor that mirrors the input method's state. Each input method event refreshes the
 * stored preedit text and the composing flag, and commit_composition() relies on both to turn
 * pending text into document text. Paste and drop are narrowed to plain text, and the tab width
 * follows the font.
 */
#include "notebook/notebook_edit.h"

#include "notebook/notebook_texts.h"
#include "notebook/paper_context_menu.h"
#include "widgets/kezu_context_menu.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QMimeData>

namespace lintor {

NotebookEdit::NotebookEdit(QWidget *parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("paperNotebook"));
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setPlaceholderText(notebook_texts::EDITOR_HINT);
    setAccessibleDescription(notebook_texts::EDITOR_HINT);
    setAccessibleName(notebook_texts::TITLE);
    document()->setDocumentMargin(14);
    apply_tab_stop();
}

void NotebookEdit::commit_composition() {
    if (!m_composing)
        return;
    if (hasFocus())
        QGuiApplication::inputMethod()->commit();
    // An input method that ignored the commit (or a window without focus) still leaves no
    // composition behind: the text under way is what the user sees, so it is what is kept.
    if (m_composing) {
        QInputMethodEvent commit;
        // The event takes its own copy of the text before the handler overwrites m_preedit. Its
        // preedit part is empty, so the handler inserts the text and also clears the composing
        // flag.
        commit.setCommitString(m_preedit);
        inputMethodEvent(&commit);
    }
}

void NotebookEdit::changeEvent(QEvent *event) {
    QPlainTextEdit::changeEvent(event);
    // The tab stop is a pixel distance, so it would keep the old font's width without this.
    if (event->type() == QEvent::FontChange)
        apply_tab_stop();
}

void NotebookEdit::contextMenuEvent(QContextMenuEvent *event) {
    paper_context_menu(this)->popup(event->globalPos());
}

void NotebookEdit::inputMethodEvent(QInputMethodEvent *event) {
    QPlainTextEdit::inputMethodEvent(event);
    m_preedit = event->preeditString();
    m_composing = !m_preedit.isEmpty();
    // Repaints the whole viewport, since the placeholder hint depends on whether a composition is
    // showing.
    viewport()->update();
}

void NotebookEdit::insertFromMimeData(const QMimeData *source) {
    if (source && source->hasText())
        insertPlainText(source->text());
}

bool NotebookEdit::canInsertFromMimeData(const QMimeData *source) const {
    return source && source->hasText();
}

void NotebookEdit::apply_tab_stop() {
    // A space 5 pixels wide gives a stop every 20 pixels.
    setTabStopDistance(fontMetrics().horizontalAdvance(QChar(' ')) * 4.0);
}

} // namespace lintor
