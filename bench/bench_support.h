#pragma once

// What the benchmark programs share: driving the event loop without polling, and reading the
// process's own CPU time and memory.

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace lintor::bench {

// Runs the event loop until `done()` holds, checking each time this thread runs out of work and is
// about to sleep (or only at the time limit). Nothing polls, so the figures are not inflated by the
// bench itself, and no check can slip in between a signal and the slots that act on it.
inline void run_until(const std::function<bool()> &done, int timeout_ms) {
    QEventLoop loop;
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    const QMetaObject::Connection idle = QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
            if (done())
                loop.quit();
        });
    if (!done())
        loop.exec();
    QObject::disconnect(idle);
}

inline void run_for(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// User and system CPU time of this process so far.
inline double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A field of /proc/self/status in KiB ("VmRSS", "RssAnon", "RssFile"); -1 when it cannot be read.
inline long status_kib(const char *field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Resident memory in KiB, as the kernel reports it; -1 when it cannot be read.
inline long resident_kib() {
    return status_kib("VmRSS");
}

// The anonymous part of it: the process's own heap and stacks, without mapped files (libraries,
// fonts) that the kernel can drop and share.
inline long anonymous_kib() {
    return status_kib("RssAnon");
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace lintor::bench
