#pragma once

#include "store/store_error.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>

namespace lintor {

class LocalStore;

// Time limits and size of a StoreWriteQueue. Tests shorten them; the program uses the defaults.
struct StoreWriteTiming {
    std::chrono::milliseconds lock_wait{50};      // longest wait of one attempt for another's lock
    std::chrono::milliseconds first_retry{100};   // doubled after each busy attempt
    std::chrono::milliseconds retry_cap{5000};    // longest pause between attempts
    std::chrono::milliseconds stall_notice{5000}; // writes kept this long count as stalled
    qsizetype capacity = 5000;                    // writes kept at most; later ones are dropped
};

// The writes of the message traffic, which must neither be lost nor hold the GUI thread while
// another process keeps client.db locked. A write runs at once, waiting at most `lock_wait` for
// the lock. One that finds the database busy, locked, full or unwritable is kept, and every
// write submitted after it waits behind it, so they reach the file in the order they were
// made; a single-shot timer tries again, backing off while the database stays busy, and is
// idle whenever nothing is kept. A write the database refuses for good (a constraint, a value
// too big) is given up. Bound to the thread that made it; everything runs on that thread.
//
// Each write's `done` runs exactly once, outside the store's lock: with Written, with Refused,
// or with Dropped when `capacity` writes were already waiting. Writes still kept when the queue
// is destroyed get one last brief attempt, and their `done` never runs.
class StoreWriteQueue : public QObject {
    Q_OBJECT
public:
    enum class Result { Written, Refused, Dropped };
    // What became of a write by the time submit() returns.
    enum class Outcome { Written, Refused, Kept, Dropped };
    // Calls of the store; throws StoreError.
    using Write = std::function<void(LocalStore &)>;
    using Done = std::function<void(Result)>;

    explicit StoreWriteQueue(LocalStore &store, StoreWriteTiming timing = {}, QObject *parent = nullptr);
    ~StoreWriteQueue() override;

    Outcome submit(Write write, Done done = {});
    // True when no write is kept.
    bool idle() const { return m_kept.empty(); }
    qsizetype kept() const { return qsizetype(m_kept.size()); }

    // Whether a failure may pass: the database was busy, locked, full or could not be written,
    // rather than refusing this write itself.
    static bool is_transient(const StoreError &error);

signals:
    // Writes have been kept for `stall_notice`; once until everything kept is written.
    void stalled();
    // The last kept write is written (or given up): the queue is idle again.
    void drained();

private:
    struct Entry {
        Write write;
        Done done;
    };
    enum class Attempt { Written, Busy, Refused };

    Attempt attempt(const Write &write);
    void retry();
    void finish(const Done &done, Result result);

    LocalStore &m_store;
    const StoreWriteTiming m_timing;
    std::deque<Entry> m_kept;
    QTimer m_retry_timer;
    QTimer m_stall_timer;
    std::chrono::milliseconds m_next_retry;
    bool m_stalled = false;
};

} // namespace lintor
