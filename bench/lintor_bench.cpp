// Prints the figures the client is held to:
//   1. a text's send -> "delivered" through the local server on loopback (median, p99);
//   2. opening a conversation: 100 shown messages out of 100,000 stored (history query + page);
//   3. the pet idling with its animation playing: user+system CPU time and resident memory.
// Usage: lintor-bench [--messages N] [--pet-seconds S]
// Run it under a real X server (xvfb-run) for a realistic paint path of the pet.
#include "app/application_controller.h"
#include "common/protocol.h"
#include "pet/pet_window.h"
#include "server/server.h"
#include "store/local_store.h"
#include "windows/chat_entry.h"
#include "windows/chat_page.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

using namespace lintor;

namespace {

void spin_until(const std::function<bool()> &done, int timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeout_ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long resident_kib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

void bench_round_trip(int messages) {
    QTemporaryDir server_dir, client_dir;
    server::Server server;
    server::Server::Options options;
    options.data_dir = server_dir.path();
    if (!server.start(options)) {
        std::printf("round trip: server did not start\n");
        return;
    }
    const auto pair = server.seed_demo();
    qputenv("LINTOR_DATA_DIR", client_dir.path().toUtf8());
    qputenv("LINTOR_API_URL", server.api_url().toUtf8());
    qputenv("LINTOR_INSTANCE_ID", "bench");
    ApplicationController controller(qApp);
    controller.handle_activation(pair[0].activation_link);
    spin_until([&] { return controller.chat_page() && server.connection_count(pair[0].id) > 0; }, 15000);
    if (!controller.chat_page()) {
        std::printf("round trip: could not log in\n");
        return;
    }
    LocalStore &store = *controller.store();
    std::vector<double> samples;
    samples.reserve(size_t(messages));
    for (int i = 0; i < messages; ++i) {
        const int before = int(controller.chat_page()->message_ids().size());
        QElapsedTimer clock;
        clock.start();
        controller.send_message(QStringLiteral("第 %1 句").arg(i));
        const QString id = controller.chat_page()->message_ids().value(before);
        spin_until([&] { return store.message(id)->value("status").toString() == QLatin1String("delivered"); }, 5000);
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("send -> delivered over loopback (%d messages): median %.3f ms, p99 %.3f ms\n", messages,
                percentile(samples, 0.5), percentile(samples, 0.99));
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

void bench_idle_pet(int seconds) {
    PetWindow pet;
    pet.set_account_state(STATE_GUEST);
    pet.reset_position_and_size();
    pet.show();
    spin_until([] { return false; }, 1500); // let the first frames decode and settle
    const double cpu_before = cpu_seconds();
    QElapsedTimer wall;
    wall.start();
    spin_until([] { return false; }, seconds * 1000);
    const double cpu = cpu_seconds() - cpu_before;
    const double elapsed = double(wall.elapsed()) / 1000.0;
    std::printf("idle pet on %s, %.0f s: %.2f s user+system CPU (%.2f%% of one core), resident %ld KiB\n",
                qPrintable(QGuiApplication::platformName()), elapsed, cpu, 100.0 * cpu / elapsed, resident_kib());
    std::printf("  animation: %s\n", qPrintable(pet.current_animation_path().isEmpty()
                                                     ? QStringLiteral("(placeholder figure)")
                                                     : pet.current_animation_path()));
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    int messages = 1000;
    int pet_seconds = 30;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--messages"))
            messages = arguments[i + 1].toInt();
        if (arguments[i] == QLatin1String("--pet-seconds"))
            pet_seconds = arguments[i + 1].toInt();
    }
    bench_round_trip(std::max(1, messages));
    bench_open_conversation();
    bench_idle_pet(std::max(1, pet_seconds));
    return 0;
}
