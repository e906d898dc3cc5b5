/*
 * Runs AttachmentService uploads and downloads against two loopback servers and checks both what
 * reached them and the text a user would read. An upload initiates over the REST side, PUTs its
 * variants to the store and then calls complete; the failing and cancelled uploads that got a
 * usable id are expected to end in one DELETE. A download asks the REST side for a grant holding
 * URL, size and SHA-256, then GETs the bytes and checks them against it. A test sets the hooks of
 * FakeStorage before it calls the service, because the handlers read them on the servers' thread.
 * Failures travel as exceptions, which failure_text turns into the text that is compared.
 */
#include "attachments/attachment_service.h"
#include "attachments/attachment_texts.h"
#include "attachments/object_store_client.h"
#include "attachments/transfer_failure.h"
#include "common/constants.h"
#include "loopback_http_server.h"
#include "net/api_client.h"
#include "test_certificates.h"

#include <QCryptographicHash>
#include <QMutex>
#include <QUrlQuery>
#include <QtTest>

#include <functional>
#include <thread>

using namespace lintor;
using lintor::test::LoopbackHttpServer;
using lintor::test::LoopbackReply;
using lintor::test::LoopbackRequest;
using lintor::test::TestCertificates;

namespace {

LoopbackReply json_reply(const Json &body, int status = 200) {
    LoopbackReply reply;
    reply.status = status;
    reply.body = QByteArray::fromStdString(dump_json(body));
    reply.headers = {{"Content-Type", "application/json"}};
    return reply;
}

// Fills the buffer with a repeatable pattern. The remainder is taken before the seed is added, so
// with seed 'a' (97) the first values are 97, 128 and 159. As 251 is prime, the pattern repeats
// every 251 bytes and does not line up with power-of-two chunks, so a lost or shifted chunk
// changes the content. Two different seeds differ at every position.
QByteArray bytes_of(qsizetype size, char seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 31 % 251);
    return bytes;
}

// The server side of the transfers: the REST endpoints on plain loopback HTTP and the object
// store on loopback HTTPS with a certificate of the test's own CA. Each behaviour can be
// replaced by a test; what happened is kept for checks.
struct FakeStorage {
    TestCertificates certificates = TestCertificates::generate();
    // Guards the records below, which the handlers write on the servers' thread. It is not
    // recursive, so a handler must not hold it while it runs a hook that may lock it too.
    QMutex mutex;
    QMap<QByteArray, QByteArray> stored; // object path -> bytes PUT
    QList<QByteArray> deletes;
    int completes = 0;
    // Hooks, called on the servers' thread.
    std::function<Json(const QString &url_base, const Json &variants)> initiate;
    // Optional. It can refuse a PUT or answer it with a body; a plain empty success falls through
    // to the normal storing in serve_store.
    std::function<LoopbackReply(const LoopbackRequest &)> put;
    std::function<LoopbackReply()> complete;
    // Has no default: a test that downloads must set it first, as calling an empty std::function
    // throws.
    std::function<Json(const QString &variant)> grant;
    std::function<LoopbackReply(const LoopbackRequest &)> get;

    // The servers are declared after the mutex, the records and the hooks. Members are destroyed
    // in reverse order, so the servers go first, while everything their handlers reach through
    // `this` still exists.
    std::unique_ptr<LoopbackHttpServer> store;
    std::unique_ptr<LoopbackHttpServer> api_server;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<ObjectStoreClient> object_store;

    // The handlers capture `this`, so the object has to stay where it was built. Each server is
    // created before the code that needs its port or URL.
    FakeStorage() {
        store = std::make_unique<LoopbackHttpServer>(
            [this](const LoopbackRequest &request) { return serve_store(request); },
            certificates.server_configuration());
        api_server = std::make_unique<LoopbackHttpServer>(
            [this](const LoopbackRequest &request) { return serve_api(request); });
        api = std::make_unique<ApiClient>(api_server->url());
        // Trusting the test CA is what lets the HTTPS connection to the store succeed;
        // an_untrusted_certificate_fails swaps this client for one without that CA.
        object_store = std::make_unique<ObjectStoreClient>(certificates.ca_pem);
        initiate = [this](const QString &, const Json &variants) {
            return default_initiate(variants);
        };
    }

    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(store->port()); }
    QString base() const { return QStringLiteral("https://") + host(); }
    // Builds a new service from the current clients on each call, so a client replaced beforehand
    // is the one used.
    AttachmentService service() const { return AttachmentService(*api, *object_store, host()); }

    // Answers initiate as the real endpoint would for honest input: one upload per variant sent,
    // with a URL below /attachments/att1/ and the headers its PUT has to carry. Tests that need a
    // bad answer call this and alter the result.
    Json default_initiate(const Json &variants) const {
        Json uploads = Json::object();
        for (auto it = variants.begin(); it != variants.end(); ++it) {
            // The metadata carries the MD5 as hex, while Content-MD5 is the base64 of the raw
            // digest: 32 hex digits become 16 bytes and then 24 base64 characters.
            const QByteArray md5 = QByteArray::fromHex(QByteArray::fromStdString(it.value()["md5"]));
            uploads[it.key()] = {{"url", ustr(base() + "/attachments/att1/" + qstr(it.key()))},
                                 {"headers",
                                  {{"Content-Type", it.value()["mime_type"]},
                                   {"Content-Length", std::to_string(it.value()["size"].get<qint64>())},
                                   {"Content-MD5", md5.toBase64().toStdString()}}}};
        }
        return Json{{"attachment_id", "att1"}, {"uploads", uploads}};
    }

    // Dispatches on method and path, and answers 404 to whatever matches no branch, so a call to
    // an unexpected endpoint shows up as a failed request.
    LoopbackReply serve_api(const LoopbackRequest &request) {
        // The query is cut off for matching; the download branch reads it again from the full
        // target.
        const QByteArray path = request.target.split('?').first();
        if (request.method == "POST" && path == "/api/attachments/initiate") {
            const std::optional<Json> body =
                parse_json(std::string_view(request.body.constData(), size_t(request.body.size())));
            // A body that is not valid JSON counts as having no variants. The hook also gets the
            // store's base URL, so it can build grants without reaching into this object.
            return json_reply(initiate(base(), body ? (*body)["variants"] : Json::object()));
        }
        if (request.method == "POST" && path == "/api/attachments/att1/complete") {
            {
                // The inner scope releases the lock before the complete hook runs. The count goes
                // up first, so a call whose hook cancels the upload is still counted.
                QMutexLocker lock(&mutex);
                ++completes;
            }
            if (complete)
                return complete();
            return json_reply({{"image_id", "att1"}, {"attachment_id", "att1"}});
        }
        // Any DELETE is accepted and its path recorded, so a wrong path appears in the comparison
        // with `deletes` instead of as a 404.
        if (request.method == "DELETE") {
            QMutexLocker lock(&mutex);
            deletes.append(path);
            return json_reply(Json::object());
        }
        if (request.method == "GET" && path == "/api/attachments/att1/download") {
            const QString variant =
                QUrlQuery(QString::fromUtf8(request.target.mid(request.target.indexOf('?') + 1)))
                    .queryItemValue(QStringLiteral("variant"));
            return json_reply(grant(variant));
        }
        return json_reply({{"detail", "not found"}}, 404);
    }

    LoopbackReply serve_store(const LoopbackRequest &request) {
        if (request.method == "PUT") {
            if (put) {
                LoopbackReply reply = put(request);
                // A hook reply is final when it has a status of 300 or more or a body. In both
                // cases the PUT is not stored here, so a hook that answers success with a body
                // must store the bytes itself.
                if (reply.status >= 300 || !reply.body.isEmpty())
                    return reply;
            }
            QMutexLocker lock(&mutex);
            stored.insert(request.target, request.body);
            return LoopbackReply{};
        }
        if (get)
            return get(request);
        // An unknown path gives an empty body with the default status, not an error.
        LoopbackReply reply;
        QMutexLocker lock(&mutex);
        reply.body = stored.value(request.target);
        return reply;
    }

    // Zero here proves that no request reached the store, which is how tests show that a grant was
    // refused up front.
    int store_requests() const { return int(store->requests().size()); }
};

// The size is taken as Json, not as a number, so that a test can grant text, null or a fraction.
Json grant_for(const QString &url, const Json &size, const QString &sha256) {
    return Json{{"url", ustr(url)}, {"size", size}, {"sha256", ustr(sha256)}};
}

QString sha256_of(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Collects progress reports under a lock, since they may come from a transfer's thread. The
// reporter captures `this`, so the log must outlive the transfer.
struct ProgressLog {
    QMutex mutex;
    QList<QPair<int, QString>> reports;
    TransferProgress reporter() {
        return [this](int percent, const QString &text) {
            QMutexLocker lock(&mutex);
            reports.append({percent, text});
        };
    }
};

// The text the user would read for what `call` threw, as the transfer reports it; empty when it
// did not throw.
template <typename Call> QString failure_text(Call call) {
    try {
        call();
    } catch (...) {
        // Takes no argument and works on the exception being handled, so it has to be called
        // inside the catch block.
        return transfer_failure_text();
    }
    return {};
}

// The image comes first and the thumbnail second, and tests rely on these indexes. The two seeds
// give different content, so bodies sent to each other's URL would be noticed.
VariantList picture_variants(qsizetype image_size = 300000, qsizetype thumb_size = 70000) {
    return {
        {QStringLiteral("image"), {bytes_of(image_size, 'a'), QStringLiteral("image/webp"), 640, 480}},
        {QStringLiteral("thumbnail"), {bytes_of(thumb_size, 'b'), QStringLiteral("image/webp"), 480, 360}}};
}

} // namespace

// Each slot is one test, and a slot ending in _data supplies the rows for the slot of the same
// name. Every test builds its own FakeStorage, so no records carry over from one to the next.
class TestAttachmentService : public QObject {
    Q_OBJECT

private slots:
    void upload_sends_every_variant_with_the_grant_headers() {
        // Proxies of the environment are never used for the object store.
        qputenv("https_proxy", "http://127.0.0.1:9");
        // The variables are set before the clients are built, so they are visible both at
        // construction and during the transfer. They point away from the store, so an upload that
        // followed them would not arrive.
        qputenv("HTTPS_PROXY", "http://127.0.0.1:9");
        qputenv("ALL_PROXY", "http://127.0.0.1:9");
        FakeStorage storage;
        const VariantList variants = picture_variants();
        ProgressLog log;
        const Json metadata = storage.service().upload(QStringLiteral("tok"), QStringLiteral("image"),
                                                       QStringLiteral("图片.webp"), variants, log.reporter(),
                                                       std::make_shared<CancelFlag>());
        // Removed before the first check, because a failing QCOMPARE returns from the function and
        // would leave the variables set for later tests.
        qunsetenv("https_proxy");
        qunsetenv("HTTPS_PROXY");
        qunsetenv("ALL_PROXY");

        // This id comes from serve_api's answer to complete, so upload has to hand that answer
        // back to its caller.
        QCOMPARE(qstr(metadata["image_id"].get<std::string>()), QStringLiteral("att1"));
        QCOMPARE(storage.stored.value("/attachments/att1/image"), variants[0].variant.data);
        QCOMPARE(storage.stored.value("/attachments/att1/thumbnail"), variants[1].variant.data);
        QCOMPARE(storage.completes, 1);
        QVERIFY(storage.deletes.isEmpty());

        // Initiate is the first request of an upload, so first() is the one with the metadata;
        // complete follows it.
        const QList<LoopbackRequest> initiates = storage.api_server->requests();
        const Json sent = *parse_json(
            std::string_view(initiates.first().body.constData(), size_t(initiates.first().body.size())));
        QCOMPARE(sent["kind"], Json("image"));
        QCOMPARE(sent["filename"], Json("图片.webp"));
        QCOMPARE(sent["variants"]["image"], variant_metadata(variants[0].variant));
        QCOMPARE(sent["variants"]["thumbnail"], variant_metadata(variants[1].variant));
        // The header names are compared as a whole set, sorted to make the order irrelevant. An
        // extra header therefore fails the test, including an Authorization header that would
        // carry the API token to the store.
        for (const LoopbackRequest &put : storage.store->requests()) {
            QCOMPARE(put.method, QByteArray("PUT"));
            QStringList names;
            for (auto it = put.headers.cbegin(); it != put.headers.cend(); ++it)
                names.append(QString::fromLatin1(it.key()));
            names.sort();
            QCOMPARE(names, QStringList({"content-length", "content-md5", "content-type", "host"}));
            QCOMPARE(put.headers.value("content-type"), QByteArray("image/webp"));
        }

        // Progress climbs to at most 94 while uploading, then 95 while the server checks.
        QVERIFY(log.reports.size() >= 3);
        // Starting at -1 allows a first report of 0. Each later percent must be strictly higher,
        // so repeats fail too, even though two variants share the one scale.
        int previous = -1;
        // Stops before the last report, which belongs to the checking stage and is compared
        // separately.
        for (qsizetype i = 0; i + 1 < log.reports.size(); ++i) {
            QCOMPARE(log.reports[i].second, attachment_texts::UPLOADING);
            QVERIFY(log.reports[i].first <= 94);
            QVERIFY(log.reports[i].first > previous);
            previous = log.reports[i].first;
        }
        QCOMPARE(log.reports.last(), qMakePair(95, attachment_texts::VERIFYING));
        // Once all bytes of both variants are sent the scale stands at exactly 94, so the step to
        // 95 marks the change of stage.
        QCOMPARE(log.reports[log.reports.size() - 2].first, 94);
    }

    void a_failing_put_stops_its_sibling_and_deletes_the_attachment() {
        FakeStorage storage;
        // The default reply for the image falls through to storing, so the image would appear in
        // `stored` if its PUT were allowed to finish.
        storage.put = [](const LoopbackRequest &request) {
            LoopbackReply reply;
            if (request.target.endsWith("/thumbnail"))
                reply.status = 500;
            return reply;
        };
        // The full picture moves slowly, so the thumbnail's refusal comes first.
        ProgressLog log;
        // Sleeping in the progress callback holds back the transfer that reports. The size
        // difference helps as well: 4 MiB against 60000 bytes.
        const TransferProgress slow = [&](int percent, const QString &text) {
            log.reporter()(percent, text);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        };
        const VariantList variants = picture_variants(4 * 1024 * 1024, 60000);
        const QString text = failure_text([&] {
            storage.service().upload(QStringLiteral("tok"), QStringLiteral("image"),
                                     QStringLiteral("图片.webp"), variants, slow,
                                     std::make_shared<CancelFlag>());
        });
        QCOMPARE(text, attachment_texts::TRANSFER_FAILED);
        // The handler stores a PUT when it has the request with its body, so a missing entry means
        // the image was cut off before it was complete.
        QVERIFY(!storage.stored.contains("/attachments/att1/image"));
        QCOMPARE(storage.deletes, QList<QByteArray>{"/api/attachments/att1"});
        QCOMPARE(storage.completes, 0);
        // Percents climb strictly and stop at 94, so a finished upload could give up to 95 of
        // these reports. Staying below 60 indicates that the image stopped early instead of
        // running on after the refusal.
        QVERIFY(log.reports.size() < 60);
    }

    // The store's answer to a PUT is read only up to its cap, counted as it arrives, so a peer
    // cannot keep an upload going by answering without end.
    void put_answers_are_capped_data() {
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QString>("text"); // empty: the upload completes
        QTest::newRow("a short answer") << qint64(200) << QString();
        // The cap itself is still accepted and one byte more is refused, so these two rows pin the
        // exact boundary.
        QTest::newRow("as long as the cap") << ObjectStoreClient::MAX_PUT_REPLY_BYTES << QString();
        QTest::newRow("one byte beyond")
            << ObjectStoreClient::MAX_PUT_REPLY_BYTES + 1 << attachment_texts::TRANSFER_FAILED;
        QTest::newRow("48 MiB") << qint64(48) * 1024 * 1024 << attachment_texts::TRANSFER_FAILED;
    }
    void put_answers_are_capped() {
        QFETCH(qint64, length);
        QFETCH(QString, text);
        FakeStorage storage;
        // The hook stores the bytes itself, because its non-empty answer makes serve_store return
        // before storing.
        storage.put = [&](const LoopbackRequest &request) {
            {
                // Locking here cannot deadlock, as serve_store calls the hook before it takes the
                // same mutex.
                QMutexLocker lock(&storage.mutex);
                storage.stored.insert(request.target, request.body);
            }
            LoopbackReply reply;
            reply.body = QByteArray(length, 'r');
            return reply;
        };
        const QString failure = failure_text([&] {
            storage.service().upload(QStringLiteral("tok"), QStringLiteral("image"),
                                     QStringLiteral("图片.webp"), picture_variants(), {},
                                     std::make_shared<CancelFlag>());
        });
        QCOMPARE(failure, text);
        // An accepted answer leads to one complete and no DELETE; a refused one leads to no
        // complete and a single DELETE, although the answers to both variants are too long.
        QCOMPARE(storage.completes, text.isEmpty() ? 1 : 0);
        QCOMPARE(storage.deletes,
                 text.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{"/api/attachments/att1"});
    }

    void cancelling_during_complete_deletes_the_attachment() {
        FakeStorage storage;
        const CancelToken cancel = std::make_shared<CancelFlag>();
        // The flag is set before the success answer goes out, so the cancel arrives at the last
        // moment of an upload that otherwise worked. The lambda copies the shared pointer and so
        // sets the same flag that upload watches.
        storage.complete = [cancel] {
            cancel->set();
            return json_reply({{"image_id", "att1"}, {"attachment_id", "att1"}});
        };
        const QString text = failure_text([&] {
            storage.service().upload(QStringLiteral("tok"), QStringLiteral("image"),
                                     QStringLiteral("图片.webp"), picture_variants(), {}, cancel);
        });
        QCOMPARE(text, attachment_texts::CANCELLED);
        // Complete did reach the server, so the DELETE checked next has to undo an attachment that
        // was already accepted.
        QCOMPARE(storage.completes, 1);
        QCOMPARE(storage.deletes, QList<QByteArray>{"/api/attachments/att1"});
    }

    // In each URL, %1 is replaced by the store's port when the test runs.
    void bad_grants_are_refused_before_any_connection_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("text");
        // The name localhost normally leads to the same machine, yet it is refused: the host has
        // to match as written, not by where it resolves.
        QTest::newRow("another host")
            << "https://localhost:%1/attachments/att1/file" << attachment_texts::STORAGE_ADDRESS_INVALID;
        QTest::newRow("plain http") << "http://127.0.0.1:%1/attachments/att1/file"
                                    << attachment_texts::STORAGE_ADDRESS_INVALID;
        // The extra digit makes another number of the port: 40000 becomes 140000, which is above
        // 65535, the highest port there is.
        QTest::newRow("another port")
            << "https://127.0.0.1:1%1/attachments/att1/file" << attachment_texts::STORAGE_ADDRESS_INVALID;
        QTest::newRow("a user name") << "https://me@127.0.0.1:%1/attachments/att1/file"
                                     << attachment_texts::STORAGE_ADDRESS_INVALID;
        // Host and port are right here, so this row shows that the path is checked as well.
        QTest::newRow("outside the folder")
            << "https://127.0.0.1:%1/api/me" << attachment_texts::STORAGE_ADDRESS_INVALID;
        // The ending #smuggle is a marker for the test and is removed before use. The address
        // itself is valid, which is why the expected text is the general failure and not the one
        // about the address.
        QTest::newRow("a header smuggled in")
            << "https://127.0.0.1:%1/attachments/att1/file#smuggle" << attachment_texts::TRANSFER_FAILED;
    }
    void bad_grants_are_refused_before_any_connection() {
        QFETCH(QString, url);
        QFETCH(QString, text);
        FakeStorage storage;
        const bool smuggle = url.endsWith(QLatin1String("#smuggle"));
        // Starts from a correct answer and changes one thing, so the refusal can be traced to that
        // change.
        storage.initiate = [&](const QString &, const Json &variants) {
            Json answer = storage.default_initiate(variants);
            answer["uploads"]["file"]["url"] = ustr(url.arg(storage.store->port()).remove("#smuggle"));
            if (smuggle)
                answer["uploads"]["file"]["headers"]["Content-Type"] = "text/plain\r\nX-Evil: 1";
            return answer;
        };
        const VariantList variants = {
            {QStringLiteral("file"), {QByteArray("hello"), QStringLiteral("application/octet-stream")}}};
        QCOMPARE(failure_text([&] {
                     storage.service().upload(QStringLiteral("tok"), QStringLiteral("file"),
                                              QStringLiteral("a.txt"), variants, {},
                                              std::make_shared<CancelFlag>());
                 }),
                 text);
        QCOMPARE(storage.store_requests(), 0);
        // The id in the answer was valid, so the attachment exists on the server and is deleted
        // even though nothing was transferred.
        QCOMPARE(storage.deletes, QList<QByteArray>{"/api/attachments/att1"});
    }

    void an_unexpected_attachment_id_is_refused() {
        FakeStorage storage;
        // The id becomes part of later request paths, such as /api/attachments/att1/complete,
        // where one with ../ in it would point to a different endpoint.
        storage.initiate = [](const QString &, const Json &) {
            return Json{{"attachment_id", "../../etc"}, {"uploads", Json::object()}};
        };
        QCOMPARE(failure_text([&] {
                     storage.service().upload(QStringLiteral("tok"), QStringLiteral("file"),
                                              QStringLiteral("a.txt"),
                                              {{QStringLiteral("file"), {QByteArray("x"), QString()}}}, {},
                                              std::make_shared<CancelFlag>());
                 }),
                 QStringLiteral("附件 ID 无效"));
        QCOMPARE(storage.store_requests(), 0);
    }

    // Each row varies one part of a download: the bytes served, the granted size, the digest or
    // the status. The size is kept as JSON text so that rows can hold values that are not numbers.
    void downloads_data() {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<QByteArray>("grant_size"); // JSON text
        QTest::addColumn<QByteArray>("digest_of");  // what the grant's SHA-256 is of
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text"); // empty: the served bytes come back

        const QByteArray file = bytes_of(300000, 'f');
        const QByteArray size = QByteArray::number(file.size());
        QTest::newRow("a file") << "file" << file << size << file << 200 << QString();
        // A size sent as the string "300000" is accepted like the number, unlike the string "big"
        // further down.
        QTest::newRow("the size as text") << "file" << file << "\"" + size + "\"" << file << 200 << QString();
        // The limit is inclusive, and it belongs to the variant: a thumbnail granted 600000 bytes
        // is refused below.
        QTest::newRow("a thumbnail at its limit")
            << "thumbnail" << bytes_of(MAX_THUMBNAIL_BYTES, 't') << QByteArray::number(MAX_THUMBNAIL_BYTES)
            << bytes_of(MAX_THUMBNAIL_BYTES, 't') << 200 << QString();
        // 300001 bytes arrive for a grant of 300000, so the size stops the download although the
        // digest fits the first 300000.
        QTest::newRow("one byte more than granted")
            << "file" << file + "x" << size << file << 200 << attachment_texts::SIZE_EXCEEDED;
        QTest::newRow("far more than granted")
            << "file" << bytes_of(3 * 1024 * 1024, 'g') << QByteArray("1000") << file << 200
            << attachment_texts::SIZE_EXCEEDED;
        // 1000 bytes stay within the granted 300000, so this is not an excess and is caught by the
        // check after the transfer.
        QTest::newRow("truncated") << "file" << file.left(1000) << size << file << 200
                                   << attachment_texts::CHECK_FAILED;
        // The length is right and the digest is that of other bytes, so only the SHA-256
        // comparison can notice it.
        QTest::newRow("corrupted") << "file" << file << size << QByteArray("other") << 200
                                   << attachment_texts::CHECK_FAILED;
        QTest::newRow("a thumbnail above its limit")
            << "thumbnail" << file << QByteArray("600000") << file << 200 << attachment_texts::SIZE_INVALID;
        // The served file is small; the size the grant declares is enough for the refusal.
        QTest::newRow("a file above the limit") << "file" << file << QByteArray::number(MAX_BYTES + 1) << file
                                                << 200 << attachment_texts::SIZE_INVALID;
        QTest::newRow("size zero") << "file" << file << QByteArray("0") << file << 200
                                   << attachment_texts::SIZE_INVALID;
        QTest::newRow("size negative")
            << "file" << file << QByteArray("-5") << file << 200 << attachment_texts::SIZE_INVALID;
        QTest::newRow("size not a number")
            << "file" << file << QByteArray("\"big\"") << file << 200 << attachment_texts::SIZE_INVALID;
        QTest::newRow("size a fraction")
            << "file" << file << QByteArray("12.5") << file << 200 << attachment_texts::SIZE_INVALID;
        QTest::newRow("size missing")
            << "file" << file << QByteArray("null") << file << 200 << attachment_texts::SIZE_INVALID;
        // Size and digest would both match, so the status alone has to make this row and the
        // redirect row fail.
        QTest::newRow("not found") << "file" << file << size << file << 404
                                   << attachment_texts::TRANSFER_FAILED;
        QTest::newRow("a redirect") << "file" << file << size << file << 302
                                    << attachment_texts::TRANSFER_FAILED;
    }
    void downloads() {
        QFETCH(QString, variant);
        QFETCH(QByteArray, served);
        QFETCH(QByteArray, grant_size);
        QFETCH(QByteArray, digest_of);
        QFETCH(int, status);
        QFETCH(QString, text);

        FakeStorage storage;
        storage.grant = [&](const QString &asked) {
            // Asking for the wrong variant gets a grant without fields, so the rows that expect
            // success also prove that the variant's name was passed on.
            if (asked != variant)
                return Json::object();
            return grant_for(storage.base() + "/attachments/att1/" + variant,
                             *parse_json(grant_size.toStdString()), sha256_of(digest_of));
        };
        storage.get = [&](const LoopbackRequest &) {
            LoopbackReply reply;
            reply.status = status;
            reply.body = served;
            // A usable Location is supplied, so the row shows that the redirect is treated as a
            // failure and not followed.
            if (status == 302)
                reply.headers = {{"Location", "https://example.com/"}};
            return reply;
        };
        QByteArray received;
        ProgressLog log;
        const QString failure = failure_text([&] {
            received = storage.service().download(QStringLiteral("tok"), QStringLiteral("att1"), variant,
                                                  log.reporter(), std::make_shared<CancelFlag>());
        });
        QCOMPARE(failure, text);
        // When download throws, the assignment does not happen and `received` stays empty, so no
        // partial bytes reach the caller.
        QCOMPARE(received, text.isEmpty() ? served : QByteArray());
        if (text.isEmpty())
            QCOMPARE(log.reports.last(), qMakePair(100, attachment_texts::DOWNLOADING));
        // An invalid size has to be refused from the grant alone, before the store is asked for
        // anything.
        if (text == attachment_texts::SIZE_INVALID)
            QCOMPARE(storage.store_requests(), 0);
    }

    void a_cancelled_download_stops() {
        FakeStorage storage;
        const QByteArray file = bytes_of(2 * 1024 * 1024, 'c');
        // Size and digest are correct, so nothing but the cancel can make this download fail.
        storage.grant = [&](const QString &) {
            return grant_for(storage.base() + "/attachments/att1/file", qint64(file.size()), sha256_of(file));
        };
        storage.get = [&](const LoopbackRequest &) {
            LoopbackReply reply;
            reply.body = file;
            return reply;
        };
        const CancelToken cancel = std::make_shared<CancelFlag>();
        const QString text = failure_text([&] {
            storage.service().download(
                QStringLiteral("tok"), QStringLiteral("att1"), QStringLiteral("file"),
                [&](int percent, const QString &) {
                    // Waiting for 10 percent puts the cancel in the middle of the transfer, after
                    // data has begun to arrive and well before the 2 MiB are complete.
                    if (percent >= 10)
                        cancel->set();
                },
                cancel);
        });
        QCOMPARE(text, attachment_texts::CANCELLED);
    }

    // Verification is never off: a store whose certificate the client does not trust gets nothing.
    void an_untrusted_certificate_fails() {
        FakeStorage storage;
        // Replaced before service() is called, because the service is built from whichever client
        // is in place at that moment.
        storage.object_store = std::make_unique<ObjectStoreClient>(QByteArray());
        const QString text = failure_text([&] {
            storage.service().upload(QStringLiteral("tok"), QStringLiteral("file"), QStringLiteral("a.txt"),
                                     {{QStringLiteral("file"), {QByteArray("hello"), QStringLiteral("x/y")}}},
                                     {}, std::make_shared<CancelFlag>());
        });
        QCOMPARE(text, attachment_texts::TRANSFER_FAILED);
        QVERIFY(storage.stored.isEmpty());
        // Initiate runs over plain HTTP and succeeds before the TLS connection fails, so there is
        // an attachment to clean up.
        QCOMPARE(storage.deletes, QList<QByteArray>{"/api/attachments/att1"});
    }
};

// Provides a main with a QCoreApplication but no GUI, so the tests run without a display.
QTEST_GUILESS_MAIN(TestAttachmentService)
#include "tst_attachment_service.moc"
