#pragma once

#include "common/account_state.h"
#include "pet/drop_payload.h"
#include "pet/pet_geometry.h"
#include "pet/pet_texts.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPixmap>

#include <functional>

class QAction;
class QTimer;
class QWidget;
class QWindow;

namespace lintor {

class GuestTools;
class InteractionMenu;
class PetProfile;
class QuickMessageInput;

// What the user hands the pet: the one-line composer (the guest tools before login) with its
// interaction palette, a draft typed before pairing that survives the pairing, pasted pictures,
// and drags held over or dropped on the pet. Before pairing it sends nothing and answers with a
// pairing hint instead (at most one per two seconds). A pasted picture waits in the composer until
// the user sends it (Enter, the send button) or cancels it. It reports what the user asks for by
// signals and leaves what the pet shows to the pet. An open composer with nothing typed closes when
// the keyboard leaves the pet's windows (the user went elsewhere); one holding text stays open, so
// a half-written line is never lost to a click on another window.
//
// Signals, besides the requests (sends, pastes and drops only while paired, pairing_requested
// only before, interaction_requested in any state, a guest's being a local preview):
// - reaction_picker_requested(): the reaction button or the guest tools' "找表情" was clicked, to
//   open or close the picker; the palette is put away and the composer has given up the focus.
// - opening(): the composer or the guest tools are about to cover the bubble.
// - input_shown_changed(): the composer was shown or hidden.
// - draft_changed(): the composer's text or visibility changed; composing() may differ.
// - finished(): a send, paste, choice or close is done; the bubble may show again.
// - catch_started(), catch_cancelled(): a drag held over the pet, and its leaving.
// - drop_committed(): a drop is being handed on (sent just before its request).
//
// GUI thread only.
class PetComposer : public QObject {
    Q_OBJECT

public:
    using ScreenProvider = std::function<QList<ScreenArea>()>;

    PetComposer(QWidget &window, const PetProfile &profile, ScreenProvider screens);
    ~PetComposer() override;

    QuickMessageInput *quick_input() const { return m_quick_input; }
    GuestTools *guest_tools() const { return m_guest_tools; }
    InteractionMenu *interaction_menu() const { return m_interaction_menu; }

    // Opens the composer (the guest tools for a guest) or, when open, gives it the focus.
    void open();
    // Puts the composer, the guest tools and the palette away; the text goes while paired,
    // unless it is a draft from before the pairing.
    void close();
    bool is_open() const;
    void hide_input();
    // Open and holding text: the user is typing on the pet.
    bool composing() const;
    // The account state changed (or was set again) from `previous`.
    void follow_account_state(AccountState previous);
    // Logout or an account switch: everything closes and the text and the draft go.
    void reset_session();

    void show_pairing_hint(const QString &message = pet_texts::HINT_DEFAULT);

    bool catching_image() const { return m_catching_image; }
    void begin_image_catch();
    void cancel_image_catch();
    void commit_drop(const DropPayload &payload);
    // The catch ends without a word (an outcome arrived, a picture came in, the wait gave up).
    void stop_catching() { m_catching_image = false; }

    void position_interaction_palette();
    void hide_interaction_palette();
    // Puts everything away and asks for the interaction `action` (from the palette or a menu).
    void choose_interaction(const QString &action);

    // A top-level window of the pet's besides the pet itself (the reaction picker): the keyboard
    // moving there has not left the pet.
    void add_own_window(const QWidget *window);
    // Asked where the window system itself says who has the keyboard: true while the pet does.
    void set_keyboard_check(std::function<bool()> pet_has_keyboard);

signals:
    void quick_send_requested(const QString &text);
    void pairing_requested();
    void image_paste_requested(const QPixmap &pixmap);
    void image_drop_requested(const QString &path);
    void remote_image_drop_requested(const QString &url);
    void file_drop_requested(const QString &path);
    void link_drop_requested(const QString &url);
    void interaction_requested(const QString &action);
    void reaction_picker_requested();
    void opening();
    void input_shown_changed();
    void draft_changed();
    void finished();
    void catch_started();
    void catch_cancelled();
    void drop_committed();

protected:
    // A press in another window of the client puts the guest tools away.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void set_input_visible(bool visible);
    void put_away();
    void submit();
    void activate_send_button();
    void paste_image(const QPixmap &pixmap);
    void send_pending_picture(const QString &text);
    void toggle_interaction_palette();
    void request_reaction_picker();
    void follow_focus_window();
    bool owns_window(const QWindow *window) const;

    QWidget &m_window;
    const PetProfile &m_profile;
    ScreenProvider m_screens;
    std::function<bool()> m_pet_has_keyboard;
    bool m_solo_draft_pending = false;
    bool m_catching_image = false;
    QElapsedTimer m_last_hint;
    QuickMessageInput *m_quick_input = nullptr;
    GuestTools *m_guest_tools = nullptr;
    InteractionMenu *m_interaction_menu = nullptr;
    QAction *m_reaction_action = nullptr;
    QAction *m_interaction_action = nullptr;
    QList<const QWidget *> m_own_windows;
    QTimer *m_focus_check = nullptr;
};

} // namespace lintor
