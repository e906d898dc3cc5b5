// Prints the figures of the attachment path:
//   prepare     preparing a 5000 x 3000 PNG photo: the whole preparation against the two WebP
//               encodes alone (from the decoded picture, in parallel as the preparation runs
//               them), measured side by side in one run, median of 5;
//   send-stall  the GUI thread's longest stall while a 10 MiB file is uploaded through a transfer
//               dialog to a loopback object store over TLS (median of 5 sends).
// Usage: lintor-attachments-bench [--only prepare|send-stall]
#include <vips/vips8> // before Qt: GLib names a member "signals"

#include "attachments/attachment_service.h"
#include "attachments/image_preparation.h"
#include "attachments/object_store_client.h"
#include "attachments/transfer_dialog.h"
#include "loopback_http_server.h"
#include "net/api_client.h"
#include "test_certificates.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <future>
#include <vector>

#include "bench_support.h"

using namespace lintor;
using namespace lintor::bench;
using lintor::test::LoopbackHttpServer;
using lintor::test::LoopbackReply;
using lintor::test::LoopbackRequest;

namespace {

// Something like a photo: smooth gradients with a little noise, so neither encoder has it easy (and
// the PNG stays within the 10 MiB a picture may have).
QByteArray photo_png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int noise = random.bounded(8u) == 0 ? int(random.bounded(7u)) - 3 : 0;
            line[x] = qRgb(std::clamp(x * 255 / width + noise, 0, 255),
                           std::clamp(y * 255 / height + noise, 0, 255),
                           std::clamp(96 + (x / 9 + y / 13) % 128 + noise, 0, 255));
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    // Default compression, as a camera or an editor would write it.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

double ms_since(const QElapsedTimer &timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

void bench_prepare() {
    const QByteArray png = photo_png(5000, 3000);
    std::printf("5000 x 3000 PNG photo: %.1f MiB\n", double(png.size()) / 1048576.0);
    std::vector<double> totals, encodes, decodes, sequential;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        const PreparedImage prepared = prepare_image(png);
        totals.push_back(ms_since(timer));

        timer.restart();
        const DecodedPicture picture = decode_picture(png);
        decodes.push_back(ms_since(timer));

        timer.restart();
        auto thumbnail = std::async(std::launch::async, [&] { return image_variant(picture, true); });
        const AttachmentVariant full = image_variant(picture, false, picture.lossless());
        thumbnail.get();
        encodes.push_back(ms_since(timer));

        timer.restart();
        image_variant(picture, false, picture.lossless());
        image_variant(picture, true);
        sequential.push_back(ms_since(timer));
        if (run == 0)
            std::printf("  full %d x %d (%.2f MiB), thumbnail %d x %d (%lld KiB)\n", full.width, full.height,
                        double(full.data.size()) / 1048576.0, prepared.thumbnail.width,
                        prepared.thumbnail.height, qint64(prepared.thumbnail.data.size()) / 1024);
    }
    const double total = median(totals);
    const double encode = median(encodes);
    std::printf("  preparation total %.0f ms; the two encodes alone %.0f ms in parallel (%.0f ms one after "
                "the other); decoding alone %.0f ms; total / encodes = %.2f (medians of 5)\n",
                total, encode, median(sequential), median(decodes), total / encode);
}

// The REST half and the object store of a send, on loopback.
struct LoopbackStorage {
    lintor::test::TestCertificates certificates = lintor::test::TestCertificates::generate();
    std::unique_ptr<LoopbackHttpServer> store;
    std::unique_ptr<LoopbackHttpServer> api_server;

    LoopbackStorage() {
        store = std::make_unique<LoopbackHttpServer>([](const LoopbackRequest &) { return LoopbackReply{}; },
                                                     certificates.server_configuration());
        api_server = std::make_unique<LoopbackHttpServer>([this](const LoopbackRequest &request) {
            LoopbackReply reply;
            if (request.target.endsWith("/initiate")) {
                const Json body = *parse_json(request.body.toStdString());
                const Json &file = body["variants"]["file"];
                const Json grant{
                    {"url", "https://127.0.0.1:" + std::to_string(store->port()) + "/attachments/a1/file"},
                    {"headers",
                     {{"Content-Type", "application/octet-stream"},
                      {"Content-Length", std::to_string(file["size"].get<qint64>())},
                      {"Content-MD5", "x"}}}};
                reply.body = QByteArray::fromStdString(
                    dump_json(Json{{"attachment_id", "a1"}, {"uploads", {{"file", grant}}}}));
            } else {
                reply.body = R"({"file_id": "a1", "attachment_id": "a1"})";
            }
            return reply;
        });
    }
};

void bench_send_stall() {
    LoopbackStorage storage;
    ApiClient api(storage.api_server->url());
    ObjectStoreClient object_store(storage.certificates.ca_pem);
    const auto service = std::make_shared<AttachmentService>(
        api, object_store, QStringLiteral("127.0.0.1:%1").arg(storage.store->port()));
    QByteArray file(10 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < file.size(); ++i)
        file[i] = char(i * 7 % 251);

    std::vector<double> stalls, durations;
    for (int run = 0; run < 5; ++run) {
        TransferDialog dialog(
            QStringLiteral("发送文件"),
            [&](const TransferProgress &progress, const CancelToken &cancel) {
                TransferResult result;
                result.metadata = service->upload(
                    QStringLiteral("t"), QStringLiteral("file"), QStringLiteral("big.bin"),
                    {{QStringLiteral("file"), {file, QStringLiteral("application/octet-stream")}}}, progress,
                    cancel);
                return result;
            },
            {});
        // A tick every 5 ms on the GUI thread: the longest gap beyond that is how long it stalled.
        QTimer ticks;
        ticks.setInterval(5);
        QElapsedTimer since_tick;
        double longest = 0;
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            longest = std::max(longest, ms_since(since_tick) - 5.0);
            since_tick.restart();
        });
        QEventLoop loop;
        QObject::connect(&dialog, &TransferDialog::settled, &loop, &QEventLoop::quit);
        QElapsedTimer wall;
        wall.start();
        since_tick.start();
        ticks.start();
        dialog.start();
        loop.exec();
        durations.push_back(ms_since(wall));
        stalls.push_back(longest);
    }
    std::printf("10 MiB upload through a transfer dialog to a loopback TLS object store: %.0f ms; the GUI "
                "thread's longest stall %.1f ms beyond its 5 ms tick (medians of 5, worst stall %.1f ms)\n",
                median(durations), median(stalls), *std::max_element(stalls.begin(), stalls.end()));
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QString only;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--only"))
            only = arguments[i + 1];
    }
    if (only.isEmpty() || only == QLatin1String("prepare"))
        bench_prepare();
    if (only.isEmpty() || only == QLatin1String("send-stall"))
        bench_send_stall();
    return 0;
}
