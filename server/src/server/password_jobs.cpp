/*
 * Runs one password check or hash on a pool thread and brings the result back to the owner's
 * thread. Both public methods make a shared result cell that the work fills and the completion
 * call reads. The completion is posted only after the work has returned, so the cell needs no
 * lock.
 */
#include "server/password_jobs.h"

#include "server/credentials.h"

#include <QThread>

#include <memory>

namespace lintor::server {

PasswordJobs::PasswordJobs(int workers, int capacity, QObject *parent)
    : QObject(parent), m_capacity(qMax(1, capacity)) {
    // With 8 cores this gives min(7, 4) = 4 workers; with one core, 0 is raised to 1.
    if (workers <= 0)
        workers = qBound(1, QThread::idealThreadCount() - 1, 4);
    m_pool.setMaxThreadCount(workers);
}

PasswordJobs::~PasswordJobs() {
    m_pool.clear();
    m_pool.waitForDone();
    // The finished jobs' `done` calls are events posted to this object: they die with it.
}

bool PasswordJobs::check(const QString &password, const QString &stored, std::function<void(bool)> done) {
    auto matches = std::make_shared<bool>(false);
    return start([password, stored, matches] { *matches = Credentials::verify_password(password, stored); },
                 [matches, done = std::move(done)] { done(*matches); });
}

bool PasswordJobs::hash(const QString &password, std::function<void(const QString &)> done) {
    auto hashed = std::make_shared<QString>();
    return start(
        [password, hashed] {
            // A failing generator leaves the hash empty; the caller refuses the registration.
            try {
                *hashed = Credentials::hash_password(password);
            } catch (const std::exception &) {
                hashed->clear();
            }
        },
        [hashed, done = std::move(done)] { done(*hashed); });
}

bool PasswordJobs::start(std::function<void()> work, std::function<void()> done) {
    Q_ASSERT(thread() == QThread::currentThread());
    if (m_pending >= m_capacity)
        return false;
    ++m_pending;
    m_pool.start([this, work = std::move(work), done = std::move(done)] {
        work();
        QMetaObject::invokeMethod(
            this,
            [this, done] {
                // The place is freed before `done` runs, so `done` may start another job even if
                // the capacity was just used up.
                --m_pending;
                done();
            },
            Qt::QueuedConnection);
    });
    return true;
}

} // namespace lintor::server
