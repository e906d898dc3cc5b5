#include "store/keychain_secret_backend.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QTimer>

namespace lintor {

namespace {

// Starts `job`, which deletes itself once it has finished; `finish` sees it first, unless
// `context` is gone by then. Without an application object no job could ever report, so the
// keyring counts as refusing (answered on the next turn, as the contract asks).
template <typename Finish>
void start_job(QKeychain::Job *job, QObject *context, Finish finish, std::function<void()> refuse) {
    if (!QCoreApplication::instance()) {
        delete job;
        QTimer::singleShot(0, context, std::move(refuse));
        return;
    }
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, context, std::move(finish));
    job->start();
}

} // namespace

KeychainSecretBackend::KeychainSecretBackend(const QString &service) : m_service(service) {}

void KeychainSecretBackend::read(const QString &key, QObject *context, ReadDone done) {
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    start_job(
        job, context,
        [done](QKeychain::Job *finished) {
            switch (finished->error()) {
            case QKeychain::NoError:
                done({true, static_cast<QKeychain::ReadPasswordJob *>(finished)->textData()});
                break;
            case QKeychain::EntryNotFound:
                done({true, std::nullopt});
                break;
            default:
                done({});
            }
        },
        [done] { done({}); });
}

void KeychainSecretBackend::write(const QString &key, const QString &value, QObject *context,
                                  WriteDone done) {
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    start_job(
        job, context, [done](QKeychain::Job *finished) { done(finished->error() == QKeychain::NoError); },
        [done] { done(false); });
}

void KeychainSecretBackend::remove(const QString &key, QObject *context, WriteDone done) {
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    start_job(
        job, context,
        [done](QKeychain::Job *finished) {
            done(finished->error() == QKeychain::NoError || finished->error() == QKeychain::EntryNotFound);
        },
        [done] { done(false); });
}

} // namespace lintor
