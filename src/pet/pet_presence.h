#pragma once

#include <QObject>
#include <QPoint>

#include <optional>

class QGraphicsColorizeEffect;
class QLabel;
class QWidget;

namespace lintor {

class PetProfile;
class UnreadBadge;

// Whether the partner is there, as a paired pet shows it: the online or offline marker beside
// the figure, the grey figure while the partner is away or the own connection is down (then the
// partner's presence is unknown and the marker says "连接中断"), and the unread count. It
// announces comings and goings in the partner's name, but only where they differ from what was
// known before: a reconnect's first report is compared with the presence before the loss.
//
// Signals:
// - presence_changed(): partner_online() or connection_lost() may have changed.
// - partner_reported(): a paired pet took the partner's presence (after its own notice).
// - connection_lost_changed(lost).
// - notice_requested(text, duration_ms), notice_cleared(), notice_withdrawn(text): for the bubble.
// - open_chat_requested(), context_menu_requested(global): clicks on the unread badge.
//
// GUI thread only.
class PetPresence : public QObject {
    Q_OBJECT

public:
    // The grey look is put on `figure`.
    PetPresence(QWidget &window, QWidget &figure, const PetProfile &profile);

    void set_partner_online(bool online);
    // Absent while not reported yet, while not paired and while the connection is lost.
    std::optional<bool> partner_online() const { return m_partner_online; }
    // While paired and the own connection is down, the partner's presence is unknown: the pet
    // takes its offline look with a "连接中断" marker, and the next set_partner_online ends it.
    void set_connection_lost(bool lost);
    bool connection_lost() const { return m_connection_lost; }
    // Forgets presence, markers and the unread count (leaving pairing, logout).
    void reset();

    void set_unread(int count);

    // Restyles the markers and the badge for the window's scale.
    void set_scale(double scale);
    QLabel *presence_badge() const { return m_presence_badge; }
    QLabel *presence_icon() const { return m_presence_icon; }
    UnreadBadge *unread_badge() const { return m_unread_badge; }

signals:
    void presence_changed();
    void partner_reported();
    void connection_lost_changed(bool lost);
    void notice_requested(const QString &text, int duration_ms);
    void notice_cleared();
    void notice_withdrawn(const QString &text);
    void open_chat_requested();
    void context_menu_requested(const QPoint &global_position);

private:
    enum class Marker { online, offline, connection_lost };
    void show_marker(Marker marker);
    void hide_marker();
    void set_grey(bool grey);

    const PetProfile &m_profile;
    double m_scale = 1.0;
    std::optional<bool> m_partner_online;
    bool m_connection_lost = false;
    // The presence known when the connection was lost, so that the reconnect's report does not
    // announce an absence or a return that did not happen.
    std::optional<bool> m_presence_before_loss;
    int m_unread = 0;
    QLabel *m_presence_badge = nullptr;
    QLabel *m_presence_icon = nullptr;
    UnreadBadge *m_unread_badge = nullptr;
    QGraphicsColorizeEffect *m_grey = nullptr;
};

} // namespace lintor
