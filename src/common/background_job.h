#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace lintor {

// Runs a blocking `job` (a REST call, a keyring or disk wait) on a short-lived thread of its own
// and hands its result to `on_done` on `context`'s thread, usually the GUI thread. A result whose
// context has gone is dropped. The job must not throw: it catches at its top and returns a failure
// as part of its result.
//
// The thread is a child of `owner`, which must outlive it: an owner that may go while jobs run
// calls wait_for_background_jobs() in its destructor. Shutdown waits for a job through the
// returned thread's `finished` signal.
//
//     run_in_background(this, this, [api, token] { return api->me(token); },
//                       [this](Json user) { show(user); });
template <typename Job, typename Done>
QThread *run_in_background(QObject *owner, QObject *context, Job job, Done on_done) {
    using Result = std::invoke_result_t<Job>;
    auto result = std::make_shared<std::optional<Result>>();
    QThread *thread = QThread::create([job = std::move(job), result]() mutable { result->emplace(job()); });
    thread->setParent(owner);
    QObject::connect(thread, &QThread::finished, context, [result, on_done = std::move(on_done)]() mutable {
        if (*result)
            on_done(std::move(**result));
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return thread;
}

// Blocks until every job `owner` started has ended; for destructors only, where nothing is left
// to keep the GUI responsive for.
inline void wait_for_background_jobs(QObject *owner) {
    for (QThread *thread : owner->findChildren<QThread *>(Qt::FindDirectChildrenOnly))
        thread->wait();
}

} // namespace lintor
