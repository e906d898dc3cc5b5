/*
 * Passes writes to the store at once while it accepts them, and keeps them in order for later once
 * it reports a passing failure such as a busy database. `submit` starts the backlog and its two
 * timers, and `retry` works it off from the front with growing pauses. Both classify a write
 * through `attempt`, so one that fails for good is reported and cannot block those behind it.
 * Callbacks may submit again from within either path.
 */
#include "store/store_write_queue.h"

#include "store/local_store.h"
#include "store/store_error.h"

#include <sqlite3.h>

#include <QLoggingCategory>
#include <QThread>

#include <algorithm>

namespace lintor {
namespace {

Q_LOGGING_CATEGORY(lcStoreWrites, "lintor.store")

// Writes made in one turn of the event loop when a backlog is written out, so that a long
// backlog does not hold the thread in one piece.
constexpr int WRITES_PER_TURN = 200;

} // namespace

StoreWriteQueue::StoreWriteQueue(LocalStore &store, StoreWriteTiming timing, QObject *parent)
    : QObject(parent), m_store(store), m_timing(timing), m_next_retry(timing.first_retry) {
    m_retry_timer.setSingleShot(true);
    connect(&m_retry_timer, &QTimer::timeout, this, &StoreWriteQueue::retry);
    m_stall_timer.setSingleShot(true);
    m_stall_timer.setInterval(m_timing.stall_notice);
    connect(&m_stall_timer, &QTimer::timeout, this, [this] {
        // `m_stalled` limits the signal to one per backlog; `retry` clears it when the queue has
        // emptied.
        if (!idle() && !m_stalled) {
            m_stalled = true;
            emit stalled();
        }
    });
}

StoreWriteQueue::~StoreWriteQueue() {
    // Gives the kept writes one last try in order, without calling their `done`. Stopping at the
    // first busy result avoids waiting for the lock once per remaining entry.
    for (const Entry &entry : m_kept) {
        if (attempt(entry.write) == Attempt::Busy) {
            qCWarning(lcStoreWrites) << "Quitting with" << m_kept.size()
                                     << "message writes the busy database did not take";
            break;
        }
    }
}

bool StoreWriteQueue::is_transient(const StoreError &error) {
    // The low byte is the primary result code: SQLITE_BUSY_SNAPSHOT, 517, becomes 5, SQLITE_BUSY.
    // An error without a SQLite code has 0 and counts as permanent.
    switch (error.code() & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_READONLY:
    case SQLITE_INTERRUPT:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
        return true;
    default:
        return false;
    }
}

StoreWriteQueue::Outcome StoreWriteQueue::submit(Write write, Done done) {
    Q_ASSERT(thread() == QThread::currentThread());
    // With a backlog, a new write must queue even if the database is free again, or it would
    // overtake older ones. At capacity the new write is dropped and the kept ones stay.
    if (!m_kept.empty()) {
        if (kept() >= m_timing.capacity) {
            finish(done, Result::Dropped);
            return Outcome::Dropped;
        }
        m_kept.push_back({std::move(write), std::move(done)});
        return Outcome::Kept;
    }
    switch (attempt(write)) {
    case Attempt::Written:
        // Here `done` runs before `submit` returns; for a kept write it runs later, from `retry`.
        finish(done, Result::Written);
        return Outcome::Written;
    case Attempt::Refused:
        finish(done, Result::Refused);
        return Outcome::Refused;
    case Attempt::Busy:
        break;
    }
    m_kept.push_back({std::move(write), std::move(done)});
    m_next_retry = m_timing.first_retry;
    m_retry_timer.start(m_next_retry);
    // Started with the backlog and not by later retries, so it measures how long the backlog has
    // lasted.
    m_stall_timer.start();
    return Outcome::Kept;
}

StoreWriteQueue::Attempt StoreWriteQueue::attempt(const Write &write) {
    try {
        // Holds the store's mutex for the whole write, and shortens the wait for another
        // connection's lock to `lock_wait`.
        m_store.with_lock_wait(m_timing.lock_wait, [&] { write(m_store); });
        return Attempt::Written;
    } catch (const StoreError &error) {
        if (is_transient(error))
            return Attempt::Busy;
        qCWarning(lcStoreWrites) << "A message write was given up:" << error.message();
    } catch (const std::exception &error) {
        qCWarning(lcStoreWrites) << "A message write was given up:" << error.what();
    }
    return Attempt::Refused;
}

void StoreWriteQueue::retry() {
    for (int made = 0; !m_kept.empty(); ++made) {
        // Yields to the event loop between portions: 450 kept writes take turns of 200, 200 and
        // 50.
        if (made == WRITES_PER_TURN) {
            m_retry_timer.start(0);
            return;
        }
        const Attempt result = attempt(m_kept.front().write);
        if (result == Attempt::Busy) {
            // The entry stays in front, preserving the order. With a first retry of 1 s and a cap
            // of 5 s, the pauses would be 1, 2, 4, 5 and 5 s.
            m_next_retry = std::min(m_next_retry * 2, m_timing.retry_cap);
            m_retry_timer.start(m_next_retry);
            return;
        }
        // Taken out before `done` runs, since `done` may call `submit`, which decides by whether
        // the queue is empty.
        const Entry entry = std::move(m_kept.front());
        m_kept.pop_front();
        finish(entry.done, result == Attempt::Written ? Result::Written : Result::Refused);
        // A write submitted by `done` that found the database busy has scheduled the next try.
        if (m_retry_timer.isActive())
            return;
    }
    m_stall_timer.stop();
    m_next_retry = m_timing.first_retry;
    m_stalled = false;
    // Also emitted when the last entries were refused, and whether or not `stalled` came before.
    emit drained();
}

void StoreWriteQueue::finish(const Done &done, Result result) {
    if (done)
        done(result);
}

} // namespace lintor
