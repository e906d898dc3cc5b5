/*
 * Decides which animation the pet's figure plays and swaps one for the next. Profile signals,
 * typing, reactions, interactions and timers update m_expression and hand a file to play_path, the
 * one place that changes the movie. m_typing, m_last_reaction_path and m_expression together
 * decide whether a profile change may alter what shows. m_typing follows m_composing through
 * apply_typing_rule, which acts only when the two differ, so clearing m_typing during composing
 * lets the next call bring the pose back.
 */
#include "pet/pet_expressions.h"

#include "common/client_config.h"
#include "pet/pet_profile.h"
#include "widgets/animation_movie.h"
#include "widgets/hi_dpi_movie_label.h"

#include <QDir>
#include <QFileInfo>
#include <QMovie>
#include <QTimer>
#include <QWidget>

namespace lintor {

namespace {

const QString TYPING_STATE = QStringLiteral("typing");
const QString IDLE_STATE = QStringLiteral("idle");
const QString SLEEP_STATE = QStringLiteral("sleep");

// The state key an expression is shown with: a status shows its own key, sleep the sleep
// animation, everything else the idle one.
QString state_key_for(const PetExpression &expression) {
    switch (expression.kind()) {
    case PetExpression::Kind::status:
        return expression.text();
    case PetExpression::Kind::sleep:
        return SLEEP_STATE;
    default:
        return IDLE_STATE;
    }
}

QString resolve_asset(const QString &path) {
    return QDir::isAbsolutePath(path) ? path : asset_path(path);
}

QTimer *single_shot_timer(QObject *parent, const char *name) {
    auto *timer = new QTimer(parent);
    timer->setObjectName(QLatin1String(name));
    timer->setSingleShot(true);
    return timer;
}

} // namespace

// The window becomes parent of both this object and the figure label. The profile is kept by
// reference and must outlive every use made of it here.
PetExpressions::PetExpressions(QWidget &window, const PetProfile &profile, StateMatcher state_matcher,
                               StateAnimationIdMatcher state_animation_matcher)
    : QObject(&window), m_window(window), m_profile(profile), m_state_matcher(std::move(state_matcher)),
      m_state_animation_matcher(std::move(state_animation_matcher)) {
    m_restore_timer = single_shot_timer(this, "restoreTimer");
    m_picture_wait_timer = single_shot_timer(this, "pictureWaitTimer");
    connect(m_restore_timer, &QTimer::timeout, this, &PetExpressions::restore_after_timer);
    connect(m_picture_wait_timer, &QTimer::timeout, this, &PetExpressions::picture_wait_ended);

    m_figure = new HiDpiMovieLabel(&window);
    m_figure->setObjectName(QStringLiteral("petAnimation"));
    m_figure->setAlignment(Qt::AlignCenter);
    m_figure->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The figure's animations are kept whole; at the file's 380 px that is 14 MiB for the idle one.
    m_figure->set_decode_at_shown_size(true);

    connect(&profile, &PetProfile::own_skin_changed, this, &PetExpressions::follow_own_skin);
    connect(&profile, &PetProfile::partner_skin_changed, this, &PetExpressions::follow_partner_skin);
    connect(&profile, &PetProfile::own_status_changed, this, &PetExpressions::follow_own_status);
    connect(&profile, &PetProfile::partner_status_set, this, &PetExpressions::follow_partner_status);
    connect(&profile, &PetProfile::state_animations_changed, this, &PetExpressions::refresh_state_asset);
}

// --- resolving and playing animations ---

std::optional<QString> PetExpressions::match_state_animation(const QString &state, Skin skin,
                                                             bool own) const {
    // Before pairing the user's own overrides apply even when `own` is false; the partner's are
    // used only once paired and for a lookup that is not the user's own.
    const StateAnimationOverrides &overrides = (own || !m_profile.paired())
                                                   ? m_profile.own_state_animations()
                                                   : m_profile.partner_state_animations();
    const auto override_id = overrides.constFind(state);
    if (override_id != overrides.constEnd() && m_state_animation_matcher) {
        try {
            if (const auto match = m_state_animation_matcher(*override_id, skin_text(skin)))
                return match->file_path;
        } catch (const std::exception &) {
            // an unusable override falls back to the shared state animation
        }
    }
    if (!m_state_matcher)
        return std::nullopt;
    // A custom status shares the idle animation, yet its override above is still looked up under
    // the full key, so an override for one custom status does not affect the others.
    const QString key = state.startsWith(QLatin1String("status_custom_")) ? IDLE_STATE : state;
    try {
        if (const auto match = m_state_matcher(key, skin_text(skin)))
            return match->file_path;
    } catch (const std::exception &) {
    }
    // A matcher that throws ends here like one without a match, and the callers then keep the
    // current movie.
    return std::nullopt;
}

// Callers set m_expression first, because the sleep check below reads it: with a stale sleep value
// the new animation would stay frozen on its first frame. When the file is missing, the movie and
// m_current_animation_path keep their values.
void PetExpressions::play_path(const QString &path) {
    const QString file = resolve_asset(path);
    if (QFileInfo(file).isFile()) {
        QMovie *previous = m_movie;
        m_movie = animation_movie(file, this);
        m_current_animation_path = m_movie->isValid() ? file : QString();
        // The label gets the new movie before the old one is deleted, so it is never left pointing
        // at a destroyed object.
        m_figure->setMovie(m_movie);
        if (previous) {
            previous->stop();
            delete previous;
        }
        m_movie->start();
        // Sleep shows a still first frame.
        if (m_expression.kind() == PetExpression::Kind::sleep)
            m_movie->setPaused(true);
    }
    m_window.update();
}

void PetExpressions::play_own_typing() {
    if (const auto path = match_state_animation(TYPING_STATE, m_profile.own_skin(), true))
        play_path(*path);
}

// The expression is recorded even when no animation resolves, so m_expression can be ahead of the
// movie on show.
void PetExpressions::set_expression(const PetExpression &expression) {
    m_expression = expression;
    if (const auto path = match_state_animation(state_key_for(expression), m_profile.skin()))
        play_path(*path);
    m_window.update();
}

PetExpression PetExpressions::base_expression() const {
    if (!m_profile.paired()) {
        const std::optional<QString> &own = m_profile.own_status_code();
        return own ? PetExpression::status(*own) : PetExpression::Kind::idle;
    }
    // Being away outranks the status: a partner with a status who goes offline is shown asleep,
    // and the code counts again once m_partner_away clears.
    if (m_partner_away)
        return PetExpression::Kind::sleep;
    const std::optional<QString> &partner = m_profile.partner_status_code();
    return partner ? PetExpression::status(*partner) : PetExpression::Kind::idle;
}

void PetExpressions::restore_base_state() {
    set_expression(base_expression());
}

void PetExpressions::refresh_state_asset() {
    if (m_typing) {
        play_own_typing();
        return;
    }
    if (m_expression.base_like())
        set_expression(m_expression);
}

// --- following the profile ---

void PetExpressions::follow_own_skin() {
    if (m_typing)
        play_own_typing();
    else if (!m_profile.paired())
        restore_base_state();
}

void PetExpressions::follow_partner_skin(Skin previous) {
    // The stored reaction moves to the new skin's folder even while typing, so the right file
    // plays when typing ends. With skin texts a and b, "pets/a/x.gif" becomes "pets/b/x.gif"; a
    // path without that folder stays as it is.
    if (m_last_reaction_path) {
        const QString from = QStringLiteral("pets/") + skin_text(previous) + QLatin1Char('/');
        const QString to = QStringLiteral("pets/") + skin_text(m_profile.partner_skin()) + QLatin1Char('/');
        m_last_reaction_path = QString(*m_last_reaction_path).replace(from, to);
    }
    if (m_typing)
        return;
    if (m_last_reaction_path)
        play_path(*m_last_reaction_path);
    else
        set_expression(m_expression);
}

void PetExpressions::follow_own_status() {
    if (m_profile.paired())
        return;
    m_last_reaction_path.reset();
    if (!m_typing)
        restore_base_state();
}

void PetExpressions::follow_partner_status() {
    // Unlike the user's own status before pairing, a partner's status does not displace a lasting
    // reaction. The new code is not lost, since the next restore_base_state reads it from the
    // profile.
    if (!m_typing && !m_last_reaction_path && m_expression.base_like())
        restore_base_state();
}

void PetExpressions::set_partner_presence(std::optional<bool> online, bool connection_lost) {
    // An absent `online` means unknown and does not count as offline. With it absent and the
    // connection lost, m_partner_offline is false but m_partner_away is true: the base is sleep,
    // yet a lasting reaction may still return after typing. Only the flags change here; the figure
    // follows at the next restore.
    m_partner_offline = online == false;
    m_partner_away = m_partner_offline || connection_lost;
}

// --- reactions, interactions and pictures ---

void PetExpressions::play_reaction(const QString &path) {
    m_typing = false;
    m_expression = PetExpression::Kind::reaction;
    m_last_reaction_path = path;
    play_path(path);
    // An interaction's pending restore would otherwise replace the reaction within 4 s.
    m_restore_timer->stop();
}

void PetExpressions::play_interaction(const QString &action, Skin initiator) {
    const QString path = interaction_animation_path(action, initiator);
    // Leaving before any state changes keeps the current expression and its timer intact.
    if (path.isEmpty())
        return;
    m_typing = false;
    m_expression = PetExpression::Kind::interaction;
    // Without this, the end of typing or a partner skin change could bring back the older
    // reaction.
    m_last_reaction_path.reset();
    play_path(path);
    m_restore_timer->start(INTERACTION_MS);
}

void PetExpressions::enter_picture_pose(Skin skin, int limit_ms) {
    m_expression = PetExpression::Kind::picture_receive;
    // The pose has its own limit; an interaction that was playing does not cut it short.
    m_restore_timer->stop();
    play_path(picture_receive_animation_path(skin));
    // When the limit runs out only picture_wait_ended is emitted; the figure keeps the pose until
    // the receiver of that signal changes it.
    m_picture_wait_timer->start(limit_ms);
}

void PetExpressions::wait_for_picture() {
    // Starting a running timer restarts it, so a drag with 50 s of its 60 s left is cut to 15 s
    // from now.
    m_picture_wait_timer->start(PICTURE_WAIT_LIMIT_MS);
}

void PetExpressions::stop_picture_wait() {
    m_picture_wait_timer->stop();
}

// --- typing ---

void PetExpressions::apply_typing_rule() {
    // Repeated calls with an unchanged draft stop here, so the pose does not restart on each
    // keystroke.
    if (m_composing == m_typing)
        return;
    m_typing = m_composing;
    if (m_typing) {
        m_expression = PetExpression::Kind::typing;
        // An interaction's restore timer would otherwise end the pose under the user's fingers.
        m_restore_timer->stop();
        play_own_typing();
        return;
    }
    // This tests offline rather than away, so a lost connection alone does not discard the
    // reaction.
    if (m_last_reaction_path && !m_partner_offline) {
        m_expression = PetExpression::Kind::reaction;
        play_path(*m_last_reaction_path);
    } else {
        restore_base_state();
    }
    // Emitted last, so that listeners already find the new expression and m_typing false.
    emit typing_ended();
}

void PetExpressions::set_composing(bool composing) {
    m_composing = composing;
    apply_typing_rule();
}

void PetExpressions::start_typing() {
    apply_typing_rule();
}

void PetExpressions::stop_typing() {
    apply_typing_rule();
}

void PetExpressions::restore_after_timer() {
    if (m_typing) {
        m_expression = PetExpression::Kind::typing;
        play_own_typing();
        return;
    }
    restore_base_state();
}

void PetExpressions::finish_local_send() {
    m_last_reaction_path.reset();
    m_restore_timer->stop();
    // With the composer closed or empty the flag is cleared directly, so typing_ended is not
    // emitted on this path.
    if (!m_composing) {
        m_typing = false;
        restore_base_state();
    } else {
        // Still composing on the pet: the pose comes back if something else took the stage.
        if (m_expression.kind() != PetExpression::Kind::typing)
            m_typing = false;
        // If a picture pose had taken over, m_typing is now false and the rule replays the typing
        // pose. If the pose was showing all along, both flags are true and the animation runs on
        // without a restart.
        apply_typing_rule();
    }
}

// m_expression, m_composing and the picture timer keep their values, so a draft still open counts
// again at the next apply_typing_rule.
void PetExpressions::reset_session() {
    m_typing = false;
    m_last_reaction_path.reset();
    m_restore_timer->stop();
}

} // namespace lintor
