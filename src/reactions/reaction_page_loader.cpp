/*
 * Each page request runs on a thread of its own, and its pages come back as calls queued to the
 * application object, which lead through the relay to deliver() and the signal. A serial number
 * ties each delivery to the load() that caused it. The worker holds copies and shared pointers,
 * not the loader itself, so the loader can go while a provider is still running.
 */
#include "reactions/reaction_page_loader.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace lintor {

// Read only on the GUI thread, inside deliveries queued to the application object.
struct ReactionPageLoader::Relay {
    QPointer<ReactionPageLoader> loader;
};

ReactionPageLoader::ReactionPageLoader(QObject *parent)
    : QObject(parent), m_relay(std::make_shared<Relay>(Relay{this})) {
    qRegisterMetaType<ReactionRequest>();
    qRegisterMetaType<ReactionPage>();
}

ReactionPageLoader::~ReactionPageLoader() {
    m_stop.request_stop();
}

void ReactionPageLoader::set_provider(Provider provider) {
    // A worker already running keeps its own shared pointer, so a new provider takes effect from
    // the next load(). An empty function is stored as null, which the worker tests for.
    m_provider = provider ? std::make_shared<const Provider>(std::move(provider)) : nullptr;
}

void ReactionPageLoader::cancel() {
    Q_ASSERT(thread() == QThread::currentThread());
    m_stop.request_stop();
    m_stop = std::stop_source();
    ++m_serial;
    m_loading = false;
}

void ReactionPageLoader::load(const ReactionRequest &request) {
    cancel();
    m_loading = true;
    const quint64 serial = m_serial;
    std::shared_ptr<const Provider> provider = m_provider;
    std::shared_ptr<Relay> relay = m_relay;
    const std::stop_token stop = m_stop.get_token();
    auto post = [relay, serial, request, stop](const ReactionPage &page, bool last) {
        QCoreApplication *application = QCoreApplication::instance();
        // A stopped request's pages are not wanted; the GUI thread checks again, as a stop may
        // come after this.
        if (!application || stop.stop_requested())
            return;
        QMetaObject::invokeMethod(
            application,
            [relay, serial, request, page, last] {
                if (relay->loader)
                    relay->loader->deliver(serial, request, page, last);
            },
            Qt::QueuedConnection);
    };
    QThread *worker = QThread::create([provider, request, stop, post] {
        ReactionPage page;
        try {
            if (provider)
                page = (*provider)(
                    request, [&post](const ReactionPage &progress) { post(progress, false); }, stop);
        } catch (...) {
            page = ReactionPage{};
            page.failure = ReactionPageFailure::request_failed;
        }
        // Sent after an exception too, since a delivery marked last is what ends the loading state
        // of a request that was not cancelled.
        post(page, true);
    });
    worker->setObjectName(QStringLiteral("reaction page loader"));
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void ReactionPageLoader::deliver(quint64 serial, const ReactionRequest &request, const ReactionPage &page,
                                 bool last) {
    // After a cancel() a page with serial 4 meets m_serial 5 and is dropped.
    if (serial != m_serial || !m_loading)
        return;
    // Cleared before the signal, so that a slot which calls load() straight away keeps the true
    // that load() sets.
    if (last)
        m_loading = false;
    emit loaded(request, page);
}

} // namespace lintor
