#include "private_display.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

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
        m_window_manager->start(openbox, {QStringLiteral("--sm-disable")});
        if (!wait_for_window_manager()) {
            m_why = QStringLiteral("openbox did not take the display");
            m_name.clear();
        }
    }
}

PrivateDisplay::~PrivateDisplay() {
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

// A window manager announces itself with _NET_SUPPORTING_WM_CHECK on the root window.
bool PrivateDisplay::wait_for_window_manager() {
    xcb_connection_t *connection = xcb_connect(m_name.constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const char *name = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    bool ready = false;
    QDeadlineTimer deadline(15000);
    while (atom && !ready && !deadline.hasExpired() && m_window_manager->state() != QProcess::NotRunning) {
        xcb_get_property_reply_t *property = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        ready = property && xcb_get_property_value_length(property) == 4;
        std::free(property);
        if (!ready)
            QThread::msleep(50);
    }
    std::free(atom);
    xcb_disconnect(connection);
    return ready;
}

} // namespace lintor::test
