#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace lintor::test {

// A D-Bus session bus of the test's own: a dbus-daemon on session_bus.conf, which names no service
// folders, so nothing on it is activated and only what the test starts answers (a notification
// daemon installed on the machine cannot take the name a test means to leave free). Made before
// the QApplication, which reads DBUS_SESSION_BUS_ADDRESS once; the daemon ends with the test, also
// when the test dies.
//
//     int main(int argc, char **argv) {
//         lintor::test::PrivateSessionBus bus;   // sets DBUS_SESSION_BUS_ADDRESS
//         QApplication app(argc, argv);
//         ...
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    bool ok() const { return !m_address.isEmpty(); }
    // What went wrong when !ok().
    QString why() const { return m_why; }
    QByteArray address() const { return m_address; }

private:
    pid_t m_daemon = -1;
    QByteArray m_address;
    QString m_why;
};

} // namespace lintor::test
