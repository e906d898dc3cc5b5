/*
 * Turns presence and connection reports for a paired pet into a marker with its icon, a grey
 * effect on the figure and notice signals. set_partner_online and set_connection_lost share
 * m_partner_online, m_connection_lost and m_presence_before_loss; both update these fields before
 * emitting presence_changed, so a slot reading the getters sees the new state, and they change the
 * marker afterwards. The presence remembered at a loss survives until the next report consumes it
 * or reset() drops it. The unread badge keeps a separate count, and set_scale restyles badge and
 * marker from the stored state.
 */
#include "pet/pet_presence.h"

#include "pet/pet_geometry.h"
#include "pet/pet_profile.h"
#include "pet/pet_texts.h"
#include "pet/unread_badge.h"
#include "widgets/kezu_icon.h"

#include <QGraphicsColorizeEffect>
#include <QLabel>

namespace lintor {

PetPresence::PetPresence(QWidget &window, QWidget &figure, const PetProfile &profile)
    : QObject(&window), m_profile(profile) {
    // Installed once and then switched through its enabled flag, since a disabled graphics effect
    // draws its source unchanged. setGraphicsEffect hands the effect to the figure, which deletes
    // it.
    m_grey = new QGraphicsColorizeEffect(&figure);
    m_grey->setColor(QColor(0x88, 0x88, 0x88));
    m_grey->setStrength(1.0);
    m_grey->setEnabled(false);
    figure.setGraphicsEffect(m_grey);

    m_presence_badge = new QLabel(&window);
    m_presence_badge->setObjectName(QStringLiteral("presenceBadge"));
    m_presence_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_presence_badge->hide();
    m_presence_icon = new QLabel(&window);
    m_presence_icon->setObjectName(QStringLiteral("presenceIcon"));
    m_presence_icon->setAlignment(Qt::AlignCenter);
    m_presence_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_presence_icon->hide();

    m_unread_badge = new UnreadBadge(&window);
    m_unread_badge->hide();
    connect(m_unread_badge, &UnreadBadge::clicked, this, &PetPresence::open_chat_requested);
    connect(m_unread_badge, &UnreadBadge::context_menu_requested, this, &PetPresence::context_menu_requested);
}

void PetPresence::set_grey(bool grey) {
    m_grey->setEnabled(grey);
}

void PetPresence::hide_marker() {
    m_presence_badge->hide();
    m_presence_icon->hide();
}

void PetPresence::show_marker(Marker marker) {
    const bool online = marker == Marker::online;
    const QString colour = online                      ? QStringLiteral("#35B96F")
                           : marker == Marker::offline ? QStringLiteral("#E5484D")
                                                       : QStringLiteral("#8C7A77");
    // The radius is half the scaled 16, with a floor of 10 before halving: a scaled value of 16
    // gives 8, while 7 is raised to 10 and gives 5.
    m_presence_badge->setStyleSheet(
        QStringLiteral("QLabel#presenceBadge { background: %1; border: %2px solid white;"
                       " border-radius: %3px; }")
            .arg(colour)
            .arg(std::max(2, scaled_value(m_scale, 2)))
            .arg(std::max(10, scaled_value(m_scale, 16)) / 2));
    const QIcon icon =
        kezu_icon(online ? QStringLiteral("wifi") : QStringLiteral("wifi-off"), IconTone::muted);
    // Rendered at the label's current size, so the label must already be sized for the scale in
    // use when this runs.
    m_presence_icon->setPixmap(icon.pixmap(m_presence_icon->size()));
    const QString tooltip = online                      ? pet_texts::ONLINE_TOOLTIP
                            : marker == Marker::offline ? pet_texts::OFFLINE_TOOLTIP
                                                        : pet_texts::CONNECTION_LOST_TEXT;
    m_presence_badge->setToolTip(tooltip);
    m_presence_icon->setToolTip(tooltip);
    m_presence_badge->show();
    m_presence_icon->show();
    // The icon is raised last so that it lies on top of the coloured badge.
    m_presence_badge->raise();
    m_presence_icon->raise();
}

void PetPresence::set_scale(double s) {
    m_scale = s;
    m_unread_badge->setStyleSheet(
        QStringLiteral("QLabel#unreadBadge { background: #E5484D; color: white; border-radius: %1px;"
                       " font-size: %2px; font-weight: 700; }")
            .arg(scaled_value(s, 17))
            .arg(std::max(10, scaled_value(s, 13))));
    // A lost connection comes first because m_partner_online is empty then. With the presence
    // still unknown the hidden marker stays hidden; isHidden() is asked rather than isVisible(),
    // which would also be false while the window itself is not shown.
    if (m_connection_lost)
        show_marker(Marker::connection_lost);
    else if (m_partner_online == false)
        show_marker(Marker::offline);
    else if (!m_presence_badge->isHidden())
        show_marker(Marker::online);
}

void PetPresence::set_partner_online(bool online) {
    if (!m_profile.paired()) {
        m_partner_online.reset();
        set_grey(false);
        hide_marker();
        emit presence_changed();
        return;
    }
    // Must be read before the fields below are overwritten. Known online, then a loss, then online
    // again gives true, so no return is announced; known offline before the loss gives false, and
    // an online report then announces the return.
    const std::optional<bool> previous = m_partner_online ? m_partner_online : m_presence_before_loss;
    m_connection_lost = false;
    m_presence_before_loss.reset();
    m_partner_online = online;
    emit presence_changed();
    const Skin partner = m_profile.partner_skin();
    if (online) {
        set_grey(false);
        show_marker(Marker::online);
        if (previous == false) {
            const pet_texts::Notice notice = pet_texts::partner_back(partner);
            emit notice_requested(notice.text, notice.duration_ms);
        } else {
            emit notice_cleared();
        }
    } else {
        show_marker(Marker::offline);
        set_grey(true);
        // An empty optional also differs from false, so a first report of "offline" is announced,
        // whereas a first "online" above only clears the notice.
        if (previous != false) {
            const pet_texts::Notice notice = pet_texts::partner_away(partner);
            emit notice_requested(notice.text, notice.duration_ms);
        }
    }
    emit partner_reported();
}

void PetPresence::set_connection_lost(bool lost) {
    if (!m_profile.paired() || lost == m_connection_lost)
        return;
    m_connection_lost = lost;
    if (lost) {
        // A second loss before any new report finds m_partner_online empty; the guard then keeps
        // the presence remembered from the first loss.
        if (m_partner_online)
            m_presence_before_loss = m_partner_online;
        m_partner_online.reset();
        emit presence_changed();
        show_marker(Marker::connection_lost);
        set_grey(true);
        emit notice_requested(pet_texts::CONNECTION_LOST.text, pet_texts::CONNECTION_LOST.duration_ms);
    } else {
        // Connected again but not told yet: no marker rather than a stale one until the server's
        // presence arrives, which is then announced against what was known before the loss.
        emit presence_changed();
        hide_marker();
        set_grey(false);
        emit notice_withdrawn(pet_texts::CONNECTION_LOST_TEXT);
    }
    emit connection_lost_changed(lost);
}

void PetPresence::reset() {
    m_partner_online.reset();
    m_connection_lost = false;
    m_presence_before_loss.reset();
    emit presence_changed();
    hide_marker();
    set_grey(false);
    set_unread(0);
}

void PetPresence::set_unread(int count) {
    // Negative counts become 0 and hide the badge. The label stops at 99 while m_unread keeps the
    // real number: 150 is stored as 150 and shown as "99".
    m_unread = std::max(0, count);
    m_unread_badge->setText(QString::number(std::min(m_unread, 99)));
    m_unread_badge->setVisible(m_unread > 0);
    if (m_unread > 0)
        m_unread_badge->raise();
}

} // namespace lintor
