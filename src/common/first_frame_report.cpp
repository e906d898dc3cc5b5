/*
 * Filters a window's events until its first paint, then queues one timestamp line for stderr and
 * deletes itself.
 */
#include "common/first_frame_report.h"

#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace lintor {

FirstFrameReport::FirstFrameReport(QObject *window) : QObject(window) {
    window->installEventFilter(this);
}

void FirstFrameReport::watch(QObject *window) {
    // The window becomes the parent, so a report whose window never paints is freed with it.
    if (window && qEnvironmentVariableIsSet("LINTOR_REPORT_FIRST_FRAME"))
        new FirstFrameReport(window);
}

bool FirstFrameReport::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Paint) {
        // Later paints must not queue a second line.
        watched->removeEventFilter(this);
        // The paint has not happened yet: the line goes out once it has and was flushed.
        QTimer::singleShot(0, this, [this] {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::fprintf(stderr, "lintor-first-frame %lld\n",
                         static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            std::fflush(stderr);
            deleteLater();
        });
    }
    // The paint event goes on to the window.
    return false;
}

} // namespace lintor
