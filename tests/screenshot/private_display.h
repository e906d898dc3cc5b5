#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <memory>

namespace lintor::test {

// An X server of the test's own (Xvfb on a free display number), optionally with openbox as its
// window manager, so that grabs, fake key presses and managed windows never meet the other tests
// sharing the machine's display. `ok()` is false (and `why()` says why) when Xvfb cannot run here.
class PrivateDisplay {
public:
    struct Options {
        QString screen = QStringLiteral("1280x800x24");
        bool window_manager = false;
    };
    PrivateDisplay() : PrivateDisplay(Options{}) {}
    explicit PrivateDisplay(const Options &options);
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay &) = delete;
    PrivateDisplay &operator=(const PrivateDisplay &) = delete;

    bool ok() const { return !m_name.isEmpty(); }
    QString why() const { return m_why; }
    // ":N", for xcb_connect and DISPLAY.
    QByteArray name() const { return m_name; }

private:
    bool wait_for_window_manager();

    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_window_manager;
    QByteArray m_name;
    QString m_why;
    // The connection that watched the window manager start (an xcb_connection_t).
    void *m_keeper = nullptr;
};

} // namespace lintor::test
