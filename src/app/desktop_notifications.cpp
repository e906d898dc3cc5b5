/*
 * Sends message and hint notices to the desktop's notification service over D-Bus and tracks the
 * latest id of each kind. Both notify methods go through send(), whose reply delivers the id that
 * later clicks, closings and replacements are matched against. An id of 0 means nothing of that
 * kind is known to be showing. Since the id arrives only with the reply, a withdrawal asked for
 * earlier is remembered and carried out once the reply is in.
 */
#include "app/desktop_notifications.h"

#include "common/client_config.h"
#include "common/constants.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QUrl>
#include <QVariantMap>

namespace lintor {
namespace {

const QString PATH = QStringLiteral("/org/freedesktop/Notifications");
const QString INTERFACE = QStringLiteral("org.freedesktop.Notifications");
const QString DEFAULT_ACTION = QStringLiteral("default");
// How long a call may go unanswered before it counts as failed; nothing waits for it meanwhile.
constexpr int CALL_TIMEOUT_MS = 10000;

// Servers that support "body-markup" read a subset of HTML in the body: a message's "<b>" or "&"
// must reach the user as typed.
QString escaped_body(const QString &text) {
    return text.toHtmlEscaped();
}

QString icon_address(const QString &icon_path) {
    if (!icon_path.isEmpty() && QFileInfo(icon_path).isFile())
        return QUrl::fromLocalFile(QFileInfo(icon_path).absoluteFilePath()).toString();
    const QString logo = asset_path(APP_ICON_ASSET);
    // A file:// address, or the theme's icon of the installed program.
    return QFileInfo::exists(logo) ? QUrl::fromLocalFile(logo).toString() : QStringLiteral("lintor");
}

} // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)) {
    m_bus.connect(SERVICE, PATH, INTERFACE, QStringLiteral("ActionInvoked"), this,
                  SLOT(on_action_invoked(uint, QString)));
    m_bus.connect(SERVICE, PATH, INTERFACE, QStringLiteral("NotificationClosed"), this,
                  SLOT(on_notification_closed(uint, uint)));
}

void DesktopNotifications::notify_message(const QString &sender, const QString &preview,
                                          const QString &icon_path) {
    // A newer message cancels a withdrawal still waiting for a reply; otherwise the fresh, unread
    // notice would be taken away as soon as its id came in.
    m_withdraw_when_answered = false;
    send(Kind::message, sender, preview, -1, icon_path);
}

void DesktopNotifications::notify_hint(const QString &title, const QString &text, int duration_ms) {
    send(Kind::hint, title, text, duration_ms, QString());
}

void DesktopNotifications::withdraw_message() {
    // With a Notify call under way, the id held may be 0 or about to change, so closing waits for
    // the reply handler, which calls this method again after clearing the pending flag.
    if (m_message_pending) {
        m_withdraw_when_answered = true;
        return;
    }
    if (m_message_id == 0)
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, QStringLiteral("CloseNotification"));
    call << m_message_id;
    m_bus.asyncCall(call, CALL_TIMEOUT_MS);
    // Forgotten without waiting for the closing signal, so the next message asks for a new notice
    // instead of replacing one that is going away.
    m_message_id = 0;
}

void DesktopNotifications::send(Kind kind, const QString &summary, const QString &body, int timeout_ms,
                                const QString &icon) {
    const bool message = kind == Kind::message;
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("lintor"));
    hints.insert(QStringLiteral("category"), message ? QStringLiteral("im.received") : QStringLiteral("im"));
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, QStringLiteral("Notify"));
    // The second argument is the id to replace: 0 asks for a new notice, while a held id such as 7
    // makes the service reuse that one. Actions come as key and label pairs, and a timeout of -1
    // leaves the duration to the service.
    call << DISPLAY_NAME << (message ? m_message_id : m_hint_id) << icon_address(icon) << summary.left(200)
         << escaped_body(body)
         << QStringList{DEFAULT_ACTION, message ? QStringLiteral("打开聊天") : QStringLiteral("显示桌宠")}
         << hints << qint32(timeout_ms);
    if (message)
        m_message_pending = true;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, CALL_TIMEOUT_MS), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, message](QDBusPendingCallWatcher *done) {
                done->deleteLater();
                const QDBusPendingReply<uint> reply = *done;
                // Cleared before the error check, so a failed call does not leave later
                // withdrawals waiting.
                if (message)
                    m_message_pending = false;
                if (reply.isError()) {
                    if (!message)
                        emit hint_unavailable();
                    return;
                }
                (message ? m_message_id : m_hint_id) = reply.value();
                if (message && m_withdraw_when_answered) {
                    m_withdraw_when_answered = false;
                    withdraw_message();
                }
            });
}

void DesktopNotifications::on_action_invoked(uint id, const QString &action) {
    if (id == 0 || action != DEFAULT_ACTION)
        return;
    if (id == m_message_id) {
        // Cleared before emitting, so a handler that sends another notice does not ask to replace
        // the clicked one.
        m_message_id = 0;
        emit message_opened();
    } else if (id == m_hint_id) {
        m_hint_id = 0;
        emit hint_opened();
    }
}

void DesktopNotifications::on_notification_closed(uint id, uint) {
    if (id != 0 && id == m_message_id)
        m_message_id = 0;
    if (id != 0 && id == m_hint_id)
        m_hint_id = 0;
}

} // namespace lintor
