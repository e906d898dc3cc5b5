// lintor-update-bench: what the user waits for after "立即更新" — a package of 100 MiB downloaded
// from the local server and verified (size and SHA-256, streamed to a temporary file renamed into
// place) by the update worker — next to curl fetching the same file in the same run, and this
// process's resident memory during the download (streamed: it must not hold the file).
//
//   lintor-update-bench [--mib 100] [--runs 3]
//
// The server runs as its own process (lintor-server beside this program) so that its memory is
// not counted here.
#include "bench_support.h"
#include "common/json.h"
#include "updates/update_download_worker.h"
#include "updates/update_release.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace lintor;

namespace {

// Listening on port 0 makes the system choose an unused port. The probe closes when it goes out of
// scope on return, which frees the port for the server process that is given its number.
quint16 free_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Takes its own copy, so the caller's samples keep their run order. With an even count it gives
// the upper of the two middle values: 1, 2, 3, 4 gives index 2, so 3. An empty list gives 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int mib = 100;
    int runs = 3;
    const QStringList arguments = app.arguments();
    // The bound i + 1 keeps the value after an option within the list, so an option that ends the
    // line is ignored. A value that is not a number reads as 0 and is raised to 1.
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--mib"))
            mib = std::max(1, arguments[i + 1].toInt());
        if (arguments[i] == QLatin1String("--runs"))
            runs = std::max(1, arguments[i + 1].toInt());
    }

    // Holds the package, the server's state and both downloads. It is declared before the server
    // process, so on any return that process is destroyed first and the folder removed after it.
    QTemporaryDir world;
    const QString downloads = world.filePath(QStringLiteral("downloads"));
    QDir().mkpath(downloads);
    const QString package_path = QDir(downloads).filePath(QStringLiteral("lintor_9.9.9_amd64.deb"));
    // Fed block by block as the package is written, so the expected digest needs neither a second
    // read nor the whole file in memory.
    QCryptographicHash digest(QCryptographicHash::Sha256);
    {
        // The inner scope closes the file, and so flushes it, before the server is asked for it.
        QFile package(package_path);
        if (!package.open(QIODevice::WriteOnly))
            return 1;
        // Left uninitialised because each pass overwrites all of it: 1048576 bytes are filled as
        // 262144 values of 4 bytes.
        QByteArray block(1 << 20, Qt::Uninitialized);
        // The fixed seed gives the same package bytes in each run of the bench.
        QRandomGenerator generator(9);
        for (int i = 0; i < mib; ++i) {
            generator.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            package.write(block);
            digest.addData(block);
        }
    }
    // Widened before the shift, since an int would overflow from 2048 MiB on. 100 MiB gives
    // 104857600 bytes.
    const qint64 size = qint64(mib) << 20;

    const quint16 api_port = free_port();
    const quint16 web_port = free_port();
    QProcess server;
    // Only stderr is passed through to the terminal; stdout stays with this object, where
    // canReadLine below looks for the account lines.
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QDir(app.applicationDirPath()).filePath(QStringLiteral("lintor-server")),
                 {QStringLiteral("--data"), world.filePath(QStringLiteral("server")),
                  QStringLiteral("--api-port"), QString::number(api_port), QStringLiteral("--web-port"),
                  QString::number(web_port), QStringLiteral("--cdn-port"), QStringLiteral("0"),
                  QStringLiteral("--object-port"), QString::number(free_port()),
                  QStringLiteral("--downloads"), downloads, QStringLiteral("--seed-demo")});
    // The demo accounts' links are printed once every port listens.
    bench::run_until([&] { return server.canReadLine() || server.state() == QProcess::NotRunning; }, 30000);
    if (server.state() != QProcess::Running) {
        std::fprintf(stderr, "lintor-server did not start\n");
        return 1;
    }
    const QString base = QStringLiteral("http://127.0.0.1:%1/downloads/").arg(web_port);
    const QString url = base + QStringLiteral("lintor_9.9.9_amd64.deb");
    // The release is built from this object directly; no manifest file is written to the downloads
    // folder. Size and digest are those of the bytes generated above.
    const Json manifest{{"version", "9.9.9"},
                        {"download_url", "lintor_9.9.9_amd64.deb"},
                        {"sha256", digest.result().toHex().toStdString()},
                        {"size", size}};
    const UpdateRelease release =
        UpdateRelease::from_payload(manifest, QUrl(base + QStringLiteral("latest-linux.json")), QString());

    std::vector<double> ours, curl_times, verified_curl_times;
    long peak_growth_kib = 0;
    const QString destination = world.filePath(QStringLiteral("updates/lintor_9.9.9.deb"));
    for (int run = 0; run < runs; ++run) {
        QFile::remove(destination);
        const long before_kib = bench::status_kib("VmRSS");
        // Starting at the level before the download keeps the growth from going below zero.
        long peak_kib = before_kib;
        bool done = false;
        bool ok = false;
        QElapsedTimer timer;
        timer.start();
        UpdateDownloadWorker worker(release, destination);
        // With app as the context, these lambdas run in the main thread even when the worker's
        // thread emits, so they can change the locals without a lock. The peak is a sample taken
        // at each progress signal.
        QObject::connect(&worker, &UpdateDownloadWorker::progress_changed, &app,
                         [&] { peak_kib = std::max(peak_kib, bench::status_kib("VmRSS")); });
        QObject::connect(&worker, &UpdateDownloadWorker::downloaded, &app, [&] { ok = true; });
        QObject::connect(&worker, &UpdateDownloadWorker::failed, &app, [&](const QString &message) {
            std::fprintf(stderr, "download failed: %s\n", qPrintable(message));
        });
        // Signals queued from one thread to app arrive in order, so a result emitted before the
        // thread finished has set ok by the time done is true.
        QObject::connect(&worker, &QThread::finished, &app, [&] { done = true; });
        worker.start();
        bench::run_until([&] { return done; }, 600000);
        // Read before wait, so that joining the thread is not part of the figure.
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        worker.wait();
        if (!ok)
            return 1;
        ours.push_back(seconds);
        // The largest growth of all runs is kept, not the median as for the times.
        peak_growth_kib = std::max(peak_growth_kib, peak_kib - before_kib);

        QProcess curl;
        QElapsedTimer curl_timer;
        curl_timer.start();
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-sS"), QStringLiteral("--noproxy"), QStringLiteral("*"),
                    QStringLiteral("-o"), world.filePath(QStringLiteral("curl.out")), url});
        bench::run_until([&] { return curl.state() == QProcess::NotRunning; }, 600000);
        // The timer is read here but not restarted, so the later reading covers the download and
        // the digest together: 0.2 s of curl and 0.3 s of openssl give 0.5 s.
        curl_times.push_back(double(curl_timer.nsecsElapsed()) / 1e9);
        // The bare counterpart of the verification: the same digest over the file curl wrote.
        QProcess digest_tool;
        digest_tool.setStandardOutputFile(QProcess::nullDevice());
        digest_tool.start(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"),
                                                      world.filePath(QStringLiteral("curl.out"))});
        bench::run_until([&] { return digest_tool.state() == QProcess::NotRunning; }, 600000);
        verified_curl_times.push_back(double(curl_timer.nsecsElapsed()) / 1e9);
    }
    // The server turns SIGTERM into a normal end of its event loop. Waiting lets it close its
    // files before the temporary folder is removed.
    server.terminate();
    server.waitForFinished(5000);

    const double mib_d = double(mib);
    std::printf("update download of %d MiB from the local server, %d runs (median)\n", mib, runs);
    std::printf("  update worker (download + size + SHA-256 + rename): %.3f s  %.0f MiB/s\n", median(ours),
                mib_d / median(ours));
    std::printf("  curl to a file (no verification):                   %.3f s  %.0f MiB/s\n",
                median(curl_times), mib_d / median(curl_times));
    std::printf("  curl, then openssl dgst -sha256 of its file:        %.3f s  %.0f MiB/s\n",
                median(verified_curl_times), mib_d / median(verified_curl_times));
    std::printf("  resident memory growth during the download: %.1f MiB (file: %d MiB)\n",
                peak_growth_kib / 1024.0, mib);
    return 0;
}
