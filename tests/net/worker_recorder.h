#pragma once

#include "common/json.h"
#include "common/realtime_event.h"
#include "net/realtime_worker.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QStringList>

namespace lintor::test {

// Collects a worker's signals on the test's thread, as the controller would receive them, and
// the worker-thread time of every connection error (for the back-off schedule).
class WorkerRecorder : public QObject {
    Q_OBJECT
public:
    explicit WorkerRecorder(RealtimeWorker &worker) {
        m_clock.start();
        connect(&worker, &RealtimeWorker::event_received, this,
                [this](const RealtimeEvent &event) { events << event; });
        connect(&worker, &RealtimeWorker::connection_changed, this, [this](bool up) { changes << up; });
        connect(&worker, &RealtimeWorker::connection_error, this, [this](const ConnectionFailure &failure) {
            failures << failure;
            errors << failure.detail;
        });
        connect(
            &worker, &RealtimeWorker::connection_error, &worker,
            [this](const ConnectionFailure &) {
                QMutexLocker lock(&m_mutex);
                m_error_times << m_clock.elapsed();
            },
            Qt::DirectConnection);
    }

    QList<qint64> error_times() const {
        QMutexLocker lock(&m_mutex);
        return m_error_times;
    }

    QList<RealtimeEvent> events;
    QList<bool> changes;
    QList<ConnectionFailure> failures;
    QStringList errors; // each failure's detail

private:
    QElapsedTimer m_clock;
    mutable QMutex m_mutex;
    QList<qint64> m_error_times;
};

} // namespace lintor::test
