#pragma once

#include "screenshot/annotation.h"

#include <QFrame>
#include <QMap>

class QToolButton;

namespace lintor {

// The row of buttons under a locked selection: the five drawing tools, stickers, undo, reset, and
// the three outputs (save, send, copy) plus cancel. Every button reports by its signal; the tool
// buttons are exclusive and `select_tool` checks exactly the chosen one. No button takes the
// keyboard focus, so keys keep reaching the overlay.
class ScreenshotToolbar : public QFrame {
    Q_OBJECT

public:
    explicit ScreenshotToolbar(QWidget *parent = nullptr);

    // Checks the button of `tool` (none for ScreenshotTool::none and sticker) and emits
    // `tool_selected`.
    void select_tool(ScreenshotTool tool);
    // The send button's look: an upward arrow, or a lock with the pairing hint.
    void set_send_allowed(bool allowed);

    QToolButton *tool_button(ScreenshotTool tool) const { return m_tool_buttons.value(tool); }
    QToolButton *sticker_button() const { return m_sticker; }
    QToolButton *undo_button() const { return m_undo; }
    QToolButton *reset_button() const { return m_reset; }
    QToolButton *save_button() const { return m_save; }
    QToolButton *send_button() const { return m_send; }
    QToolButton *cancel_button() const { return m_cancel; }
    QToolButton *complete_button() const { return m_complete; }

signals:
    void tool_selected(lintor::ScreenshotTool tool);
    void stickers_requested();
    void undo_requested();
    void reset_requested();
    void save_requested();
    void cancel_requested();
    void send_requested();
    void complete_requested();

private:
    QToolButton *add_button(const QString &icon, const QString &tooltip, bool checkable);

    QMap<ScreenshotTool, QToolButton *> m_tool_buttons;
    QToolButton *m_sticker = nullptr;
    QToolButton *m_undo = nullptr;
    QToolButton *m_reset = nullptr;
    QToolButton *m_save = nullptr;
    QToolButton *m_send = nullptr;
    QToolButton *m_cancel = nullptr;
    QToolButton *m_complete = nullptr;
};

} // namespace lintor
