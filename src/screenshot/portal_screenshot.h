#pragma once

#include "screenshot/desktop_capture.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>

class QDBusMessage;
class QDBusPendingCallWatcher;

namespace lintor {

// A picture of the whole desktop from the desktop portal (org.freedesktop.portal.Screenshot), for
// a Wayland session, where an X11 root grab holds only the XWayland windows. Everything is
// asynchronous: the request's Response is subscribed at the path the portal will use (our unique
// name and a fresh random token) before the call goes out, and at the path the call returns if it
// differs; the PNG is read and decoded on a thread of its own. The token is the guard: only the
// portal that was called knows it, and a Response on any other path is never heard.
//
// One request at a time; `answer` is called exactly once on the GUI thread: with the desktop, with
// a null one and no text when the user cancelled (response 1), or with the Chinese notice for a
// refusal (response 2), a D-Bus error, an answer that cannot be read, or a portal that stays
// silent for `patience` (it may be showing a permission dialog, hence the long default).
//
//     PortalScreenshot portal(QDBusConnection::sessionBus());
//     portal.capture(popups, [](const CaptureResult &result) { ... });
class PortalScreenshot : public QObject {
    Q_OBJECT

public:
    explicit PortalScreenshot(QDBusConnection bus,
                              std::chrono::milliseconds patience = std::chrono::minutes(2),
                              QObject *parent = nullptr);
    // Waits for a decode under way.
    ~PortalScreenshot() override;

    // A second capture while one is pending is answered at once with nothing.
    void capture(const QList<PopupLayer> &popups, std::function<void(const CaptureResult &)> answer);
    bool pending() const { return bool(m_answer); }

private slots:
    void on_response(const QDBusMessage &message);

private:
    void on_reply(QDBusPendingCallWatcher *watcher, quint64 request);
    void subscribe(const QString &path);
    void decode(const QString &path);
    void finish(const CaptureResult &result);

    QDBusConnection m_bus;
    QTimer m_patience;
    std::function<void(const CaptureResult &)> m_answer;
    QList<PopupLayer> m_popups;
    QStringList m_paths;
    quint64 m_request = 0;
    bool m_decoding = false;
};

} // namespace lintor
