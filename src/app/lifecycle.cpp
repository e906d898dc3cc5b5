#include "app/lifecycle.h"

#include "common/background_job.h"
#include "common/private_folder.h"
#include "reactions/keyring_cache_key.h"
#include "reactions/reaction_cache.h"
#include "store/credential_store.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>

namespace lintor {
namespace {

Q_LOGGING_CATEGORY(lcLifecycle, "lintor.app")

} // namespace

Lifecycle::Lifecycle(QApplication *app, QObject *parent) : QObject(parent), m_app(app) {
    // The program ends only through quit(). Qt also ends the event loop when the last
    // QEventLoopLocker goes, whatever quitOnLastWindowClosed says; desktop components loaded into
    // the process (a keyring prompt's job ending) hold such lockers.
    app->setQuitOnLastWindowClosed(false);
    QCoreApplication::setQuitLockEnabled(false);
}

Lifecycle::~Lifecycle() {
    wait_for_background_jobs(this);
}

void Lifecycle::migrate_reaction_cache(SecretBackend &keyring) {
    const QString cache_root = default_reaction_cache_dir();
    const auto migrate = [this, cache_root] {
        if (m_quitting)
            return;
        run_in_background(
            this, this,
            [cache_root] {
                try {
                    migrate_cache(cache_root);
                } catch (const std::exception &) {
                    qCWarning(lcLifecycle) << "Legacy meme cache migration failed";
                }
                return true;
            },
            [](bool) {});
    };
    if (KeyringCacheKey::used_on_this_system()) {
        // The migration encrypts, so it waits for the key; nothing else does.
        auto *cache_key = new KeyringCacheKey(keyring, cache_root, this);
        connect(cache_key, &KeyringCacheKey::ready, this, migrate);
        cache_key->start();
    } else {
        migrate();
    }
}

void Lifecycle::restrict_data_folder(const QString &data_dir) {
    run_in_background(
        this, this, [data_dir] { return restrict_folder_contents(data_dir); }, [](int) {});
}

void Lifecycle::quit() {
    _shutdown([this] { m_app->quit(); });
}

void Lifecycle::shutdown(std::function<void()> on_ready) {
    _shutdown(std::move(on_ready));
}

void Lifecycle::_shutdown(std::function<void()> on_ready) {
    if (m_quitting || m_asking_veto)
        return;
    if (!m_veto) {
        begin_shutdown(std::move(on_ready));
        return;
    }
    m_asking_veto = true;
    m_veto([this, guard = QPointer<Lifecycle>(this), on_ready = std::move(on_ready)](bool may_quit) mutable {
        if (!guard || !m_asking_veto)
            return;
        m_asking_veto = false;
        if (may_quit)
            begin_shutdown(std::move(on_ready));
        else
            emit shutdown_abandoned();
    });
}

void Lifecycle::begin_shutdown(std::function<void()> on_ready) {
    m_app->setProperty("kezuQuitting", true);
    m_quitting = true;
    // Workers end on their own (each REST call within its time-out), a save the keyring has not
    // confirmed within its patience; the event loop keeps running meanwhile so their queued results
    // still arrive.
    m_shutdown_ready = std::move(on_ready);
    for (QThread *thread : findChildren<QThread *>(Qt::FindDirectChildrenOnly))
        keep_running_until_finished(thread);
    emit stopping();
    finish_shutdown_when_idle();
}

// A thread reports isFinished() before it emits `finished`, so one that ends between the look and
// the connection is not missed.
void Lifecycle::keep_running_until_finished(QThread *thread) {
    if (!thread || m_shutdown_waits.contains(thread))
        return;
    m_shutdown_waits.insert(thread);
    const auto done = [this, thread] {
        m_shutdown_waits.remove(thread);
        finish_shutdown_when_idle();
    };
    connect(thread, &QThread::finished, this, done);
    connect(thread, &QObject::destroyed, this, done);
    if (thread->isFinished())
        m_shutdown_waits.remove(thread);
}

void Lifecycle::keep_running_until_settled(CredentialStore *credentials) {
    if (!credentials->busy())
        return;
    m_shutdown_waits.insert(credentials);
    connect(credentials, &CredentialStore::settled, this, [this, credentials] {
        m_shutdown_waits.remove(credentials);
        finish_shutdown_when_idle();
    });
}

void Lifecycle::finish_shutdown_when_idle() {
    if (!m_shutdown_ready || !m_shutdown_waits.isEmpty())
        return;
    const std::function<void()> ready = std::move(m_shutdown_ready);
    m_shutdown_ready = nullptr;
    ready();
}

} // namespace lintor
