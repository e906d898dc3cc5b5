#include "private_session_bus.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lintor::test {
namespace {

constexpr int ADDRESS_WAIT_MS = 10000;

} // namespace

PrivateSessionBus::PrivateSessionBus() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        m_why = QStringLiteral("no pipe for dbus-daemon's address");
        return;
    }
    // Everything the child needs is made before the fork: after it only async-signal-safe calls.
    const QByteArray config = QByteArrayLiteral("--config-file=" LINTOR_SESSION_BUS_CONFIG);
    const QByteArray print = "--print-address=" + QByteArray::number(ends[1]);
    const char *const arguments[] = {"dbus-daemon",      "--nofork",        "--nopidfile",
                                     config.constData(), print.constData(), nullptr};
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        m_why = QStringLiteral("could not fork for dbus-daemon");
        return;
    }
    if (child == 0) {
        // The daemon goes with the test, however the test ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(1);
        ::fcntl(ends[1], F_SETFD, 0);
        ::execvp(arguments[0], const_cast<char *const *>(arguments));
        ::_exit(127);
    }
    m_daemon = child;
    ::close(ends[1]);

    // One line: the address, written once the bus accepts connections. End of file first means
    // the daemon is missing or refused its configuration.
    QByteArray line;
    pollfd wait{ends[0], POLLIN, 0};
    while (!line.contains('\n') && ::poll(&wait, 1, ADDRESS_WAIT_MS) > 0) {
        char buffer[256];
        const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        line.append(buffer, got);
    }
    ::close(ends[0]);
    m_address = line.trimmed();
    if (m_address.isEmpty()) {
        m_why = QStringLiteral("dbus-daemon did not start a session bus (is it installed?)");
        return;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address);
    qunsetenv("DBUS_STARTER_ADDRESS");
    qunsetenv("DBUS_STARTER_BUS_TYPE");
}

PrivateSessionBus::~PrivateSessionBus() {
    if (m_daemon <= 0)
        return;
    ::kill(m_daemon, SIGTERM);
    int status = 0;
    while (::waitpid(m_daemon, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace lintor::test
