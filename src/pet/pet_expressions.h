#pragma once

#include "common/skin.h"
#include "pet/pet_expression.h"
#include "pet/pet_types.h"

#include <QObject>
#include <QString>

#include <optional>

class QMovie;
class QTimer;
class QWidget;

namespace lintor {

class HiDpiMovieLabel;
class PetProfile;

// What the pet's figure plays, and why. At rest it shows the base expression of the profile: the
// user's own status before pairing; once paired the partner's status, or sleep (a still, first
// frame) while the partner is away. Over that it shows the user's own typing pose while the
// composer is open and holds text, a lasting reaction until something replaces it, an
// interaction for 4 s, and the picture-receiving pose, which ignores clicks and so gives up by
// itself after a time limit. It reads the profile and follows its changes; the partner's presence
// and the composer's draft are told to it. Animations are resolved through the user's
// overrides first and the state matcher second; one that cannot be resolved or whose file is
// missing leaves the current one playing.
//
// Signals:
// - typing_ended(): the typing pose gave way to what shows now (the bubble may show again).
// - picture_wait_ended(): the picture pose's time limit is up.
//
// GUI thread only.
class PetExpressions : public QObject {
    Q_OBJECT

public:
    // The picture-receiving pose (a received picture, a drag held over the pet, a drop being
    // sent) never outlasts PICTURE_WAIT_LIMIT_MS after its start or drop (CATCH_LIMIT_MS while a
    // drag is held): a transfer that never reports back cannot leave the pet deaf.
    static constexpr int PICTURE_WAIT_LIMIT_MS = 15000;
    static constexpr int CATCH_LIMIT_MS = 60000;
    static constexpr int INTERACTION_MS = 4000;

    PetExpressions(QWidget &window, const PetProfile &profile, StateMatcher state_matcher,
                   StateAnimationIdMatcher state_animation_matcher);

    HiDpiMovieLabel *figure() const { return m_figure; }
    const PetExpression &expression() const { return m_expression; }
    // The file of the animation now playing (absolute), or empty while the placeholder shows.
    const QString &current_animation_path() const { return m_current_animation_path; }
    bool typing() const { return m_typing; }
    const std::optional<QString> &last_reaction_path() const { return m_last_reaction_path; }
    void clear_last_reaction_path() { m_last_reaction_path.reset(); }

    void restore_base_state();
    // Re-resolves the animation on show after the catalogue or the overrides changed, leaving a
    // reaction, an interaction or a picture pose alone.
    void refresh_state_asset();

    // The typing pose shows exactly while the composer is open and holds text. These apply that
    // rule, so a caller that merely heard of typing elsewhere changes nothing, and starting to
    // type also ends an interaction whose restore timer is still running.
    void start_typing();
    void stop_typing();
    // The composer's draft: open and holding text, or not. Applies the typing rule.
    void set_composing(bool composing);
    // The typing flag goes without changing what shows; the caller shows something else next.
    void drop_typing() { m_typing = false; }
    void set_partner_presence(std::optional<bool> online, bool connection_lost);

    // A reaction that stays until another expression replaces it.
    void play_reaction(const QString &path);
    // Unknown actions are ignored.
    void play_interaction(const QString &action, Skin initiator);
    // The pose of `skin` receiving a picture, ended at the latest after `limit_ms`.
    void enter_picture_pose(Skin skin, int limit_ms);
    // A drop is being sent: the pose waits PICTURE_WAIT_LIMIT_MS from now.
    void wait_for_picture();
    void stop_picture_wait();
    // After every message the user sent: the lasting reaction goes and the pose follows the
    // typing rule.
    void finish_local_send();
    // Logout or an account switch: typing, the lasting reaction and a running restore go. The
    // caller restores the base expression once the rest of the pet is reset.
    void reset_session();

signals:
    void typing_ended();
    void picture_wait_ended();

private:
    PetExpression base_expression() const;
    void set_expression(const PetExpression &expression);
    std::optional<QString> match_state_animation(const QString &state, Skin skin, bool own = false) const;
    void play_path(const QString &path);
    void play_own_typing();
    void apply_typing_rule();
    void restore_after_timer();
    void follow_own_skin();
    void follow_partner_skin(Skin previous);
    void follow_own_status();
    void follow_partner_status();

    QWidget &m_window;
    const PetProfile &m_profile;
    StateMatcher m_state_matcher;
    StateAnimationIdMatcher m_state_animation_matcher;
    HiDpiMovieLabel *m_figure = nullptr;
    QMovie *m_movie = nullptr;
    QString m_current_animation_path;
    PetExpression m_expression;
    bool m_typing = false;
    bool m_composing = false;
    bool m_partner_offline = false;
    bool m_partner_away = false;
    std::optional<QString> m_last_reaction_path;
    QTimer *m_restore_timer = nullptr;
    QTimer *m_picture_wait_timer = nullptr;
};

} // namespace lintor
