#pragma once

#include "widgets/kezu_line_edit.h"

namespace lintor {

// The picker's search field. While an input method holds a pre-edit text (`composing`), Enter
// and Escape belong to it; otherwise Escape emits escape_pressed and Enter submit_pressed, both
// consumed. No context menu.
class ReactionSearchInput : public KezuLineEdit {
    Q_OBJECT

public:
    explicit ReactionSearchInput(QWidget *parent = nullptr);

    bool composing() const { return m_composing; }
    void clear_composing() { m_composing = false; }

signals:
    void escape_pressed();
    void submit_pressed();

protected:
    void inputMethodEvent(QInputMethodEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    bool m_composing = false;
};

} // namespace lintor
