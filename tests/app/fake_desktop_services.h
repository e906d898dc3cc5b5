#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <memory>

namespace lintor::test {

// Stand-ins for the desktop's D-Bus services on the test's private session bus. Each answers on a
// thread of its own: Qt asks the tray watcher synchronously from the GUI thread while it makes the
// tray icon, and a service living on the blocked thread could not answer. Each also ends on its
// own thread: hold them in a FakeServicePtr.

// A StatusNotifierWatcher with a host registered, as a panel with a StatusNotifier tray offers.
class FakeStatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ host_registered)
    Q_PROPERTY(int ProtocolVersion READ protocol_version)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    FakeStatusNotifierWatcher();
    ~FakeStatusNotifierWatcher() override;
    QThread *service_thread() const { return m_thread; }
    // Takes the well-known name on a connection of its own; false when that fails.
    bool start();

    bool host_registered() const { return true; }
    int protocol_version() const { return 0; }
    QStringList items() const;

    // Calls a method of the item's org.kde.StatusNotifierItem interface without waiting.
    void call_item(const QString &item_service, const QString &method, const QVariantList &arguments = {});
    // A property of the item, as a host reads it. Spins the caller's event loop until the item
    // (served by the GUI thread) answers; an invalid value when it does not within 5 s.
    QVariant item_property(const QString &item_service, const QString &name);
    // The item's icon as a host would draw it: the largest pixmap it sent.
    QImage item_icon(const QString &item_service);
    // The title of the item's tooltip.
    QString item_tooltip(const QString &item_service);

public slots:
    void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message);
    void RegisterStatusNotifierHost(const QString &service);

signals:
    void StatusNotifierItemRegistered(const QString &service);

private:
    QThread *m_thread;
    QDBusConnection m_bus;
    bool m_registered = false;
    mutable QMutex m_mutex;
    QStringList m_items;
};

// An org.freedesktop.Notifications server that records every notice it is asked to show. It is
// the only notification service on the test's own bus (PrivateSessionBus), so what it records is
// what the copies under test sent.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice {
        uint id = 0;
        QString app_name;
        uint replaces_id = 0;
        QString app_icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expire_timeout = 0;
    };

    FakeNotificationServer();
    ~FakeNotificationServer() override;
    QThread *service_thread() const { return m_thread; }
    bool start();
    // Gives the name up again: the desktop has no notification service from now on.
    void stop();

    QList<Notice> notices() const;
    QList<uint> closed() const;
    // As if the user clicked the notice: emits ActionInvoked(id, action) on the bus.
    void invoke(uint id, const QString &action = QStringLiteral("default"));
    // Draws a notice the way a notification bubble would show it.
    static QImage render(const Notice &notice);

public slots:
    uint Notify(const QString &app_name, uint replaces_id, const QString &app_icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints,
                int expire_timeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities();
    QString GetServerInformation(QString &vendor, QString &version, QString &spec_version);

signals:
    void ActionInvoked(uint id, const QString &action_key);
    void NotificationClosed(uint id, uint reason);

private:
    QThread *m_thread;
    QDBusConnection m_bus;
    mutable QMutex m_mutex;
    QList<Notice> m_notices;
    QList<uint> m_closed;
    uint m_next_id = 1;
    bool m_registered = false;
};

// Deletes a fake service on its own thread, then ends that thread.
struct FakeServiceDeleter {
    template <typename Service> void operator()(Service *service) const {
        QThread *thread = service->service_thread();
        QMetaObject::invokeMethod(
            service, [service] { delete service; }, Qt::BlockingQueuedConnection);
        thread->quit();
        thread->wait();
        delete thread;
    }
};
template <typename Service> using FakeServicePtr = std::unique_ptr<Service, FakeServiceDeleter>;

} // namespace lintor::test
