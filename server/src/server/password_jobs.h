#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>

namespace lintor::server {

// Hashes and checks passwords on worker threads, so that scrypt (tens of milliseconds and 16 MiB
// each) never runs on the server's thread, which also carries every couple's realtime traffic.
//
// At most `capacity` jobs wait or run at once; a job beyond that is refused at once (false) and
// nothing of it runs, so a flood of logins costs the server a fixed amount of work and memory,
// and the caller answers "busy" instead of queueing without end. `done` runs on the thread that
// owns this object, exactly once for every accepted job, unless this object is destroyed first:
// the destructor drops waiting jobs, waits for running ones and calls no `done` after it began.
class PasswordJobs : public QObject {
    Q_OBJECT
public:
    // `workers` 0: one fewer than the machine's cores (at least one, at most four), so that a
    // flood leaves a core to the server's thread.
    explicit PasswordJobs(int workers = 0, int capacity = 16, QObject *parent = nullptr);
    ~PasswordJobs() override;

    bool check(const QString &password, const QString &stored, std::function<void(bool matches)> done);
    bool hash(const QString &password, std::function<void(const QString &hash)> done);

private:
    bool start(std::function<void()> work, std::function<void()> done);

    QThreadPool m_pool;
    int m_capacity;
    int m_pending = 0; // accepted jobs whose `done` has not run; owner's thread only
};

} // namespace lintor::server
