#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace lintor {

// Desktop notices through the freedesktop notification service (org.freedesktop.Notifications on
// the session bus), which every Linux desktop and most bare window-manager setups run. Nothing
// waits for the service: each call is asynchronous and its answer comes back as a signal. The
// texts are shown as plain text (servers that read markup get it escaped).
//
// A new message notice replaces the one still shown, so a burst of messages leaves one notice
// with the latest.
//
// Signals: `message_opened()` when the user clicks the message notice (its "default" action);
// `hint_opened()` likewise for the hint notice; `hint_unavailable()` when the service did not take
// a hint (none runs, or it refused). A message notice that cannot be shown is only a notice less:
// the unread marks on the pet and the tray remain.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                                  QObject *parent = nullptr);

    // `sender` as the notice's title, `preview` (see message_preview) as its text, and the picture
    // at `icon_path` as its icon (the program's own icon when there is no such file).
    void notify_message(const QString &sender, const QString &preview, const QString &icon_path = {});
    // A short hint of the program's own (how to bring a hidden pet back, for instance).
    void notify_hint(const QString &title, const QString &text, int duration_ms);
    // Takes the message notice away: what it announced has been read.
    void withdraw_message();

    static inline const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");

signals:
    void message_opened();
    void hint_opened();
    void hint_unavailable();

private slots:
    void on_action_invoked(uint id, const QString &action);
    void on_notification_closed(uint id, uint reason);

private:
    enum class Kind { message, hint };
    void send(Kind kind, const QString &summary, const QString &body, int timeout_ms, const QString &icon);

    QDBusConnection m_bus;
    uint m_message_id = 0;
    uint m_hint_id = 0;
    // A notice sent but not answered yet; its id is not known until then.
    bool m_message_pending = false;
    bool m_withdraw_when_answered = false;
};

} // namespace lintor
