#include "app/termination_signals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace lintor {
namespace {

#ifdef Q_OS_UNIX
constexpr int WATCHED[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the handler, read by the GUI thread; -1 while no instance listens.
int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_received = 0;

void on_signal(int number) {
    if (g_received) {
        // Asked again: the sender will not wait for the orderly quit.
        std::signal(number, SIG_DFL);
        raise(number);
        return;
    }
    g_received = number;
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
    errno = saved;
}
#endif

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent) {
#ifdef Q_OS_UNIX
    if (g_pipe[0] >= 0 || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    g_received = 0;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::on_readable);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_active = true;
    for (const int number : WATCHED)
        m_active = sigaction(number, &action, nullptr) == 0 && m_active;
#endif
}

TerminationSignals::~TerminationSignals() {
#ifdef Q_OS_UNIX
    if (g_pipe[0] < 0)
        return;
    for (const int number : WATCHED)
        std::signal(number, SIG_DFL);
    m_notifier.reset();
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
#endif
}

void TerminationSignals::on_readable() {
#ifdef Q_OS_UNIX
    unsigned char byte = 0;
    while (read(g_pipe[0], &byte, 1) == 1) {
    }
    m_notifier->setEnabled(false);
    emit requested(int(g_received));
#endif
}

} // namespace lintor
