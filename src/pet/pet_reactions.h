#pragma once

#include "reactions/reaction_page.h"
#include "reactions/reaction_page_loader.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QToolButton;
class QWidget;

namespace lintor {

class PetProfile;
class ReactionPickerMenu;
class ScreenshotActivity;

// The pet's reactions: its floating reaction picker (fed by the controller's provider on loader
// threads), the release notice above the figure and the automatic-reaction switch. It follows
// the profile's account state as the picker's delivery mode.
//
// Signals: manual_reaction_requested(id) for a chosen reaction; releases_opened(release id) when the
// new-release view showed ready items; login_requested / pairing_requested from the picker's
// account button; language_driven_changed(on) when the switch changed; picker_closed();
// release_unread_set(unread) with every release flag, for the other dots that show it.
// GUI thread only.
class PetReactions : public QObject {
    Q_OBJECT

public:
    // (request, own skin, progress, stop) -> picker page, called on a loader thread.
    using Provider =
        std::function<ReactionPage(const ReactionRequest &request, const QString &skin,
                                   const ReactionPageLoader::Progress &progress, std::stop_token stop)>;

    PetReactions(QWidget &window, const PetProfile &profile);
    ~PetReactions() override;

    void set_provider(Provider provider);
    void enable_favorites(std::function<bool(const QString &)> lookup,
                          std::function<std::optional<bool>(const QString &)> toggle);

    ReactionPickerMenu *picker() const { return m_picker; }
    // The shown item with this id, or null (the controller looks a chosen id up in them).
    const ReactionItem *shown_item(const QString &reaction_id) const;
    // While it is active the picker stays open and the release notice waits.
    void set_screenshot_activity(const ScreenshotActivity *activity);

    // Opens the picker beside the pet, or closes an open one.
    void toggle_picker();
    // Opens it with its lower left corner at `anchor` (the chat composer's reaction button).
    void open_picker_at(const QPoint &anchor);
    void hide_picker();
    // A button that opens and closes the picker with toggle_picker().
    void add_picker_toggle(QWidget *toggle);

    void set_release_unread(bool unread);
    // Shows "今日份可爱到窝啦 ♡" for 6.5 s unless the pet is busy; false when refused.
    bool show_release_notice();
    void dismiss_release_notice();
    void open_new_reactions();
    bool release_notice_visible() const;

    bool language_driven_enabled() const { return m_language_driven; }
    void set_language_driven_enabled(bool enabled);

    // Logout or an account switch.
    void reset_session();

    // Whether the pet is busy with something the release notice must not cover (input, a
    // bubble, a drag, a picture); the pet sets it.
    void set_busy_check(std::function<bool()> busy) { m_busy = std::move(busy); }
    // Where the picker opens beside the pet: the composer's top edge on screen.
    void set_anchor_top(std::function<int()> top) { m_anchor_top = std::move(top); }

signals:
    void manual_reaction_requested(const QString &reaction_id);
    void releases_opened(const QString &release_id);
    void login_requested();
    void pairing_requested();
    void language_driven_changed(bool enabled);
    void picker_closed();
    void release_unread_set(bool unread);

private:
    void follow_account_state();
    void refresh_skin();
    QPoint picker_position() const;

    QWidget &m_window;
    const PetProfile &m_profile;
    ReactionPickerMenu *m_picker = nullptr; // a top-level window, deleted with this
    QToolButton *m_release_notice = nullptr;
    QTimer *m_release_timer = nullptr;
    bool m_language_driven = false;
    std::shared_ptr<Provider> m_shared_provider;
    QPointer<const ScreenshotActivity> m_screenshot;
    std::function<bool()> m_busy;
    std::function<int()> m_anchor_top;
};

} // namespace lintor
