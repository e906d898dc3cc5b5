/*
 * Catches macOS quit requests and opened activation links before Qt's default handling.
 */
#include "app/desktop_application.h"

#include "app/activation_link.h"

#include <QFileOpenEvent>

namespace lintor {

DesktopApplication::DesktopApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool DesktopApplication::event(QEvent *event) {
#ifdef Q_OS_MACOS
    // With kezuQuitting set, or nobody listening, Quit passes on to Qt and the program can still
    // end.
    if (event->type() == QEvent::Quit && !property("kezuQuitting").toBool() &&
        isSignalConnected(QMetaMethod::fromSignal(&DesktopApplication::quit_requested))) {
        emit quit_requested();
        return true;
    }
#endif
    if (event->type() == QEvent::FileOpen) {
        const QString link = static_cast<QFileOpenEvent *>(event)->url().toString().trimmed();
        if (is_activation_link(link)) {
            // Stored before the signal, so links that come before a listener is connected aren't
            // lost.
            m_pending_activations.append(link);
            emit activation_received(link);
            return true;
        }
    }
    return QApplication::event(event);
}

} // namespace lintor
