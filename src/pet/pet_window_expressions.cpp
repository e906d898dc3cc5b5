// PetWindow: what the pet shows — expressions, presence, bubble, notices, badges and received
// pictures.

#include "pet/pet_window.h"

#include "common/client_config.h"
#include "common/vocabulary.h"
#include "pet/guest_tools.h"
#include "pet/image_preview.h"
#include "pet/interaction_menu.h"
#include "pet/pet_interaction_surface.h"
#include "pet/pet_texts.h"
#include "pet/quick_message_input.h"
#include "pet/unread_badge.h"
#include "widgets/hi_dpi_movie_label.h"
#include "widgets/kezu_icon.h"
#include "widgets/meme_movie.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsColorizeEffect>
#include <QImageReader>
#include <QLabel>
#include <QMovie>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>

namespace lintor {

namespace {

constexpr int INTERACTION_MS = 4000;

const QString EXPRESSION_IDLE = QStringLiteral("idle");
const QString EXPRESSION_SLEEP = QStringLiteral("sleep");
const QString EXPRESSION_OFFLINE = QStringLiteral("offline");
const QString EXPRESSION_TYPING = QStringLiteral("typing");
const QString EXPRESSION_MEME = QStringLiteral("meme");
const QString EXPRESSION_INTERACTION = QStringLiteral("interaction");
const QString EXPRESSION_PICTURE = QStringLiteral("picture_receive");
const QString STATUS_PREFIX = QStringLiteral("status_");
const QString CONNECTION_LOST = QStringLiteral("连接中断");

// Both count as still poses: play_path pauses their movie as soon as it has started, so a single
// frame stays on show.
bool is_still_expression(const QString &expression) {
    return expression == EXPRESSION_SLEEP || expression == EXPRESSION_OFFLINE;
}

// The expressions a status or presence change may replace; reactions, interactions and
// pictures on show are left alone.
bool is_base_like(const QString &expression) {
    return expression == EXPRESSION_IDLE || is_still_expression(expression) ||
           expression.startsWith(STATUS_PREFIX);
}

// Maps an expression to the key of its shared animation. A status key passes through whole,
// "new_message" becomes "happy" and "offline" becomes "sleep"; the rest, "meme" and "typing"
// included, end up as idle.
QString state_key_for(const QString &expression) {
    if (expression.startsWith(STATUS_PREFIX))
        return expression;
    if (expression == QLatin1String("heart") || expression == QLatin1String("happy") ||
        expression == QLatin1String("new_message"))
        return QStringLiteral("happy");
    if (expression == QLatin1String("eat"))
        return QStringLiteral("eat");
    if (is_still_expression(expression))
        return QStringLiteral("sleep");
    return EXPRESSION_IDLE;
}

QString resolve_asset(const QString &path) {
    return QDir::isAbsolutePath(path) ? path : asset_path(path);
}

} // namespace

// --- resolving and playing animations ---

std::optional<QString> PetWindow::match_state_gif(const QString &state, Skin skin, bool own) const {
    // The lookup has two stages: an override chosen for this state, then the shared animation.
    // Overrides come from the partner's set only when paired and own is false.
    const StateGifOverrides &overrides =
        (own || !m_profile->paired()) ? m_profile->own_state_gifs() : m_profile->partner_state_gifs();
    const auto override_id = overrides.constFind(state);
    // A missing matcher, an empty match or an exception all fall through to the shared lookup
    // below.
    if (override_id != overrides.constEnd() && m_state_gif_matcher) {
        try {
            if (const auto match = m_state_gif_matcher(*override_id, skin_text(skin)))
                return match->file_path;
        } catch (const std::exception &) {
            // an unusable override falls back to the shared state animation
        }
    }
    if (!m_state_matcher)
        return std::nullopt;
    // Custom statuses share the idle animation. The key is swapped only after the override lookup,
    // so an override stored under the full custom code still wins.
    const QString key = state.startsWith(QLatin1String("status_custom_")) ? EXPRESSION_IDLE : state;
    try {
        if (const auto match = m_state_matcher(key, skin_text(skin)))
            return match->file_path;
    } catch (const std::exception &) {
    }
    // No match is not an error: set_expression and play_own_typing then leave the current movie
    // running.
    return std::nullopt;
}

// Swaps the movie on the label. If the file does not exist, the old movie and its recorded path
// stay as they are.
void PetWindow::play_path(const QString &path) {
    const QString file = resolve_asset(path);
    if (QFileInfo(file).isFile()) {
        // The old movie is deleted only after the label has been given the new one, so the label
        // does not point at a destroyed movie in between.
        QMovie *previous = m_movie;
        m_movie = meme_movie(file, this);
        m_current_animation_path = m_movie->isValid() ? file : QString();
        m_pet_label->setMovie(m_movie);
        if (previous) {
            previous->stop();
            delete previous;
        }
        m_movie->start();
        // Reads m_expression, so callers must set it before calling play_path. The pause has to
        // follow start(), because QMovie ignores a pause while it is not running.
        if (is_still_expression(m_expression))
            m_movie->setPaused(true);
    }
    update();
}

// Looks up the user's own skin and overrides even when paired, since the typing pose shows the
// user and not the partner. It leaves m_expression to the caller.
void PetWindow::play_own_typing() {
    if (const auto path = match_state_gif(EXPRESSION_TYPING, m_profile->own_skin(), true))
        play_path(*path);
}

// The expression is recorded even when no animation matches. With a duration of 0 the restore
// timer is left alone, so one that is already running still fires.
void PetWindow::set_expression(const QString &expression, int duration_ms) {
    m_expression = expression;
    if (const auto path = match_state_gif(state_key_for(expression), m_profile->skin()))
        play_path(*path);
    update();
    if (duration_ms != 0)
        m_restore_timer->start(duration_ms);
}

// Picks what the pet shows at rest. Unpaired, it is the user's own status; paired, it is the
// partner's, and an offline partner or a lost connection outranks that status.
QString PetWindow::base_expression() const {
    if (!m_profile->paired()) {
        const std::optional<QString> &own = m_profile->own_status_code();
        return own ? STATUS_PREFIX + *own : EXPRESSION_IDLE;
    }
    if (m_presence->partner_online() == false || m_presence->connection_lost())
        return EXPRESSION_SLEEP;
    const std::optional<QString> &partner = m_profile->partner_status_code();
    return partner ? STATUS_PREFIX + *partner : EXPRESSION_IDLE;
}

void PetWindow::restore_base_state() {
    set_expression(base_expression());
}

void PetWindow::refresh_state_asset() {
    if (m_typing) {
        play_own_typing();
        return;
    }
    // Other expressions are skipped because set_expression would look them up again as states:
    // "meme" would resolve to idle and replace the reaction on show.
    if (is_base_like(m_expression))
        set_expression(m_expression);
}

// --- account, skins, statuses ---

void PetWindow::follow_account_state(AccountState previous) {
    const AccountState next = m_profile->account_state();
    // The composer follows first, because apply_typing_rule at the end asks it whether the user is
    // still composing.
    m_composer->follow_account_state(previous);
    m_surface->set_drops_accepted(next == AccountState::bound);
    const bool changed = next != previous;
    if (changed) {
        m_last_meme_path.reset();
        m_bubble->clear_message();
        m_typing = false;
    }
    if (next != AccountState::bound) {
        m_composer->hide_interaction_palette();
        m_typing = false;
        // Must come before restore_base_state, since base_expression reads the presence. This
        // branch runs on each call while the account is not bound, even if the state did not
        // change.
        m_presence->reset();
        restore_base_state();
    } else if (changed) {
        restore_base_state();
    }
    // m_typing may have been cleared above; if the composer is still composing, this brings the
    // typing pose back.
    apply_typing_rule();
    refresh_bubble();
}

void PetWindow::reset_session() {
    m_composer->reset_session();
    m_typing = false;
    m_last_meme_path.reset();
    m_profile->reset_session();
    m_bubble->reset_session();
    m_restore_timer->stop();
    m_presence->reset();
    // Comes last because base_expression reads the profile and the presence, which have to be
    // reset by now.
    restore_base_state();
}

void PetWindow::follow_partner_skin(Skin previous) {
    if (m_last_meme_path) {
        const QString from = QStringLiteral("pets/") + skin_text(previous) + QLatin1Char('/');
        const QString to = QStringLiteral("pets/") + skin_text(m_profile->partner_skin()) + QLatin1Char('/');
        // Moves the remembered reaction to the new skin's folder: going from skin a to b,
        // "pets/a/x.gif" becomes "pets/b/x.gif". A path without that folder stays the same.
        m_last_meme_path = QString(*m_last_meme_path).replace(from, to);
    }
    // The typing pose shows the user's own skin, so nothing is replayed, but the path above is
    // already updated for when typing ends.
    if (m_typing)
        return;
    if (m_last_meme_path)
        play_path(*m_last_meme_path);
    else
        set_expression(m_expression);
}

// While paired, the user's own skin is visible only in the typing pose, so any other paired state
// needs no change.
void PetWindow::follow_own_skin() {
    if (m_typing) {
        play_own_typing();
    } else if (!m_profile->paired()) {
        restore_base_state();
    }
}

void PetWindow::follow_own_status() {
    if (m_profile->paired())
        return;
    // Dropped even during typing, so that the end of typing leads to the new status and not back
    // to an old reaction.
    m_last_meme_path.reset();
    if (!m_typing)
        restore_base_state();
}

// Gentler than follow_partner_report: a status change waits behind a reaction, an interaction or a
// picture, while a presence report replaces them.
void PetWindow::follow_partner_status() {
    if (!m_typing && !m_last_meme_path && is_base_like(m_expression))
        restore_base_state();
}

// --- presence ---

void PetWindow::follow_partner_report() {
    m_last_meme_path.reset();
    if (!m_typing)
        restore_base_state();
    refresh_bubble();
}

// Keeps m_last_meme_path, unlike a partner report; base_expression turns to sleep once the
// presence says the connection is lost.
void PetWindow::follow_connection_lost() {
    if (!m_typing)
        restore_base_state();
    refresh_bubble();
}

// --- bubble ---

void PetWindow::show_message(const QString &text) {
    // A message takes the place of a shown picture the way its timer would: the window collapses
    // and the pet stops waiting for the picture, so it does not stay tall and deaf to clicks.
    if (m_picture_card->shown()) {
        m_picture_card->hide();
        m_placement->set_image_preview_expanded(false);
        // While an image is being caught, the same pose belongs to the catch and must stay.
        if (m_expression == EXPRESSION_PICTURE && !m_composer->catching_image())
            restore_base_state();
    }
    m_bubble->show_message(text);
}

void PetWindow::refresh_bubble() {
    m_bubble->refresh();
}

// --- reactions and interactions ---

void PetWindow::play_meme(const QString &path, const QString &message) {
    m_typing = false;
    // A reaction without text closes the input and palette and clears the notice; one with text
    // leaves them as they are.
    if (message.isEmpty()) {
        m_composer->hide_input();
        m_composer->hide_interaction_palette();
        m_bubble->clear_notice();
    }
    m_expression = EXPRESSION_MEME;
    m_last_meme_path = path;
    play_path(path);
    // A reaction has no time limit, so a timer left from an earlier expression must not end it.
    m_restore_timer->stop();
    // Runs after m_expression became "meme", so closing a shown picture in there does not restore
    // the base state over the reaction.
    show_message(message);
}

void PetWindow::play_interaction(const QString &action, Skin initiator) {
    const QString path = interaction_animation_path(action, initiator);
    // An action without an animation changes nothing; the check comes before any state is touched.
    if (path.isEmpty())
        return;
    // Cleared before the input hides: if the typing rule then runs with nothing being composed, it
    // sees no change and does not restore the base state.
    m_typing = false;
    m_composer->hide_input();
    m_composer->hide_interaction_palette();
    m_expression = EXPRESSION_INTERACTION;
    // Without this, the end of a later typing spell would bring the old reaction back.
    m_last_meme_path.reset();
    m_bubble->clear_message();
    refresh_bubble();
    play_path(path);
    m_restore_timer->start(INTERACTION_MS);
}

// --- received pictures ---

void PetWindow::play_image_receive(std::optional<Skin> sender) {
    // The catch ends first, because hide_image_preview and show_message do not restore the base
    // state while one is running.
    m_composer->stop_catching();
    m_typing = false;
    m_composer->hide_input();
    m_composer->hide_interaction_palette();
    m_picture_card->hide();
    m_picture_card->clear();
    m_placement->set_image_preview_expanded(false);
    m_last_meme_path.reset();
    m_bubble->clear_message();
    m_bubble->clear_notice();
    refresh_bubble();
    // Ended by the picture's preview once its file is here, else by the fallback limit.
    enter_picture_pose(sender.value_or(m_profile->partner_skin()), PICTURE_WAIT_LIMIT_MS);
}

void PetWindow::enter_picture_pose(Skin skin, int limit_ms) {
    m_expression = EXPRESSION_PICTURE;
    // The pose has its own limit; an interaction that was playing does not cut it short.
    m_restore_timer->stop();
    play_path(picture_receive_animation_path(skin));
    m_picture_wait_timer->start(limit_ms);
}

void PetWindow::show_image(const QString &path) {
    // A picture that fails to load leaves the pose and its wait timer running, so the limit still
    // ends the wait.
    if (!m_picture_card->load(path))
        return;
    m_composer->hide_input();
    m_composer->hide_interaction_palette();
    m_bubble->hide();
    m_picture_card->show();
    m_placement->set_image_preview_expanded(true);
    m_picture_card->preview()->raise();
    // The picture has arrived, so the limit no longer applies. m_expression stays on the picture
    // pose until hide_image_preview or show_message ends it.
    m_picture_wait_timer->stop();
}

void PetWindow::hide_image_preview() {
    m_picture_card->hide();
    m_placement->set_image_preview_expanded(false);
    // Restores only if the picture pose is still current; a reaction that replaced it meanwhile is
    // kept.
    if (m_expression == EXPRESSION_PICTURE && !m_composer->catching_image())
        restore_base_state();
    refresh_bubble();
}

// --- typing ---

void PetWindow::apply_typing_rule() {
    // m_typing mirrors composing(), and work happens only when the two differ, so repeated calls
    // do not restart the animation.
    const bool wanted = m_composer->composing();
    if (wanted == m_typing)
        return;
    m_typing = wanted;
    if (wanted) {
        m_expression = EXPRESSION_TYPING;
        // An interaction's restore timer would otherwise end the pose under the user's fingers.
        m_restore_timer->stop();
        play_own_typing();
        return;
    }
    // A reaction interrupted by typing returns afterwards, unless the partner is known to be
    // offline.
    if (m_last_meme_path && m_presence->partner_online() != false) {
        m_expression = EXPRESSION_MEME;
        play_path(*m_last_meme_path);
    } else {
        restore_base_state();
    }
    refresh_bubble();
}

// Neither this nor stop_typing forces the pose; the composer decides, so a stop while it is still
// composing keeps the pose.
void PetWindow::start_typing() {
    apply_typing_rule();
}

void PetWindow::stop_typing() {
    apply_typing_rule();
}

void PetWindow::restore_after_timer() {
    // A timer that runs out during typing returns to the typing pose instead of the base state.
    if (m_typing) {
        m_expression = EXPRESSION_TYPING;
        play_own_typing();
        return;
    }
    restore_base_state();
}

void PetWindow::finish_local_send() {
    m_last_meme_path.reset();
    m_bubble->clear_message();
    m_restore_timer->stop();
    if (!m_composer->composing()) {
        m_typing = false;
        restore_base_state();
    } else {
        // Still composing on the pet: the pose comes back if something else took the stage.
        if (m_expression != EXPRESSION_TYPING)
            m_typing = false;
        // If another expression was on show, m_typing is now false, so the rule sees a change and
        // replays the pose; otherwise the running animation is not restarted.
        apply_typing_rule();
    }
    refresh_bubble();
}

} // namespace lintor
