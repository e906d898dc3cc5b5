/*
 * Drives HttpPool and ApiClient against HTTP servers on the loopback interface, covering
 * connection sharing, streaming, proxies, TLS trust and body limits. Each test starts its own
 * server with a handler that builds the replies, sends requests, then compares what the client
 * returned with what the server recorded. Tests that need the raw response flags call HttpPool
 * directly, while the others go through ApiClient, which returns parsed JSON and reports failure
 * by throwing.
 */
#include "common/client_config.h"
#include "compressed_body.h"
#include "loopback_http_server.h"
#include "net/api_client.h"
#include "net/api_error.h"
#include "net/http_pool.h"
#include "test_certificates.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace lintor;
using lintor::test::encoded;
using lintor::test::Encoding;
using lintor::test::encoding_name;
using lintor::test::LoopbackHttpServer;
using lintor::test::LoopbackReply;
using lintor::test::LoopbackRequest;
using lintor::test::TestCertificates;

namespace {

// Echoes the request target, so a caller can tell its own answer from one meant for another
// request. The target goes into the JSON unescaped, so test paths must not contain quotes or
// backslashes.
LoopbackReply ok_reply(const LoopbackRequest &request) {
    LoopbackReply reply;
    reply.body = R"({"target": ")" + request.target + R"("})";
    return reply;
}

// Sets environment variables for one test and restores them afterwards.
class ScopedEnvironment {
public:
    void set(const char *name, const QByteArray &value) {
        // The separate flag is needed because qgetenv returns an empty array both for an unset
        // variable and for an empty one.
        m_saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv(name, value);
    }
    ~ScopedEnvironment() {
        // Undoing in reverse matters when a name is set twice: going from A to B to C saves A,
        // then B, and restoring B first leaves A as the final value.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->was_set)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }

private:
    struct Saved {
        // Only the pointer is kept, so the name must outlive this object; string literals do.
        const char *name;
        QByteArray value;
        bool was_set;
    };
    std::vector<Saved> m_saved;
};

// Calls `count` requests from each of `threads` threads at once; returns how many succeeded.
int call_concurrently(const ApiClient &api, int threads, int count) {
    std::atomic<int> succeeded{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value because the loop changes it while workers run.
        // The other captures are references, which stay valid because every worker is joined
        // before the function returns.
        workers.emplace_back([&, t] {
            for (int i = 0; i < count; ++i) {
                const QString path = QStringLiteral("/api/t%1/r%2").arg(t).arg(i);
                // An exception leaving a thread's function would terminate the process, so a
                // failed call is swallowed here and simply goes uncounted.
                try {
                    const Json result = api.request(QStringLiteral("GET"), path);
                    // Paths are unique, such as /api/t2/r5, so an answer delivered to the wrong
                    // caller is not counted as a success.
                    if (result.value("target", std::string()) == ustr(path))
                        ++succeeded;
                } catch (const std::exception &) {
                }
            }
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    return succeeded;
}

} // namespace

class TestHttpPool : public QObject {
    Q_OBJECT
private slots:
    void concurrent_calls_share_connections();
    void at_most_sixteen_exchanges_at_once();
    void streamed_body_data();
    void streamed_body();
    void proxy_environment_is_ignored();
    void headers_and_body_cap_data();
    void headers_and_body_cap();
    void extra_ca_is_added_to_system_roots();
    void extra_ca_bundle_from_environment();
};

void TestHttpPool::concurrent_calls_share_connections() {
    LoopbackHttpServer server(&ok_reply);
    ApiClient api(server.url());
    QCOMPARE(call_concurrently(api, 8, 50), 400);
    // Exactly 8 × 50 requests must arrive, so a request sent twice would fail here even if all
    // callers succeeded.
    QCOMPARE(server.requests().size(), 400);
    // Kept-alive connections are reused: far fewer connections than requests.
    QVERIFY2(server.connection_count() <= 16, qPrintable(QString::number(server.connection_count())));
}

void TestHttpPool::at_most_sixteen_exchanges_at_once() {
    LoopbackHttpServer server([](const LoopbackRequest &request) {
        LoopbackReply reply = ok_reply(request);
        // The delay keeps exchanges open long enough to overlap; with instant replies the limit
        // might never come under pressure.
        reply.delay_ms = 20;
        return reply;
    });
    ApiClient api(server.url());
    // With 24 threads and 16 places, some callers have to wait, and all 24 × 4 calls must still
    // succeed.
    QCOMPARE(call_concurrently(api, 24, 4), 96);
    QVERIFY2(server.max_in_flight() <= 16, qPrintable(QString::number(server.max_in_flight())));
}

void TestHttpPool::streamed_body_data() {
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("complete");
    // The body is 200000 bytes, so a limit of 300000 is never reached and one of 50000 is crossed
    // partway.
    QTest::newRow("within the limit") << 300000 << true;
    QTest::newRow("over the limit") << 50000 << false;
}

void TestHttpPool::streamed_body() {
    QFETCH(int, limit);
    QFETCH(bool, complete);
    QByteArray body(200000, '\0');
    // The pattern repeats only every 256 bytes (index 37 gives 259, stored as 3), so most lost or
    // misplaced pieces show up in the comparison.
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char(i * 7);
    LoopbackHttpServer server([&](const LoopbackRequest &) {
        LoopbackReply reply;
        reply.body = body;
        return reply;
    });
    HttpPool pool;
    HttpRequest request;
    request.url = (server.url() + QStringLiteral("/object")).toUtf8();
    QByteArray received;
    request.on_data = [&](const char *data, size_t size) {
        // The piece is appended before the check, so the total can pass the limit by part of one
        // piece. Returning false is what stops the transfer.
        received.append(data, qsizetype(size));
        return received.size() <= limit;
    };
    const HttpResponse response = pool.perform(request);
    QCOMPARE(response.received, complete);
    QCOMPARE(response.aborted, !complete);
    // Bytes handed to the callback are not also collected in the response, whichever way the
    // transfer ends.
    QVERIFY(response.body.isEmpty());
    if (complete) {
        QCOMPARE(response.status, 200);
        QCOMPARE(received, body);
    } else {
        QVERIFY(!response.transport_error.isEmpty());
        QVERIFY(received.size() < body.size());
    }
}

void TestHttpPool::proxy_environment_is_ignored() {
    // This server answers normally, so a proxied request would succeed too; only the request
    // counts show which server was reached.
    LoopbackHttpServer proxy(&ok_reply);
    LoopbackHttpServer server(&ok_reply);
    ScopedEnvironment environment;
    for (const char *name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        environment.set(name, proxy.url().toUtf8());
    // Overrides inherited exemptions, which could keep loopback requests off the proxy and hide
    // the behaviour under test.
    environment.set("no_proxy", "");
    environment.set("NO_PROXY", "");

    ApiClient api(server.url());
    api.request(QStringLiteral("GET"), QStringLiteral("/api/direct"));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(proxy.requests().size(), 0);
}

void TestHttpPool::extra_ca_is_added_to_system_roots() {
    const TestCertificates certificates = TestCertificates::generate();
    LoopbackHttpServer server(&ok_reply, certificates.server_configuration());
    const QString address = QStringLiteral("https://127.0.0.1:%1").arg(server.port());

    ApiClient trusting(address, certificates.ca_pem);
    QCOMPARE(trusting.request(QStringLiteral("GET"), QStringLiteral("/api/tls")),
             Json::parse(R"({"target": "/api/tls"})"));

    // Without the extra certificate the server's chain is not trusted: verification stays on.
    ApiClient plain(address);
    try {
        plain.request(QStringLiteral("GET"), QStringLiteral("/api/tls"));
        QFAIL("an untrusted certificate was accepted");
    } catch (const ApiError &error) {
        QVERIFY2(error.message().startsWith(QStringLiteral("无法连接服务器：")), qPrintable(error.message()));
        // The handshake fails before any HTTP answer exists, so there is no status to report.
        QCOMPARE(error.status(), std::nullopt);
    }
    // Only the first client's request was received; the second never got past the handshake.
    QCOMPARE(server.requests().size(), 1);
}

void TestHttpPool::extra_ca_bundle_from_environment() {
    const TestCertificates certificates = TestCertificates::generate();
    LoopbackHttpServer server(&ok_reply, certificates.server_configuration());
    QTemporaryDir folder;
    QFile bundle(folder.filePath(QStringLiteral("local-ca.pem")));
    QVERIFY(bundle.open(QIODevice::WriteOnly));
    bundle.write(certificates.ca_pem);
    // Closing flushes the certificate to disk before the client needs it.
    bundle.close();

    ScopedEnvironment environment;
    // Must be set before the configuration below is built. No certificate is passed in code, so
    // success depends on this variable.
    environment.set("LINTOR_CA_BUNDLE", bundle.fileName().toUtf8());
    const ClientConfig config(QStringLiteral("https://127.0.0.1:%1").arg(server.port()),
                              QStringLiteral("default"));
    ApiClient api(config);
    QCOMPARE(api.request(QStringLiteral("GET"), QStringLiteral("/api/env")),
             Json::parse(R"({"target": "/api/env"})"));
}

void TestHttpPool::headers_and_body_cap_data() {
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<qint64>("decoded"); // the body's length once decoded
    QTest::addColumn<bool>("received");
    // Taken from a default request so the rows follow the default if it changes; they need it to
    // be at least 1000 bytes and below 24 MiB.
    const qint64 fallback = HttpRequest().max_body_bytes;
    for (Encoding encoding : {Encoding::Identity, Encoding::Deflate, Encoding::Gzip}) {
        const char *name = encoding_name(encoding);
        QTest::addRow("%s, the default cap", name) << fallback << int(encoding) << qint64(1000) << true;
        QTest::addRow("%s, room to spare", name) << qint64(4096) << int(encoding) << qint64(1000) << true;
        // The cap is inclusive: 1000 decoded bytes pass a cap of 1000 and fail one of 999.
        QTest::addRow("%s, exactly the cap", name) << qint64(1000) << int(encoding) << qint64(1000) << true;
        QTest::addRow("%s, one byte short", name) << qint64(999) << int(encoding) << qint64(1000) << false;
        // A few kilobytes on the wire for the compressed ones.
        QTest::addRow("%s, 24 MiB against the default", name)
            << fallback << int(encoding) << qint64(24 * 1024 * 1024) << false;
    }
}

// An answer's entity tag reaches the caller, and a body larger than the caller allows, once
// decoded, is cut off rather than read whole.
void TestHttpPool::headers_and_body_cap() {
    QFETCH(qint64, cap);
    QFETCH(int, encoding);
    QFETCH(qint64, decoded);
    QFETCH(bool, received);
    // A run of one letter compresses to far less than the cap, so the compressed rows fail only if
    // decoded bytes are counted.
    const QByteArray body(decoded, 'x');
    const QByteArray sent = encoded(body, Encoding(encoding));
    LoopbackHttpServer server([&](const LoopbackRequest &) {
        LoopbackReply reply;
        reply.body = sent;
        reply.headers << qMakePair(QByteArray("ETag"), QByteArray("\"v1\""));
        if (Encoding(encoding) != Encoding::Identity)
            reply.headers << qMakePair(QByteArray("Content-Encoding"),
                                       QByteArray(encoding_name(Encoding(encoding))));
        return reply;
    });
    HttpPool pool;
    HttpRequest request;
    request.url = server.url().toUtf8();
    request.max_body_bytes = cap;
    const HttpResponse response = pool.perform(request);
    QCOMPARE(response.received, received);
    QCOMPARE(response.too_large, !received);
    QCOMPARE(response.aborted, !received);
    if (received) {
        QCOMPARE(response.body, body);
        // Looked up in lower case although sent as ETag, since header names ignore case. The
        // quotes belong to the value.
        QCOMPARE(HttpPool::header(response, "etag"), QByteArray("\"v1\""));
    } else {
        // The status line arrived before the cut, so it is still reported, but the partial body is
        // not handed over.
        QCOMPARE(response.status, 200);
        QVERIFY(response.body.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestHttpPool)
#include "tst_http_pool.moc"
