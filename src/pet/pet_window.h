#pragma once

#include "pet/pet_bubble.h"
#include "pet/pet_composer.h"
#include "pet/pet_context_menu.h"
#include "pet/pet_geometry.h"
#include "pet/pet_picture_card.h"
#include "pet/pet_placement.h"
#include "pet/pet_presence.h"
#include "pet/pet_profile.h"
#include "pet/pet_types.h"

#include <QPixmap>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QMovie;
class QPropertyAnimation;
class QTimer;
class QToolButton;

namespace lintor {

class HiDpiMovieLabel;
class ImagePreview;
class InteractionMenu;
class PetInteractionSurface;
class QuickMessageInput;

// The desktop pet: a small frameless always-on-top window that stands for the partner once the
// account is paired and for the user before. The controller drives it through the operations
// below and hears every user action as a signal; the pet decides how things look (which
// animation, which text, for how long). GUI thread only.
class PetWindow : public QWidget {
    Q_OBJECT

public:
    explicit PetWindow(Skin partner_skin = Skin::white, Skin own_skin = Skin::brown,
                       StateMatcher state_matcher = {}, StateGifMatcher state_gif_matcher = {},
                       QWidget *parent = nullptr);
    ~PetWindow() override;

    // Who the pet stands for: account state, skins, statuses, overrides.
    PetProfile &profile() const { return *m_profile; }
    // Size, scale, position, dragging, settling and the lock.
    PetPlacement &placement() const { return *m_placement; }
    // Online marker, connection-lost look, unread badge.
    PetPresence &presence() const { return *m_presence; }
    // The latest message and timed notices.
    PetBubble &bubble() const { return *m_bubble; }
    // A received picture shown above the pet.
    PetPictureCard &picture_card() const { return *m_picture_card; }
    // Quick input, guest tools, interaction palette, pastes, drags and drops.
    PetComposer &composer() const { return *m_composer; }
    // The right-click menu.
    PetContextMenu &context_menu() const { return *m_context_menu; }

    // --- expressions, presence and notices ---
    void reset_session();
    void refresh_state_asset();

    void show_message(const QString &text);

    void play_meme(const QString &path, const QString &message = {});
    std::optional<QString> last_meme_path() const { return m_last_meme_path; }
    void clear_last_meme_path() { m_last_meme_path.reset(); }
    bool has_persistent_meme() const { return m_last_meme_path.has_value(); }
    void play_interaction(const QString &action, Skin initiator);

    // The picture-receiving pose (a received picture, a drag held over the pet, a drop being
    // sent) ignores clicks, so it never outlasts PICTURE_WAIT_LIMIT_MS after its start or drop
    // (CATCH_LIMIT_MS while a drag is held): a transfer that never reports back cannot leave the
    // pet deaf.
    static constexpr int PICTURE_WAIT_LIMIT_MS = 15000;
    static constexpr int CATCH_LIMIT_MS = 60000;
    void play_image_receive(std::optional<Skin> sender = std::nullopt);
    void show_image(const QString &path);
    void hide_image_preview();

    // The typing pose shows the user's own typing animation, and only while the quick input is
    // open and holds text: showing, hiding and editing the composer start and end it. Typing in
    // the chat window never reaches the pet. start_typing() and stop_typing() apply that rule
    // (so a caller that merely heard of typing elsewhere changes nothing); starting to type
    // also ends an interaction whose restore timer is still running.
    void start_typing();
    void stop_typing();
    // After every message the user sent, from the pet or the chat window: the lasting reaction
    // and the last message go, and the pose follows the typing rule.
    void finish_local_send();
    bool typing() const { return m_typing; }

    void set_expression(const QString &expression, int duration_ms = 0);
    const QString &expression() const { return m_expression; }
    QString base_expression() const;
    void restore_base_state();
    // The file of the animation now playing (absolute), or empty while the placeholder shows.
    QString current_animation_path() const { return m_current_animation_path; }

    void finish_image_send(bool succeeded, const QString &message);

    // Children, for the controller's placement needs and for tests.
    HiDpiMovieLabel *pet_label() const { return m_pet_label; }
    PetInteractionSurface *interaction_surface() const { return m_surface; }

signals:
    void open_chat();
    void register_requested();
    void pairing_requested();
    void account_requested();
    void logout_requested();
    void hide_requested();
    void quick_send_requested(const QString &text);
    void image_paste_requested(const QPixmap &pixmap);
    void image_drop_requested(const QString &path);
    void remote_image_drop_requested(const QString &url);
    void file_drop_requested(const QString &path);
    void link_drop_requested(const QString &url);
    void image_open_requested(const QString &path);
    void interaction_requested(const QString &action);
    void status_requested(const QString &code);
    void position_changed(int x, int y);
    void size_preset_changed(const QString &preset);
    void position_lock_changed(bool locked);

protected:
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void build_children();
    void apply_scaled_layout();
    void rescale_current_movie();
    void click();
    void style_children();
    void raise_stack();
    void follow_partner_report();
    void follow_connection_lost();
    void refresh_bubble();
    void begin_image_catch();
    void cancel_image_catch();
    void commit_drop();
    std::optional<QString> match_state_gif(const QString &state, Skin skin, bool own = false) const;
    void play_path(const QString &path);
    void play_own_typing();
    void apply_typing_rule();
    void restore_after_timer();
    void enter_picture_pose(Skin skin, int limit_ms);
    void end_picture_wait();
    void follow_account_state(AccountState previous);
    void follow_own_skin();
    void follow_partner_skin(Skin previous);
    void follow_own_status();
    void follow_partner_status();

    // callables
    StateMatcher m_state_matcher;
    StateGifMatcher m_state_gif_matcher;

    // what the pet shows
    PetProfile *m_profile = nullptr;
    PetPlacement *m_placement = nullptr;
    PetPresence *m_presence = nullptr;
    QString m_expression = QStringLiteral("idle");
    std::optional<QString> m_last_meme_path;
    bool m_typing = false;
    QString m_current_animation_path;

    // children
    PetBubble *m_bubble = nullptr;
    PetPictureCard *m_picture_card = nullptr;
    PetComposer *m_composer = nullptr;
    PetContextMenu *m_context_menu = nullptr;
    HiDpiMovieLabel *m_pet_label = nullptr;
    PetInteractionSurface *m_surface = nullptr;
    QMovie *m_movie = nullptr;

    QTimer *m_restore_timer = nullptr;
    QTimer *m_picture_wait_timer = nullptr;
};

} // namespace lintor
