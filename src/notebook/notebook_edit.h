#pragma once

#include <QPlainTextEdit>

namespace lintor {

// The notebook's editor: plain text only (pasted rich text arrives as its plain text), wrapped at
// word boundaries or anywhere for a word longer than the line, a tab stop every four spaces, and
// the hint "随手记点什么…" while the document is empty and nothing is being composed. It knows
// whether an input method composition is under way, so the panel can commit it before it takes
// the text for a save, an import or an export.
class NotebookEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit NotebookEdit(QWidget *parent = nullptr);

    bool composing() const { return m_composing; }
    // Turns a pending composition into text, as the input method would on its own at a commit.
    void commit_composition();

protected:
    void changeEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;

private:
    void apply_tab_stop();

    bool m_composing = false;
    QString m_preedit;
};

} // namespace lintor
