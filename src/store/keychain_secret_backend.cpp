#include "store/keychain_secret_backend.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace lintor {

namespace {

// Starts `job` and waits for it; false when it could not finish, so that an unfinished job's
// default "no error" is never taken for success. Jobs report through a queued start, but the
// flag also covers one that finishes before the loop runs. A keyring that never answers (a
// locked one whose unlock prompt nobody sees) counts as refusing after a while, so start-up
// falls back to the file instead of hanging.
constexpr int KEYRING_PATIENCE_MS = 20000;

bool run_job(QKeychain::Job &job) {
    if (!QCoreApplication::instance())
        return false;
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.start();
    QTimer::singleShot(KEYRING_PATIENCE_MS, &loop, &QEventLoop::quit);
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished;
}

} // namespace

KeychainSecretBackend::KeychainSecretBackend(const QString &service) : m_service(service) {}

SecretBackend::ReadResult KeychainSecretBackend::read(const QString &key) {
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(key);
    if (!run_job(job))
        return {};
    switch (job.error()) {
    case QKeychain::NoError:
        return {true, job.textData()};
    case QKeychain::EntryNotFound:
        return {true, std::nullopt};
    default:
        return {};
    }
}

bool KeychainSecretBackend::write(const QString &key, const QString &value) {
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(key);
    job.setTextData(value);
    return run_job(job) && job.error() == QKeychain::NoError;
}

bool KeychainSecretBackend::remove(const QString &key) {
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(key);
    return run_job(job) && (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound);
}

} // namespace lintor
