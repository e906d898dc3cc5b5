#pragma once

#include <QPoint>
#include <QString>

class QWidget;

namespace lintor {

// What the pet needs of its reaction picker, a separate top-level window. The picker's owner
// connects the picker's own signals: selected -> PetWindow::choose_manual_meme, closed ->
// PetWindow::finish_local_preview, account action -> PetWindow::handle_picker_account_action.
class ReactionPickerPort {
public:
    virtual ~ReactionPickerPort() = default;

    virtual QWidget *picker_widget() = 0;
    // Shows the picker with its top-left at `position`, clamped onto that screen.
    virtual void popup(const QPoint &position) = 0;
    virtual void focus_search() = 0;
    // "guest", "unbound" or "bound".
    virtual void set_delivery_mode(const QString &mode) = 0;
    virtual void set_release_unread(bool unread) = 0;
    // "常用", "收藏" or "今日上新".
    virtual void select_view(const QString &title) = 0;
};

} // namespace lintor
