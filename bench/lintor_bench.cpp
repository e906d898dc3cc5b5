// Prints the figures the client is held to:
//   1. a text's send -> "delivered" through the local server on loopback (median, p99);
//   2. opening a conversation: 100 shown messages out of 100,000 stored (history query + page);
//   3. the pet idling with its animation playing: user+system CPU time and resident memory;
//   4. an activation link -> the first realtime frame handled, with a keyring that never answers;
//   5. the partner's text -> the automatic reaction on the pet, through the server's reaction
//      search, library and CDN.
// Usage: lintor-bench [--messages N] [--pet-seconds S]
//                     [--only round-trip|open|pet|sign-in|auto-reaction]
// Run it under a real X server (xvfb-run) for a realistic paint path of the pet. Start-up is
// measured by lintor-startup-bench, as whole processes.
#include "app/application_controller.h"
#include "app/desktop.h"
#include "app/lifecycle.h"
#include "app/message_pump.h"
#include "app/partner_reactions.h"
#include "app/session.h"
#include "common/process_memory.h"
#include "common/protocol.h"
#include "controller_probe.h"
#include "net/realtime_worker.h"
#include "pet/pet_window.h"
#include "reactions/reaction_cache.h"
#include "server/server.h"
#include "store/local_store.h"
#include "store/secret_backend.h"
#include "widgets/animation_movie.h"
#include "windows/chat_entry.h"
#include "windows/chat_page.h"
#include "windows/chat_timeline.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "bench_support.h"

using namespace lintor;
using namespace lintor::bench;

namespace {

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

// The local server on a thread of its own, as the separate process it is in real use.
class ThreadedServer {
public:
    explicit ThreadedServer(const std::function<void(server::Server::Options &)> &adjust = {}) {
        m_thread.start();
        m_server = new server::Server;
        m_server->moveToThread(&m_thread);
        server::Server::Options options;
        options.data_dir = m_dir.path();
        if (adjust)
            adjust(options);
        QMetaObject::invokeMethod(
            m_server, [&] { m_started = m_server->start(options); }, Qt::BlockingQueuedConnection);
    }
    ~ThreadedServer() {
        QMetaObject::invokeMethod(
            m_server, [&] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    bool started() const { return m_started; }
    QString api_url() const { return m_server->api_url(); }
    QString cdn_url() const {
        return ask([this] { return m_server->cdn_url(); });
    }
    QString ca_certificate_path() const {
        return ask([this] { return m_server->ca_certificate_path(); });
    }
    // The paired demo accounts with fresh activation links.
    QList<server::Server::DemoAccount> seed_demo() {
        QList<server::Server::DemoAccount> pair;
        QMetaObject::invokeMethod(
            m_server, [&] { pair = m_server->seed_demo(); }, Qt::BlockingQueuedConnection);
        return pair;
    }

private:
    QString ask(const std::function<QString()> &question) const {
        QString answer;
        QMetaObject::invokeMethod(
            m_server, [&] { answer = question(); }, Qt::BlockingQueuedConnection);
        return answer;
    }

    QTemporaryDir m_dir;
    QThread m_thread;
    server::Server *m_server = nullptr;
    bool m_started = false;
};

void bench_round_trip(int messages) {
    QTemporaryDir client_dir;
    // One message after another as fast as each is delivered, far faster than anyone types: the
    // server's send rate would make the figure its waits, so this server allows the pace.
    ThreadedServer server([messages](server::Server::Options &options) {
        options.send_limits.burst = messages;
        options.send_limits.messages_per_second = messages;
    });
    if (!server.started()) {
        std::printf("round trip: server did not start\n");
        return;
    }
    const QList<server::Server::DemoAccount> pair = server.seed_demo();
    qputenv("LINTOR_DATA_DIR", client_dir.path().toUtf8());
    qputenv("LINTOR_API_URL", server.api_url().toUtf8());
    qputenv("LINTOR_INSTANCE_ID", "bench");
    ApplicationController controller(qApp);
    controller.handle_activation(pair[0].activation_link);
    for (int i = 0; i < 20 && !test::ControllerProbe(controller).messages()->realtime(); ++i)
        run_for(100);
    run_for(500); // connected and caught up
    if (!test::ControllerProbe(controller).chat_page() ||
        !test::ControllerProbe(controller).messages()->realtime()) {
        std::printf("round trip: could not log in\n");
        return;
    }
    LocalStore &store = *test::ControllerProbe(controller).store();
    std::vector<double> samples, send_call_ms;
    samples.reserve(size_t(messages));
    for (int i = 0; i < messages; ++i) {
        QElapsedTimer clock;
        clock.start();
        test::ControllerProbe(controller).messages()->send_message(QStringLiteral("第 %1 句").arg(i));
        send_call_ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        // The send's row is the list's last item (a time separator goes before it).
        const ChatTimeline *timeline = test::ControllerProbe(controller).chat_page()->timeline();
        const QString id =
            timeline->item(timeline->count() - 1)->data(ChatTimeline::MESSAGE_ID_ROLE).toString();
        run_until(
            [&] {
                const auto row = store.message(id);
                return row && row->value("status").toString() == QLatin1String("delivered");
            },
            5000);
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (qEnvironmentVariableIsSet("LINTOR_BENCH_TRACE") && samples.back() > 100)
            std::printf("  message %d took %.1f ms\n", i, samples.back());
    }
    if (qEnvironmentVariableIsSet("LINTOR_BENCH_TRACE")) {
        run_for(3000);
        int delivered = 0, other = 0;
        for (const QString &id : test::ControllerProbe(controller).chat_page()->message_ids()) {
            const auto row = store.message(id);
            (row && row->value("status").toString() == QLatin1String("delivered") ? delivered : other) += 1;
        }
        std::printf("  afterwards: %d delivered, %d not; send_message itself: median %.3f ms\n", delivered,
                    other, percentile(send_call_ms, 0.5));
        const std::vector<double> first(samples.begin(), samples.begin() + samples.size() / 4);
        const std::vector<double> last(samples.end() - samples.size() / 4, samples.end());
        std::printf("  first quarter median %.3f ms, last quarter median %.3f ms\n", percentile(first, 0.5),
                    percentile(last, 0.5));
    }
    const auto lost = std::count_if(samples.begin(), samples.end(), [](double ms) { return ms >= 4500.0; });
    std::printf(
        "send -> delivered over loopback (%d messages): median %.3f ms, p99 %.3f ms, not delivered %d\n",
        messages, percentile(samples, 0.5), percentile(samples, 0.99), int(lost));
}

void bench_open_conversation() {
    QTemporaryDir dir;
    LocalStore store(dir.filePath("client.db"));
    const QString conversation = QStringLiteral("1");
    {
        QElapsedTimer fill;
        fill.start();
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-30);
        for (int i = 0; i < 100000; ++i) {
            Json message = Json::object();
            message["message_id"] = ustr(new_message_id());
            message["conversation_id"] = 1;
            message["sender_id"] = (i % 2) + 1;
            message["server_seq"] = i + 1;
            message["content"] = ustr(QStringLiteral("消息 %1，今天也要开心呀").arg(i));
            message["server_received_at"] = ustr(iso_from_datetime(start.addSecs(i * 20)));
            store.save_server_message(message);
        }
        std::printf("(filled 100000 messages in %.1f s)\n", double(fill.elapsed()) / 1000.0);
    }
    std::vector<double> query_ms, page_ms;
    for (int round = 0; round < 10; ++round) {
        QElapsedTimer clock;
        clock.start();
        const auto rows = store.history(conversation);
        query_ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        clock.restart();
        ChatPage page;
        page.set_own_user_id(1);
        ChatEntrySource source;
        source.own_user_id = 1;
        source.partner_role = QStringLiteral("white");
        page.add_history(rows, source);
        page.resize(600, 800);
        page.show();
        QCoreApplication::processEvents();
        page_ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("open conversation, 100 of 100000: history query median %.2f ms, page build median %.2f ms\n",
                percentile(query_ms, 0.5), percentile(page_ms, 0.5));
}

// A keyring that never answers: locked, with an unlock prompt nobody sees.
class SilentKeyring : public SecretBackend {
public:
    void read(const QString &, QObject *, ReadDone) override {}
    void write(const QString &, const QString &, QObject *, WriteDone) override {}
    void remove(const QString &, QObject *, WriteDone) override {}
};

// From handing the controller an activation link to the first realtime frame handled (the
// partner's presence on the pet), with the keyring silent at its real patience: what signing in
// costs when nobody can unlock the keyring. Each round a fresh data folder and link.
void bench_sign_in_silent_keyring(int rounds) {
    ThreadedServer server;
    if (!server.started()) {
        std::printf("sign-in: server did not start\n");
        return;
    }
    std::vector<double> samples;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir dir;
        const QList<server::Server::DemoAccount> pair = server.seed_demo();
        qputenv("LINTOR_DATA_DIR", dir.path().toUtf8());
        qputenv("LINTOR_API_URL", server.api_url().toUtf8());
        qputenv("LINTOR_INSTANCE_ID", "bench-sign-in");
        ApplicationController::Options options;
        options.keyring = [] {
            return std::make_unique<SilentKeyring>();
        };
        ApplicationController controller(qApp, options);
        run_for(200); // start-up settles: the remembered-session read stays unanswered
        QElapsedTimer clock;
        clock.start();
        controller.handle_activation(pair[0].activation_link);
        run_until([&] { return test::ControllerProbe(controller).pet()->partner_online().has_value(); },
                  60000);
        if (!test::ControllerProbe(controller).pet()->partner_online()) {
            std::printf("sign-in: no realtime frame within 60 s\n");
            return;
        }
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::printf(
        "activation link -> first realtime frame, keyring never answers: median %.1f ms, worst %.1f ms "
        "(%d sign-ins)\n",
        percentile(samples, 0.5), percentile(samples, 1.0), rounds);
}

// A keyring that answers on the next turn from memory; the keyrings made from one `entries` share it.
class MemoryKeyring : public SecretBackend {
public:
    using Entries = std::map<QString, QString>;
    explicit MemoryKeyring(std::shared_ptr<Entries> entries) : m_entries(std::move(entries)) {}

    void read(const QString &key, QObject *context, ReadDone done) override {
        const auto it = m_entries->find(key);
        const ReadResult result{true,
                                it == m_entries->end() ? std::nullopt : std::optional<QString>(it->second)};
        QMetaObject::invokeMethod(
            context, [done, result] { done(result); }, Qt::QueuedConnection);
    }
    void write(const QString &key, const QString &value, QObject *context, WriteDone done) override {
        (*m_entries)[key] = value;
        QMetaObject::invokeMethod(
            context, [done] { done(true); }, Qt::QueuedConnection);
    }
    void remove(const QString &key, QObject *context, WriteDone done) override {
        m_entries->erase(key);
        QMetaObject::invokeMethod(
            context, [done] { done(true); }, Qt::QueuedConnection);
    }

private:
    std::shared_ptr<Entries> m_entries;
};

// Brown sends a text, white has automatic reactions on: from brown's send call, and from white's
// realtime worker receiving the "message.new" frame, to the reaction playing on white's pet. The
// server runs on its own thread with its reaction library and CDN (HTTPS on its own certificate,
// trusted through the extra-CA setting). Every text is a different one and white's cache starts
// empty, so every round includes the server's two-step search; a round whose reaction was not
// shown before also downloads the file (cold), one whose reaction came before reads it from the
// encrypted cache (warm), and the two are printed apart.
void bench_auto_reaction(int rounds) {
    ThreadedServer server([](server::Server::Options &options) { options.cdn_on_server_certificate = true; });
    if (!server.started() || server.cdn_url().isEmpty()) {
        std::printf("automatic reaction: server with CDN did not start\n");
        return;
    }
    const QUrl cdn(server.cdn_url());
    qputenv("LINTOR_CA_BUNDLE", server.ca_certificate_path().toUtf8());
    qputenv("LINTOR_ASSET_CDN_HOST", QStringLiteral("%1:%2").arg(cdn.host()).arg(cdn.port()).toUtf8());
    qputenv("LINTOR_INSTANCE_ID", "bench-auto-reaction");
    const QList<server::Server::DemoAccount> pair = server.seed_demo();
    QTemporaryDir brown_dir, white_dir, places;
    auto make = [&](const QTemporaryDir &dir) {
        qputenv("LINTOR_DATA_DIR", dir.path().toUtf8());
        qputenv("LINTOR_API_URL", server.api_url().toUtf8());
        ApplicationController::Options options;
        options.pet_places_dir = places.path();
        options.keyring = [entries = std::make_shared<MemoryKeyring::Entries>()] {
            return std::make_unique<MemoryKeyring>(entries);
        };
        return std::make_unique<ApplicationController>(qApp, options);
    };
    std::unique_ptr<ApplicationController> brown = make(brown_dir);
    std::unique_ptr<ApplicationController> white = make(white_dir);
    brown->handle_activation(pair[0].activation_link);
    white->handle_activation(pair[1].activation_link);
    run_until(
        [&] {
            return test::ControllerProbe(brown).messages()->realtime() &&
                   test::ControllerProbe(white).messages()->realtime() &&
                   test::ControllerProbe(white).pet()->partner_online() == std::optional<bool>(true) &&
                   test::ControllerProbe(brown).pet()->partner_online() == std::optional<bool>(true);
        },
        30000);
    if (!test::ControllerProbe(white).messages()->realtime() ||
        !test::ControllerProbe(brown).messages()->realtime()) {
        std::printf("automatic reaction: could not log in\n");
        return;
    }
    run_for(500); // caught up, the catalogue refreshed
    test::ControllerProbe(white).partner_reactions()->set_language_driven_enabled(true);

    QElapsedTimer clock;
    clock.start();
    // Written on white's realtime thread as the frame arrives.
    std::mutex received_lock;
    std::map<QString, qint64> received_ns;
    QObject::connect(
        test::ControllerProbe(white).messages()->realtime(), &RealtimeWorker::event_received,
        test::ControllerProbe(white).messages()->realtime(),
        [&](const RealtimeEvent &event) {
            const auto *arrived = std::get_if<MessageArrived>(&event);
            const auto *message = arrived ? std::get_if<ReceivedMessage>(&arrived->message) : nullptr;
            if (!message)
                return;
            const qint64 now = clock.nsecsElapsed();
            const std::lock_guard lock(received_lock);
            received_ns.emplace(message->envelope.message_id, now);
        },
        Qt::DirectConnection);
    std::map<QString, qint64> shown_ns;
    std::map<QString, QString> levels, chosen;
    QObject::connect(test::ControllerProbe(white).partner_reactions(), &PartnerReactions::reaction_shown,
                     test::ControllerProbe(white).partner_reactions(),
                     [&](const QString &message_id) { shown_ns.emplace(message_id, clock.nsecsElapsed()); });
    QObject::connect(test::ControllerProbe(white).partner_reactions(),
                     &PartnerReactions::automatic_reaction_chosen,
                     test::ControllerProbe(white).partner_reactions(),
                     [&](const QString &message_id, const QString &reaction_id, const QString &level) {
                         levels.emplace(message_id, level);
                         chosen.emplace(message_id, reaction_id);
                     });

    static const QStringList texts{"晚安", "抱抱", "哈哈", "想你", "生气", "早安", "亲亲",
                                   "困了", "开心", "难过", "加油", "谢谢", "爱你", "委屈",
                                   "饿了", "好累", "哭哭", "害羞", "无聊", "惊讶"};
    // White's cache starts empty: a reaction seen for the first time in the run was downloaded
    // (cold), one chosen again for another text came from the encrypted cache (warm).
    std::vector<double> from_send, from_receipt, cold_from_send, warm_from_send;
    QSet<QString> cached;
    int from_server = 0, missed = 0;
    QStringList otherwise; // texts whose reaction did not come from the server's search, with how
    for (int round = 0; round < rounds; ++round) {
        const size_t before = shown_ns.size();
        const qint64 sent = clock.nsecsElapsed();
        test::ControllerProbe(brown).messages()->send_message(texts[round % texts.size()]);
        run_until([&] { return shown_ns.size() > before; }, 15000);
        if (shown_ns.size() == before) {
            ++missed;
            continue;
        }
        // The newest one shown is this round's: the last round's was waited for.
        QString id;
        qint64 shown = 0;
        for (const auto &[message_id, at] : shown_ns) {
            if (at > shown) {
                shown = at;
                id = message_id;
            }
        }
        from_send.push_back(double(shown - sent) / 1e6);
        const bool cold = !cached.contains(chosen[id]);
        cached.insert(chosen[id]);
        (cold ? cold_from_send : warm_from_send).push_back(from_send.back());
        {
            const std::lock_guard lock(received_lock);
            if (const auto it = received_ns.find(id); it != received_ns.end())
                from_receipt.push_back(double(shown - it->second) / 1e6);
        }
        if (levels[id] == QLatin1String("api-reaction"))
            ++from_server;
        else
            otherwise << QStringLiteral("%1 (%2)").arg(texts[round % texts.size()], levels[id]);
        run_for(100); // the pet settles; the next text is a new message, not a burst
    }
    white.reset();
    brown.reset();
    qunsetenv("LINTOR_CA_BUNDLE");
    qunsetenv("LINTOR_ASSET_CDN_HOST");
    if (from_send.empty()) {
        std::printf("automatic reaction: no reaction shown in %d rounds\n", rounds);
        return;
    }
    std::printf("partner's text -> automatic reaction on the pet, local server with library and CDN "
                "(%d texts, %d from the server's search, %d without a reaction):\n",
                int(from_send.size()), from_server, missed);
    std::printf("  from the send call:             median %.1f ms, p90 %.1f ms, first %.1f ms\n",
                percentile(from_send, 0.5), percentile(from_send, 0.9), from_send.front());
    if (!from_receipt.empty())
        std::printf("  from the frame's receipt:       median %.1f ms, p90 %.1f ms, first %.1f ms\n",
                    percentile(from_receipt, 0.5), percentile(from_receipt, 0.9), from_receipt.front());
    // The first round also opens the first TLS connection to the CDN; it is counted as cold.
    if (!cold_from_send.empty())
        std::printf("  cold, the file downloaded:      median %.1f ms, p90 %.1f ms (%zu texts)\n",
                    percentile(cold_from_send, 0.5), percentile(cold_from_send, 0.9), cold_from_send.size());
    if (!warm_from_send.empty())
        std::printf("  warm, the file already cached:  median %.1f ms, p90 %.1f ms (%zu texts)\n",
                    percentile(warm_from_send, 0.5), percentile(warm_from_send, 0.9), warm_from_send.size());
    if (!otherwise.isEmpty())
        std::printf("  not from the server's search: %s\n", qPrintable(otherwise.join(QStringLiteral(", "))));
}

// The program as it starts for a guest: the controller, its pet playing the idle animation.
void bench_idle_pet(int seconds) {
    QTemporaryDir dir;
    qputenv("LINTOR_DATA_DIR", dir.path().toUtf8());
    qputenv("LINTOR_API_URL", "http://127.0.0.1:9");
    qputenv("LINTOR_INSTANCE_ID", "bench-idle");
    ApplicationController controller(qApp);
    PetWindow &pet = *test::ControllerProbe(controller).pet();
    run_for(2000); // the first loop decodes and scales the frames once
    const double cpu_before = cpu_seconds();
    QElapsedTimer wall;
    wall.start();
    run_for(seconds * 1000);
    const double cpu = cpu_seconds() - cpu_before;
    const double elapsed = double(wall.elapsed()) / 1000.0;
    std::printf("idle pet on %s, %.0f s: %.2f s user+system CPU (%.2f%% of one core), resident %ld KiB "
                "(anonymous %ld KiB)\n",
                qPrintable(QGuiApplication::platformName()), elapsed, cpu, 100.0 * cpu / elapsed,
                resident_kib(), anonymous_kib());
    const QString animation = pet.shown_animation();
    std::printf("  animation: %s\n",
                qPrintable(animation.isEmpty() ? QStringLiteral("(placeholder figure)") : animation));
}

} // namespace

int main(int argc, char **argv) {
    return_large_blocks_when_freed(); // as the program's entry does
    QApplication app(argc, argv);
    set_encrypted_asset_reader(&read_asset); // as the program's entry does
    int messages = 1000;
    int pet_seconds = 30;
    QString only;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--messages"))
            messages = arguments[i + 1].toInt();
        if (arguments[i] == QLatin1String("--pet-seconds"))
            pet_seconds = arguments[i + 1].toInt();
        if (arguments[i] == QLatin1String("--only"))
            only = arguments[i + 1];
    }
    // Each figure is cleanest in a process of its own (resident memory above all): use --only.
    if (only.isEmpty() || only == QLatin1String("round-trip"))
        bench_round_trip(std::max(1, messages));
    if (only.isEmpty() || only == QLatin1String("open"))
        bench_open_conversation();
    if (only.isEmpty() || only == QLatin1String("pet"))
        bench_idle_pet(std::max(1, pet_seconds));
    if (only.isEmpty() || only == QLatin1String("sign-in"))
        bench_sign_in_silent_keyring(5);
    if (only.isEmpty() || only == QLatin1String("auto-reaction"))
        bench_auto_reaction(20);
    return 0;
}
