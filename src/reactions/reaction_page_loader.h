#pragma once

#include "reactions/reaction_page.h"

#include <QObject>

#include <functional>
#include <memory>
#include <stop_token>

namespace lintor {

// Loads the picker's pages, one request at a time, on a loader thread of its own per request (the
// GUI thread never waits for one). Starting a request, cancel() and the destructor stop the one
// before: its stop token is set, so the provider's requests and downloads end within about a
// second, and nothing it delivers afterwards reaches `loaded`, not even what was already queued.
//
//     loader.set_provider([](const ReactionRequest &r, const auto &progress, std::stop_token stop) {
//         return search(r, progress, stop);
//     });
//     connect(&loader, &ReactionPageLoader::loaded, view, &View::show_page);
//     loader.load({ReactionView::search, QStringLiteral("晚安"), 1});
//
// A provider that throws gives an empty page that failed (request_failed); without a provider
// every page is empty. GUI thread only; the provider must be safe on any thread.
//
// Signals: loaded(request, page) for each delivery of the current request, progress ones
// (page.partial) and the final one, in order, on the GUI thread.
class ReactionPageLoader : public QObject {
    Q_OBJECT

public:
    using Progress = std::function<void(const ReactionPage &page)>;
    using Provider = std::function<ReactionPage(const ReactionRequest &request, const Progress &progress,
                                                std::stop_token stop)>;

    explicit ReactionPageLoader(QObject *parent = nullptr);
    ~ReactionPageLoader() override;

    void set_provider(Provider provider);
    void load(const ReactionRequest &request);
    void cancel();
    // Whether a request was started and its final page has not arrived yet.
    bool loading() const { return m_loading; }

signals:
    void loaded(const lintor::ReactionRequest &request, const lintor::ReactionPage &page);

private:
    struct Relay;
    void deliver(quint64 serial, const ReactionRequest &request, const ReactionPage &page, bool last);

    std::shared_ptr<const Provider> m_provider;
    quint64 m_serial = 0;
    bool m_loading = false;
    std::stop_source m_stop;
    // Deliveries leave the loader threads through this relay, which outlives the loader while a
    // thread still holds it, so a late delivery never touches a destroyed loader.
    std::shared_ptr<Relay> m_relay;
};

} // namespace lintor
