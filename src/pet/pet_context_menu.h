#pragma once

#include <QObject>
#include <QPoint>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace lintor {

class KezuContextMenu;
class PetPlacement;
class PetProfile;

// The pet's context menu (right click on the pet or its unread badge): open the chat or log in,
// set a status or edit their animations, take a screenshot, open the notebook, hide the pet, its size
// and lock, starting at login, feedback, the account. Built anew from the profile and the placement for every
// opening; every choice leaves as a signal.
class PetContextMenu : public QObject {
    Q_OBJECT

public:
    PetContextMenu(QWidget &window, const PetProfile &profile, const PetPlacement &placement);

    // The menu as it would open now; the caller owns it.
    std::unique_ptr<KezuContextMenu> build();
    // Builds the menu and runs it modally at `global_position`.
    void exec(const QPoint &global_position);
    // Whether automatic reactions are on, for the switch's check mark.
    void set_language_driven_state(std::function<bool()> state) { m_language_driven = std::move(state); }
    // A newer release is known: "检查更新" wears the red dot instead of its icon.
    void set_update_available(bool available) { m_update_available = available; }
    bool update_available() const { return m_update_available; }
    // Whether the program starts at login, for its check mark; absent (or no state given): the
    // entry is left out, as long as nobody knows.
    void set_autostart_state(std::function<std::optional<bool>()> state) { m_autostart = std::move(state); }

signals:
    void open_chat_requested();
    void register_requested();
    // A status code, or the empty text to clear the status.
    void status_requested(const QString &code);
    // The editor of the animations that stand for each state, and of the custom statuses.
    void state_animations_requested();
    void screenshot_requested();
    void notebook_requested();
    void hide_requested();
    void size_preset_chosen(const QString &preset);
    void position_lock_toggled(bool locked);
    void reset_position_requested();
    void feedback_requested();
    void check_update_requested();
    void account_requested();
    void logout_requested();
    void reaction_picker_requested();
    // One of the interactions (its key), chosen from the "互动" submenu.
    void interaction_requested(const QString &action);
    void language_driven_toggled(bool enabled);
    void autostart_toggled(bool enabled);

private:
    QWidget &m_window;
    const PetProfile &m_profile;
    const PetPlacement &m_placement;
    std::function<bool()> m_language_driven;
    bool m_update_available = false;
    std::function<std::optional<bool>()> m_autostart;
};

} // namespace lintor
