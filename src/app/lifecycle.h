#pragma once

#include <QObject>
#include <QSet>

#include <functional>
#include <memory>

class QApplication;
class QThread;

namespace lintor {

class CredentialStore;
class SecretBackend;

// The start-up steps that run beside the others (the legacy reaction cache's migration) and the
// shutdown sequence: once asked to quit it emits `stopping`, during which the owner stops its
// collaborators and names what is still under way; the event loop keeps running until each of
// those has reported through its own signal, then the program ends. Nothing here polls or waits on
// the GUI thread.
class Lifecycle : public QObject {
    Q_OBJECT
public:
    explicit Lifecycle(QApplication *app, QObject *parent = nullptr);
    ~Lifecycle() override;

    // Moves the reaction cache of older versions into the encrypted one, off the GUI thread; where
    // the cache is keyed by the keyring, once the key is there.
    void migrate_reaction_cache(SecretBackend &keyring);
    // Takes the group's and others' bits off whatever lies in the data folder, off the GUI thread:
    // files that earlier versions, or writers that do not restrict their own, left readable.
    void restrict_data_folder(const QString &data_dir);

    // Asked before a shutdown begins, with the call that carries its answer: whether the program
    // may quit. It may answer at once or later (on the GUI thread, exactly once); a refusal
    // abandons the shutdown and the program runs on. Requests made while it is deciding are
    // ignored, as are those made while shutting down.
    using ShutdownVeto = std::function<void(std::function<void(bool may_quit)> answer)>;
    void set_shutdown_veto(ShutdownVeto veto) { m_veto = std::move(veto); }

    // Quits the application once everything under way has ended.
    void quit();
    // Like quit(), but calls `on_ready` instead of ending the event loop. Repeated calls are ignored.
    void shutdown(std::function<void()> on_ready);
    bool quitting() const { return m_quitting; }

    // During `stopping`: what the shutdown waits for.
    void keep_running_until_finished(QThread *thread);
    void keep_running_until_settled(CredentialStore *credentials);

signals:
    void stopping();
    // The veto refused a shutdown.
    void shutdown_abandoned();

private:
    void _shutdown(std::function<void()> on_ready);
    void begin_shutdown(std::function<void()> on_ready);
    void finish_shutdown_when_idle();

    QApplication *m_app;
    bool m_quitting = false;
    ShutdownVeto m_veto;
    bool m_asking_veto = false;
    // During shutdown: what is still under way, and what to do once nothing is.
    QSet<const QObject *> m_shutdown_waits;
    std::function<void()> m_shutdown_ready;
};

} // namespace lintor
