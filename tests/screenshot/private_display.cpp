#include "private_display.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/prctl.h>
#include <unistd.h>

namespace lintor::test {

PrivateDisplay::PrivateDisplay(const Options &options) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        m_why = QStringLiteral("Xvfb is not installed");
        return;
    }
    m_server = std::make_unique<QProcess>();
    m_server->setProcessChannelMode(QProcess::SeparateChannels);
    m_server->setStandardErrorFile(QProcess::nullDevice());
    // -displayfd picks a free display number and writes it once the server accepts connections.
    // Ends with the test, also when the test dies: a server left behind would hold its display.
    m_server->setChildProcessModifier([] {
        setsid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    m_server->start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                           QStringLiteral("0"), options.screen, QStringLiteral("-nolisten"),
                           QStringLiteral("tcp")});
    QByteArray number;
    QDeadlineTimer deadline(15000);
    while (!number.contains('\n') && !deadline.hasExpired() && m_server->state() != QProcess::NotRunning) {
        m_server->waitForReadyRead(200);
        number += m_server->readAllStandardOutput();
    }
    number = number.trimmed();
    if (number.isEmpty()) {
        m_why = QStringLiteral("Xvfb did not start");
        return;
    }
    m_name = ":" + number;

    if (options.window_manager) {
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty()) {
            m_why = QStringLiteral("openbox is not installed");
            m_name.clear();
            return;
        }
        m_window_manager = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_name));
        m_window_manager->setProcessEnvironment(environment);
        m_window_manager->setStandardOutputFile(QProcess::nullDevice());
        m_window_manager->setStandardErrorFile(QProcess::nullDevice());
        // A session of its own: openbox touches the terminal, which stops a process in a
        // background group of it (as under `timeout`).
        m_window_manager->setChildProcessModifier([] {
            setsid();
            prctl(PR_SET_PDEATHSIG, SIGTERM);
        });
        m_window_manager->start(openbox, {QStringLiteral("--sm-disable")});
        if (!wait_for_window_manager()) {
            m_why = QStringLiteral("openbox did not take the display");
            m_name.clear();
        }
    }
}

PrivateDisplay::~PrivateDisplay() {
    if (m_keeper)
        xcb_disconnect(static_cast<xcb_connection_t *>(m_keeper));
    for (QProcess *process : {m_window_manager.get(), m_server.get()}) {
        if (!process || process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
}

// Ready once it manages a window: openbox announces itself (_NET_SUPPORTING_WM_CHECK) before it
// has finished starting, and map requests that come in between go unanswered. A mapped window
// that is not yet managed is asked to map again.
bool PrivateDisplay::wait_for_window_manager() {
    xcb_connection_t *connection = xcb_connect(m_name.constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const char *name = "_NET_CLIENT_LIST";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_window_t probe = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    bool ready = false;
    QDeadlineTimer deadline(15000);
    while (atom && !ready && !deadline.hasExpired() && m_window_manager->state() != QProcess::NotRunning) {
        xcb_map_window(connection, probe);
        QThread::msleep(100);
        xcb_get_property_reply_t *property = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, screen->root, atom->atom, XCB_ATOM_WINDOW, 0, 1024),
            nullptr);
        if (property && property->format == 32) {
            const auto *windows = static_cast<const xcb_window_t *>(xcb_get_property_value(property));
            const int count = xcb_get_property_value_length(property) / 4;
            ready = std::find(windows, windows + count, probe) != windows + count;
        }
        std::free(property);
    }
    // Gone from the list before the test's own windows come: the server hands the next client the
    // same window ids, and openbox still busy with a destroyed window would take the new one for it.
    xcb_destroy_window(connection, probe);
    bool listed = ready;
    while (atom && listed && !deadline.hasExpired()) {
        xcb_get_property_reply_t *property = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, screen->root, atom->atom, XCB_ATOM_WINDOW, 0, 1024),
            nullptr);
        listed = false;
        if (property && property->format == 32) {
            const auto *windows = static_cast<const xcb_window_t *>(xcb_get_property_value(property));
            const int count = xcb_get_property_value_length(property) / 4;
            listed = std::find(windows, windows + count, probe) != windows + count;
        }
        std::free(property);
        if (listed)
            QThread::msleep(20);
    }
    std::free(atom);
    // Kept open, so that its ids are not handed to the next client at all.
    m_keeper = connection;
    return ready;
}

} // namespace lintor::test
