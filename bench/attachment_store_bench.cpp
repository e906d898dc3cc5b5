// Prints what one 10 MiB file costs through the local server over loopback TLS with libcurl:
// initiate, the PUT to the object store, "complete", the partner's download grant and GET, each
// phase and the whole as the median (and the slowest) of the runs, plus the process's resident
// memory before and at its peak. The server runs in this process on its own thread, as a
// self-hosted one would on the machine; curl verifies it against the server's own CA.
// Usage: lintor-attachment-bench [--runs N] [--megabytes M]
#include "bench_support.h"
#include "server/server.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;
using lintor::bench::median;
using lintor::bench::resident_kib;

// The kernel's ru_maxrss is a high-water mark for the whole process, in KiB on Linux. It never
// falls, so one reading after the last run covers every run, the server thread included.
long peak_resident_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A read cursor over bytes it does not own: the array has to outlive the transfer, and read_piece
// moves the offset forward.
struct Upload {
    const QByteArray *data = nullptr;
    qint64 offset = 0;
};

// Called by curl whenever it wants more body. At the end of the data nothing is left, so it copies
// nothing and returns 0, which curl takes as the end of the body. A 10 MiB file takes at least 160
// calls (10485760 / 65536).
size_t read_piece(char *buffer, size_t size, size_t count, void *user) {
    auto *upload = static_cast<Upload *>(user);
    // 64 KiB pieces, as the client streams them.
    const qint64 wanted = std::min<qint64>(qint64(size * count), 65536);
    const qint64 left = upload->data->size() - upload->offset;
    const qint64 piece = std::min(wanted, left);
    std::memcpy(buffer, upload->data->constData() + upload->offset, size_t(piece));
    upload->offset += piece;
    return size_t(piece);
}

// May run many times for one answer, so it appends. Returning any count other than the one offered
// would make curl abort the transfer with a write error.
size_t collect(char *data, size_t size, size_t count, void *user) {
    static_cast<QByteArray *>(user)->append(data, qsizetype(size * count));
    return size * count;
}

// One request with curl; the status and body, or absent when no answer came.
struct Answer {
    long status = 0;
    QByteArray body;
};

// Blocks until the answer is complete. Each call makes its own easy handle and so opens a new
// connection, which puts a TCP and TLS handshake into every phase measured. A PUT needs a non-null
// upload_body; a POST accepts null as an empty body; a GET ignores it.
std::optional<Answer> request(const char *method, const std::string &url,
                              const std::vector<std::string> &headers, const QByteArray *upload_body,
                              const std::string &ca_file) {
    CURL *curl = curl_easy_init();
    Answer answer;
    Upload upload{upload_body, 0};
    curl_slist *list = nullptr;
    for (const std::string &header : headers)
        list = curl_slist_append(list, header.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    // The wildcard switches off any proxy set in the environment, so the requests go straight to
    // loopback.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    // Keeps curl from using signals for timeouts, which would be process-wide while the server
    // thread is running.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    if (std::strcmp(method, "PUT") == 0) {
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_piece);
        curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
        // Announcing the size gives the PUT a Content-Length; without it curl would not know the
        // length in advance.
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(upload_body->size()));
    } else if (std::strcmp(method, "POST") == 0) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // curl keeps this pointer without copying, so the body must stay alive until the transfer
        // ends. The empty string matters for "complete": with a null pointer curl would ask the
        // read callback for a body instead.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, upload_body ? upload_body->constData() : "");
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(upload_body ? upload_body->size() : 0));
    }
    const CURLcode result = curl_easy_perform(curl);
    // Must come before the cleanup, which frees the handle. An HTTP error such as 404 still counts
    // as CURLE_OK here, so callers check the status themselves.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK) {
        std::fprintf(stderr, "%s %s: %s\n", method, url.c_str(), curl_easy_strerror(result));
        return std::nullopt;
    }
    return answer;
}

std::string hex_digest(const QByteArray &data, QCryptographicHash::Algorithm algorithm) {
    return QCryptographicHash::hash(data, algorithm).toHex().toStdString();
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    int runs = 5;
    qint64 megabytes = 10;
    // Options are read in pairs: an unknown pair is skipped, and a last option without a value is
    // ignored. Text that is not a number reads as 0 and is raised to 1.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--megabytes") == 0)
            megabytes = std::clamp<qint64>(std::atoll(argv[i + 1]), 1, 10);
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);

    QTemporaryDir dir;
    QThread thread;
    thread.start();
    auto *server = new lintor::server::Server;
    // The move comes before start, so that the server is started on the thread whose event loop
    // will serve it.
    server->moveToThread(&thread);
    bool started = false;
    QString error, token_brown, token_white, api, ca;
    // The blocking call makes the captures by reference sound: main waits here until the lambda
    // has filled the tokens, the URL and the CA path.
    QMetaObject::invokeMethod(
        server,
        [&] {
            lintor::server::Server::Options options;
            options.data_dir = dir.path();
            started = server->start(options, &error);
            if (!started)
                return;
            const qint64 brown = server->create_account("bench_brown", "password-1", "brown");
            const qint64 white = server->create_account("bench_white", "password-2", "white");
            server->pair_accounts(brown, white);
            token_brown = server->create_session(brown);
            token_white = server->create_session(white);
            api = server->api_url();
            ca = server->ca_certificate_path();
        },
        Qt::BlockingQueuedConnection);
    if (!started) {
        std::fprintf(stderr, "server did not start: %s\n", qPrintable(error));
        return 1;
    }

    // The fixed seed gives the same bytes on every launch, and random data leaves nothing for
    // compression to gain.
    std::mt19937_64 random(42);
    QByteArray data(megabytes * 1024 * 1024, Qt::Uninitialized);
    // The size is a whole number of MiB, so steps of 8 bytes fill the array with no uninitialized
    // tail.
    for (qsizetype i = 0; i + 8 <= data.size(); i += 8) {
        const quint64 value = random();
        std::memcpy(data.data() + i, &value, 8);
    }
    const std::string ca_file = ca.toStdString();
    const std::string auth_brown = "Authorization: Bearer " + token_brown.toStdString();
    const std::string auth_white = "Authorization: Bearer " + token_white.toStdString();
    // Read after the file is built and the server is up, so the baseline already holds the source
    // copy.
    const long resident_before = resident_kib();

    // The client computes the digests while it prepares the file, before it talks to the server.
    const Json body{{"kind", "file"},
                    {"filename", "bench.bin"},
                    {"variants",
                     {{"file",
                       {{"size", data.size()},
                        {"sha256", hex_digest(data, QCryptographicHash::Sha256)},
                        {"md5", hex_digest(data, QCryptographicHash::Md5)},
                        {"mime_type", "application/octet-stream"},
                        {"width", 0},
                        {"height", 0}}}}}};
    const QByteArray json = QByteArray::fromStdString(body.dump());

    std::vector<double> initiate_ms, put_ms, complete_ms, grant_ms, get_ms, total_ms;
    for (int run = 0; run < runs; ++run) {
        // One clock runs through the whole round without a restart, so every t_ value is the time
        // since the round began.
        QElapsedTimer clock;
        clock.start();
        const auto started_answer = request("POST", api.toStdString() + "/api/attachments/initiate",
                                            {auth_brown, "Content-Type: application/json"}, &json, ca_file);
        const double t_initiate = double(clock.nsecsElapsed()) / 1e6;
        if (!started_answer || started_answer->status != 200) {
            std::fprintf(stderr, "initiate failed: %s\n",
                         started_answer ? started_answer->body.constData() : "");
            return 1;
        }
        const Json grant = Json::parse(started_answer->body.toStdString(), nullptr, false);
        const std::string id = grant["attachment_id"].get<std::string>();
        const Json &upload = grant["uploads"]["file"];
        // The PUT sends exactly the headers the grant lists and no bearer token.
        std::vector<std::string> put_headers;
        for (const auto &[name, value] : upload["headers"].items())
            put_headers.push_back(name + ": " + value.get<std::string>());
        const auto put = request("PUT", upload["url"].get<std::string>(), put_headers, &data, ca_file);
        const double t_put = double(clock.nsecsElapsed()) / 1e6;
        const auto done = request("POST", api.toStdString() + "/api/attachments/" + id + "/complete",
                                  {auth_brown}, nullptr, ca_file);
        const double t_complete = double(clock.nsecsElapsed()) / 1e6;
        const auto download =
            request("GET", api.toStdString() + "/api/attachments/" + id + "/download?variant=file",
                    {auth_white}, nullptr, ca_file);
        const double t_grant = double(clock.nsecsElapsed()) / 1e6;
        // The three answers are checked together once the last of them is timed, so "complete" and
        // the grant are requested even after a failed PUT.
        if (!put || put->status != 200 || !done || done->status != 200 || !download ||
            download->status != 200) {
            std::fprintf(stderr, "upload, complete or grant failed\n");
            return 1;
        }
        const Json link = Json::parse(download->body.toStdString(), nullptr, false);
        const auto fetched = request("GET", link["url"].get<std::string>(), {}, nullptr, ca_file);
        const double t_get = double(clock.nsecsElapsed()) / 1e6;
        // The byte comparison with the source comes after t_get is taken, so it adds nothing to
        // the GET figure.
        if (!fetched || fetched->status != 200 || fetched->body != data) {
            std::fprintf(stderr, "download failed or differs\n");
            return 1;
        }
        initiate_ms.push_back(t_initiate);
        // Differences turn the running times into phases: with t_initiate at 4 ms and t_put at 30
        // ms, the PUT took 26 ms.
        put_ms.push_back(t_put - t_initiate);
        complete_ms.push_back(t_complete - t_put);
        grant_ms.push_back(t_grant - t_complete);
        get_ms.push_back(t_get - t_grant);
        total_ms.push_back(t_get);
    }

    std::printf("attachment store: %lld MiB file over loopback TLS with libcurl, %d runs\n",
                static_cast<long long>(megabytes), runs);
    // Needs at least one value, which holds because runs is never below 1. With an even number of
    // runs the median is the upper middle value, not an average.
    auto line = [](const char *what, const std::vector<double> &values) {
        std::printf("  %-22s median %8.1f ms   slowest %8.1f ms\n", what, median(values),
                    *std::max_element(values.begin(), values.end()));
    };
    line("initiate", initiate_ms);
    line("PUT to object store", put_ms);
    line("complete", complete_ms);
    line("download grant", grant_ms);
    line("GET from object store", get_ms);
    line("whole send + receive", total_ms);
    // The file crosses the loopback twice, hence the factor 2: 10 MiB with a median of 200 ms
    // gives 20 / 0.2 = 100 MiB/s. The time includes the three small API requests.
    const double mib_per_s = double(megabytes) * 2 / (median(total_ms) / 1000.0);
    std::printf("  throughput (up + down) %.1f MiB/s\n", mib_per_s);
    std::printf("  resident memory: %ld KiB before the runs, peak %ld KiB (the file itself: %lld KiB, held "
                "by the bench twice: the source and the downloaded copy)\n",
                resident_before, peak_resident_kib(), static_cast<long long>(data.size() / 1024));

    // The server is deleted on the thread it lives on, while that thread's event loop still runs.
    // Quitting first would leave this blocking call waiting forever.
    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    curl_global_cleanup();
    return 0;
}
