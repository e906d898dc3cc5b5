#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>

namespace lintor::test {

// org.freedesktop.portal.Desktop's Screenshot on the session bus, from a connection of its own (so
// its answers really cross the bus). It takes a well-known name, which tests running side by side
// on one bus would fight over: a test that uses it runs on a PrivateSessionBus of its own. Each Screenshot
// call answers with a request path and then emits Response as `answer` says; `calls` counts the calls and
// `last_options` keeps the options of the last one.
//
//     FakePortal portal;                      // after the QGuiApplication, on the private bus
//     portal.answer = {FakePortal::Reply::predicted, 0, {{"uri", "file:///tmp/x.png"}}};
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")

public:
    enum class Reply {
        predicted,       // the path the caller can predict, Response on it
        other_path,      // a path of the portal's choosing, Response on that one
        early_response,  // Response on the predicted path before the call's reply
        wrong_path,      // Response on a path nobody subscribed to
        error,           // a D-Bus error instead of a reply
        wrong_arguments, // Response with (s, s) instead of (u, a{sv})
        silent,          // a reply, then nothing
    };
    struct Answer {
        Reply reply = Reply::predicted;
        uint response = 0;
        QVariantMap results;
    };

    FakePortal();
    ~FakePortal() override;
    bool ok() const { return m_ok; }

    Answer answer;
    int calls = 0;
    QVariantMap last_options;
    QString last_sender;

public slots:
    Q_SCRIPTABLE QDBusObjectPath Screenshot(const QString &parent_window, const QVariantMap &options,
                                            const QDBusMessage &message);

private:
    void emit_response(const QString &path);

    QString m_name;
    QDBusConnection m_bus;
    bool m_ok = false;
};

} // namespace lintor::test
