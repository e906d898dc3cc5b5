// PetWindow: what the pet shows — expressions, presence, bubble, notices, badges and received
// pictures.

#include "pet/pet_window.h"

#include "common/client_config.h"
#include "common/vocabulary.h"
#include "pet/guest_tools.h"
#include "pet/image_preview.h"
#include "pet/interaction_menu.h"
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
constexpr int IMAGE_PREVIEW_MS = 12000;
constexpr int MESSAGE_LIMIT = 80;

const QString EXPRESSION_IDLE = QStringLiteral("idle");
const QString EXPRESSION_SLEEP = QStringLiteral("sleep");
const QString EXPRESSION_OFFLINE = QStringLiteral("offline");
const QString EXPRESSION_TYPING = QStringLiteral("typing");
const QString EXPRESSION_MEME = QStringLiteral("meme");
const QString EXPRESSION_INTERACTION = QStringLiteral("interaction");
const QString EXPRESSION_PICTURE = QStringLiteral("picture_receive");
const QString STATUS_PREFIX = QStringLiteral("status_");
const QString CONNECTION_LOST = QStringLiteral("连接中断");

bool is_still_expression(const QString &expression) {
    return expression == EXPRESSION_SLEEP || expression == EXPRESSION_OFFLINE;
}

// The expressions a status or presence change may replace; reactions, interactions and
// pictures on show are left alone.
bool is_base_like(const QString &expression) {
    return expression == EXPRESSION_IDLE || is_still_expression(expression) ||
           expression.startsWith(STATUS_PREFIX);
}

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

QString receive_animation(const QString &skin) {
    return skin == SKIN_WHITE ? QStringLiteral("pets/picture_receive/一二接受.gif")
                              : QStringLiteral("pets/picture_receive/布布接受.gif");
}

} // namespace

// --- resolving and playing animations ---

std::optional<QString> PetWindow::match_state_gif(const QString &state, const QString &skin, bool own) const {
    const StateGifOverrides &overrides = (own || !paired()) ? m_own_state_gifs : m_partner_state_gifs;
    const auto override_id = overrides.constFind(state);
    if (override_id != overrides.constEnd() && m_state_gif_matcher) {
        try {
            if (const auto match = m_state_gif_matcher(*override_id, skin))
                return match->file_path;
        } catch (const std::exception &) {
            // an unusable override falls back to the shared state animation
        }
    }
    if (!m_state_matcher)
        return std::nullopt;
    const QString key = state.startsWith(QLatin1String("status_custom_")) ? EXPRESSION_IDLE : state;
    try {
        if (const auto match = m_state_matcher(key, skin))
            return match->file_path;
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

void PetWindow::play_path(const QString &path) {
    const QString file = resolve_asset(path);
    if (QFileInfo(file).isFile()) {
        QMovie *previous = m_movie;
        m_movie = meme_movie(file, this);
        m_current_animation_path = m_movie->isValid() ? file : QString();
        m_pet_label->setMovie(m_movie);
        if (previous) {
            previous->stop();
            delete previous;
        }
        m_movie->start();
        if (is_still_expression(m_expression))
            m_movie->setPaused(true);
    }
    update();
}

void PetWindow::play_own_typing() {
    if (const auto path = match_state_gif(EXPRESSION_TYPING, m_own_skin, true))
        play_path(*path);
}

void PetWindow::set_expression(const QString &expression, int duration_ms) {
    m_expression = expression;
    if (const auto path = match_state_gif(state_key_for(expression), skin()))
        play_path(*path);
    update();
    if (duration_ms != 0)
        m_restore_timer->start(duration_ms);
}

QString PetWindow::base_expression() const {
    if (!paired())
        return m_own_status_code ? STATUS_PREFIX + *m_own_status_code : EXPRESSION_IDLE;
    if (m_partner_online == false || m_connection_lost)
        return EXPRESSION_SLEEP;
    return m_partner_status_code ? STATUS_PREFIX + *m_partner_status_code : EXPRESSION_IDLE;
}

void PetWindow::restore_base_state() {
    set_expression(base_expression());
}

void PetWindow::refresh_state_asset() {
    if (m_typing) {
        play_own_typing();
        return;
    }
    if (is_base_like(m_expression))
        set_expression(m_expression);
}

void PetWindow::set_state_gif_overrides(const StateGifOverrides &own, const StateGifOverrides &partner) {
    if (own == m_own_state_gifs && partner == m_partner_state_gifs)
        return;
    m_own_state_gifs = own;
    m_partner_state_gifs = partner;
    refresh_state_asset();
}

// --- account, skins, statuses ---

void PetWindow::set_account_state(const QString &state) {
    const QString next = (state == STATE_UNBOUND || state == STATE_BOUND) ? state : STATE_GUEST;
    const QString previous = m_account_state;
    if (next == STATE_BOUND && previous != STATE_BOUND && !m_quick_input->text().trimmed().isEmpty())
        m_solo_draft_pending = true;
    m_account_state = next;
    m_guest_tools->hide();
    if (next == STATE_GUEST)
        hide_quick_input();
    m_quick_input->set_delivery_enabled(next == STATE_BOUND);
    const bool changed = next != previous;
    if (changed) {
        m_last_meme_path.reset();
        m_last_message_text.clear();
        m_typing = false;
    }
    if (next != STATE_BOUND) {
        hide_interaction_palette();
        m_typing = false;
        m_partner_online.reset();
        m_connection_lost = false;
        m_presence_before_loss.reset();
        hide_presence_marker();
        set_offline_effect(false);
        set_unread(0);
        restore_base_state();
    } else if (changed) {
        restore_base_state();
    }
    apply_typing_rule();
    refresh_bubble();
}

void PetWindow::reset_session() {
    m_guest_tools->hide();
    hide_quick_input();
    hide_interaction_palette();
    m_quick_input->clear();
    m_solo_draft_pending = false;
    m_typing = false;
    m_last_meme_path.reset();
    m_last_message_text.clear();
    m_presence_notice.clear();
    m_partner_online.reset();
    m_connection_lost = false;
    m_presence_before_loss.reset();
    m_own_status_code.reset();
    m_partner_status_code.reset();
    m_own_state_gifs.clear();
    m_partner_state_gifs.clear();
    m_own_custom_statuses.clear();
    m_partner_custom_statuses.clear();
    m_bubble->clear();
    m_bubble->hide();
    m_restore_timer->stop();
    m_notice_timer->stop();
    hide_presence_marker();
    set_offline_effect(false);
    set_unread(0);
    restore_base_state();
}

void PetWindow::set_partner_skin(const QString &skin) {
    if (!is_valid_skin(skin) || skin == m_partner_skin)
        return;
    if (m_last_meme_path) {
        const QString from = QStringLiteral("pets/") + m_partner_skin + QLatin1Char('/');
        const QString to = QStringLiteral("pets/") + skin + QLatin1Char('/');
        m_last_meme_path = QString(*m_last_meme_path).replace(from, to);
    }
    m_partner_skin = skin;
    if (m_typing)
        return;
    if (m_last_meme_path)
        play_path(*m_last_meme_path);
    else
        set_expression(m_expression);
}

void PetWindow::set_own_skin(const QString &skin) {
    if (!is_valid_skin(skin) || skin == m_own_skin)
        return;
    m_own_skin = skin;
    if (m_typing) {
        play_own_typing();
    } else if (!paired()) {
        restore_base_state();
    }
}

QString PetWindow::status_label_for(const std::optional<QString> &code, const StatusLabels &custom) const {
    if (!code)
        return {};
    for (const auto &[custom_code, label] : custom) {
        if (custom_code == *code && !label.isEmpty())
            return label;
    }
    const QString builtin = status_label(*code);
    return builtin.isEmpty() ? QStringLiteral("自定义状态") : builtin;
}

void PetWindow::set_own_status(const QString &code) {
    const std::optional<QString> next = normalize_status(code);
    const bool changed = next != m_own_status_code;
    m_own_status_code = next;
    if (!paired() && changed) {
        m_last_meme_path.reset();
        if (!m_typing)
            restore_base_state();
    }
}

void PetWindow::set_partner_status(const QString &code, bool announce) {
    const std::optional<QString> next = normalize_status(code);
    const bool changed = next != m_partner_status_code;
    m_partner_status_code = next;
    if (announce && changed) {
        const QString name = skin_character_name(m_partner_skin);
        if (next)
            show_temporary_notice(
                name + QStringLiteral(" · ") + status_label_for(next, m_partner_custom_statuses), 2500);
        else
            show_temporary_notice(name + QStringLiteral("清除了状态"), 2000);
    }
    if (!m_typing && !m_last_meme_path && is_base_like(m_expression))
        restore_base_state();
}

void PetWindow::show_own_status_confirmation() {
    if (m_own_status_code)
        show_temporary_notice(
            QStringLiteral("我的状态 · ") + status_label_for(m_own_status_code, m_own_custom_statuses), 2500);
    else
        show_temporary_notice(QStringLiteral("已清除我的状态"), 2500);
}

// --- presence ---

void PetWindow::set_offline_effect(bool on) {
    m_offline_effect->setEnabled(on);
}

void PetWindow::hide_presence_marker() {
    m_presence_badge->hide();
    m_presence_icon->hide();
}

void PetWindow::set_presence_marker(PresenceMarker marker) {
    const double s = scale();
    const bool online = marker == PresenceMarker::online;
    const QString colour = online                              ? QStringLiteral("#35B96F")
                           : marker == PresenceMarker::offline ? QStringLiteral("#E5484D")
                                                               : QStringLiteral("#8C7A77");
    m_presence_badge->setStyleSheet(
        QStringLiteral("QLabel#presenceBadge { background: %1; border: %2px solid white;"
                       " border-radius: %3px; }")
            .arg(colour)
            .arg(std::max(2, scaled_value(s, 2)))
            .arg(std::max(10, scaled_value(s, 16)) / 2));
    const QIcon icon =
        kezu_icon(online ? QStringLiteral("wifi") : QStringLiteral("wifi-off"), IconTone::muted);
    m_presence_icon->setPixmap(icon.pixmap(m_presence_icon->size()));
    const QString tooltip = online ? QStringLiteral("对方在线")
                            : marker == PresenceMarker::offline
                                ? QStringLiteral("TA 不在窝里，留言会在上线后送达")
                                : CONNECTION_LOST;
    m_presence_badge->setToolTip(tooltip);
    m_presence_icon->setToolTip(tooltip);
    m_presence_badge->show();
    m_presence_icon->show();
    m_presence_badge->raise();
    m_presence_icon->raise();
}

void PetWindow::set_partner_online(bool online) {
    if (!paired()) {
        m_partner_online.reset();
        set_offline_effect(false);
        hide_presence_marker();
        return;
    }
    const std::optional<bool> previous = m_partner_online ? m_partner_online : m_presence_before_loss;
    m_connection_lost = false;
    m_presence_before_loss.reset();
    m_partner_online = online;
    m_last_meme_path.reset();
    const QString name = skin_character_name(m_partner_skin);
    if (*m_partner_online) {
        set_offline_effect(false);
        set_presence_marker(PresenceMarker::online);
        if (previous == false)
            show_temporary_notice(name + QStringLiteral("回来啦"), 2000);
        else
            clear_notice();
    } else {
        set_presence_marker(PresenceMarker::offline);
        set_offline_effect(true);
        if (previous != false)
            show_temporary_notice(name + QStringLiteral("暂时离开啦"), 4000);
    }
    if (!m_typing)
        restore_base_state();
    refresh_bubble();
}

void PetWindow::set_connection_lost(bool lost) {
    if (!paired() || lost == m_connection_lost)
        return;
    m_connection_lost = lost;
    if (lost) {
        if (m_partner_online)
            m_presence_before_loss = m_partner_online;
        m_partner_online.reset();
        set_presence_marker(PresenceMarker::connection_lost);
        set_offline_effect(true);
        show_temporary_notice(CONNECTION_LOST, 4000);
    } else {
        // Connected again but not told yet: no marker rather than a stale one until the server's
        // presence arrives, which is then announced against what was known before the loss.
        hide_presence_marker();
        set_offline_effect(false);
        if (m_presence_notice == CONNECTION_LOST)
            clear_notice();
    }
    if (!m_typing)
        restore_base_state();
    refresh_bubble();
}

// --- bubble and notices ---

void PetWindow::show_message(const QString &text) {
    // A message takes the place of a shown picture the way its timer would: the window collapses
    // and the pet stops waiting for the picture, so it does not stay tall and deaf to clicks.
    if (!m_image_preview->isHidden()) {
        m_image_preview_timer->stop();
        m_image_preview->hide();
        set_image_preview_expanded(false);
        if (m_expression == EXPRESSION_PICTURE && !m_catching_image)
            restore_base_state();
    }
    static const QRegularExpression white_space(QStringLiteral("\\s+"));
    QString cleaned = QString(text).replace(white_space, QStringLiteral(" ")).trimmed();
    if (cleaned.size() > MESSAGE_LIMIT)
        cleaned = cleaned.left(MESSAGE_LIMIT) + QStringLiteral("…");
    m_last_message_text = cleaned;
    refresh_bubble();
}

void PetWindow::show_temporary_notice(const QString &text, int duration_ms) {
    m_presence_notice = text;
    m_notice_timer->start(duration_ms);
    refresh_bubble();
}

void PetWindow::clear_notice() {
    m_presence_notice.clear();
    m_notice_timer->stop();
}

QString PetWindow::bubble_text() const {
    return m_bubble->text();
}

bool PetWindow::bubble_visible() const {
    return !m_bubble->isHidden();
}

void PetWindow::refresh_bubble() {
    const bool input_shown = !m_quick_input->isHidden();
    const bool preview_shown = !m_image_preview->isHidden();
    QString text;
    if (!m_presence_notice.isEmpty())
        text = m_presence_notice;
    else if (m_partner_online != false)
        text = m_last_message_text;
    m_bubble->setText(text);
    const bool visible = !text.isEmpty() && !input_shown && !preview_shown;
    m_bubble->setVisible(visible);
    if (visible)
        m_bubble->raise();
}

// --- reactions and interactions ---

void PetWindow::play_meme(const QString &path, const QString &message) {
    m_typing = false;
    if (message.isEmpty()) {
        hide_quick_input();
        hide_interaction_palette();
        clear_notice();
    }
    m_expression = EXPRESSION_MEME;
    m_last_meme_path = path;
    play_path(path);
    m_restore_timer->stop();
    show_message(message);
}

void PetWindow::play_interaction(const QString &action, const QString &initiator_skin) {
    const Interaction *interaction = find_interaction(action);
    if (!interaction || !is_valid_skin(initiator_skin))
        return;
    m_typing = false;
    hide_quick_input();
    hide_interaction_palette();
    m_expression = EXPRESSION_INTERACTION;
    m_last_meme_path.reset();
    m_last_message_text.clear();
    refresh_bubble();
    QString path = interaction->pair_animation;
    if (path.isEmpty())
        path = initiator_skin == SKIN_WHITE ? QStringLiteral("pets/chuoyichuo/一二捏布布.gif")
                                            : QStringLiteral("pets/chuoyichuo/布布捏一二.gif");
    play_path(path);
    m_restore_timer->start(INTERACTION_MS);
}

// --- received pictures ---

void PetWindow::play_image_receive(const QString &sender_skin) {
    m_catching_image = false;
    m_typing = false;
    hide_quick_input();
    hide_interaction_palette();
    m_image_preview_timer->stop();
    m_image_preview->hide();
    m_image_preview->setProperty("image_path", QString());
    m_image_preview->set_source(QPixmap());
    set_image_preview_expanded(false);
    m_last_meme_path.reset();
    m_last_message_text.clear();
    clear_notice();
    refresh_bubble();
    // Ended by the picture's preview once its file is here, else by the fallback limit.
    enter_picture_pose(is_valid_skin(sender_skin) ? sender_skin : m_partner_skin, PICTURE_WAIT_LIMIT_MS);
}

void PetWindow::enter_picture_pose(const QString &skin, int limit_ms) {
    m_expression = EXPRESSION_PICTURE;
    // The pose has its own limit; an interaction that was playing does not cut it short.
    m_restore_timer->stop();
    play_path(receive_animation(skin));
    m_picture_wait_timer->start(limit_ms);
}

void PetWindow::show_image(const QString &path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return;
    m_image_preview->setProperty("image_path", path);
    hide_quick_input();
    hide_interaction_palette();
    m_bubble->hide();
    m_image_preview->set_source(QPixmap::fromImage(image));
    m_image_preview->show();
    set_image_preview_expanded(true);
    m_image_preview->raise();
    m_picture_wait_timer->stop();
    m_image_preview_timer->start(IMAGE_PREVIEW_MS);
}

void PetWindow::hide_image_preview() {
    m_image_preview_timer->stop();
    m_image_preview->hide();
    set_image_preview_expanded(false);
    if (m_expression == EXPRESSION_PICTURE && !m_catching_image)
        restore_base_state();
    refresh_bubble();
}

// --- typing ---

bool PetWindow::typing_wanted() const {
    return !m_quick_input->isHidden() && !m_quick_input->text().trimmed().isEmpty();
}

void PetWindow::apply_typing_rule() {
    const bool wanted = typing_wanted();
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
    if (m_last_meme_path && m_partner_online != false) {
        m_expression = EXPRESSION_MEME;
        play_path(*m_last_meme_path);
    } else {
        restore_base_state();
    }
    refresh_bubble();
}

void PetWindow::start_typing() {
    apply_typing_rule();
}

void PetWindow::stop_typing() {
    apply_typing_rule();
}

void PetWindow::restore_after_timer() {
    if (m_typing) {
        m_expression = EXPRESSION_TYPING;
        play_own_typing();
        return;
    }
    restore_base_state();
}

void PetWindow::finish_local_send() {
    m_last_meme_path.reset();
    m_last_message_text.clear();
    m_restore_timer->stop();
    if (!typing_wanted()) {
        m_typing = false;
        restore_base_state();
    } else {
        // Still composing on the pet: the pose comes back if something else took the stage.
        if (m_expression != EXPRESSION_TYPING)
            m_typing = false;
        apply_typing_rule();
    }
    refresh_bubble();
}

// --- the unread badge ---

void PetWindow::set_unread(int count) {
    m_unread = std::max(0, count);
    m_unread_badge->setText(QString::number(std::min(m_unread, 99)));
    m_unread_badge->setVisible(m_unread > 0);
    if (m_unread > 0)
        m_unread_badge->raise();
}

} // namespace lintor
