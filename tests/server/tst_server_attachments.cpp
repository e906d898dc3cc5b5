// Attachments end to end: the REST endpoints on the API port and the object store on its own
// HTTPS port, reached over real TLS by clients that trust only the server's own CA.
#include "common/constants.h"
#include "server_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSslSocket>

using namespace lintor;
using namespace lintor::server::testing;

namespace {

// Uploads and downloads attachments the way a client does and checks what the server stores on
// disk at each step. A normal run declares the parts with initiate, sends each part by PUT to the
// signed address it gets back, calls complete, then asks for a download grant and fetches from the
// object port. The helpers of the test class carry out these steps, while RawTls sends
// hand-written requests that an ordinary HTTP client would not produce. Refusal tests spoil one
// thing in this path and then count the files in the object folder. Each row has its own server,
// couple and CA.
struct Part {
    QString name;
    QByteArray data;
    QString mime_type;
    int width = 0;
    int height = 0;
};

// Builds the declaration from the part's current bytes. A test that wants a consistent declaration
// must change the data before this runs; one that wants a mismatch changes the result or sends
// other data. The MD5 is hexadecimal here, while the Content-MD5 header takes base64.
Json details(const Part &part) {
    return Json{
        {"size", part.data.size()},
        {"sha256", QCryptographicHash::hash(part.data, QCryptographicHash::Sha256).toHex().toStdString()},
        {"md5", QCryptographicHash::hash(part.data, QCryptographicHash::Md5).toHex().toStdString()},
        {"mime_type", ustr(part.mime_type)},
        {"width", part.width},
        {"height", part.height}};
}

// Gives the same bytes for the same size and seed, so a test can rebuild the expected content
// instead of keeping it. With seed 1 they begin 1, 32, 63. As 31 is odd, all 256 values occur
// before the pattern repeats, and different seeds give different data.
QByteArray pattern_bytes(qsizetype size, char seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed) & 0xff);
    return bytes;
}

// Writes the lowest byte first, as WebP stores its numbers: 479 in three bytes becomes df 01 00.
// The count may be at most 4, the width of the value, and the caller must make sure that the bytes
// lie within the array.
void put_le(QByteArray &bytes, qsizetype at, quint32 value, int count) {
    for (int i = 0; i < count; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xff);
}

// `size` bytes whose head is a lossless WebP of `width` x `height` (the server reads no further).
QByteArray webp_bytes(qsizetype size, int width, int height, char seed) {
    QByteArray bytes = pattern_bytes(size, seed);
    // Both replacements are as long as what they replace, so the array keeps its size and the
    // offsets below stay right. The size must be at least 25 for the header to fit.
    bytes.replace(0, 4, "RIFF").replace(8, 8, "WEBPVP8L");
    // The RIFF length leaves out the tag and the length field itself. For 20,480 bytes it is
    // 20,472, and the chunk length in the next line, which also leaves out the form name and the
    // chunk header, is 20,460.
    put_le(bytes, 4, quint32(size - 8), 4);
    put_le(bytes, 16, quint32(size - 20), 4);
    // A lossless chunk begins with this signature byte.
    bytes[20] = char(0x2f);
    // Width and height are stored less one, in 14 bits each. For 1200 x 800 that is 1199 + 799 *
    // 16384 = 13,092,015. The upper four bits, for alpha and version, stay zero.
    put_le(bytes, 21, quint32(width - 1) | (quint32(height - 1) << 14), 4);
    return bytes;
}

// The order matters: tests take parts[0] as the picture and parts[1] as the thumbnail. The seeds
// differ, so serving one variant in place of the other shows up in the bytes.
QList<Part> picture_parts() {
    return {{QStringLiteral("image"), webp_bytes(300 * 1024, 1200, 800, 1), QStringLiteral("image/webp"),
             1200, 800},
            {QStringLiteral("thumbnail"), webp_bytes(20 * 1024, 480, 320, 2), QStringLiteral("image/webp"),
             480, 320}};
}

// A raw exchange on the object port: bytes exactly as given, the answer as it came, verified
// against the server's CA. The server runs on this thread, so everything waits by event loop.
class RawTls {
public:
    // Returns once the connection is encrypted or ten seconds have passed, without reporting a
    // failure itself. Tests check encrypted() before they send. Incoming data is gathered by the
    // readyRead handler whenever the event loop runs, not only while answer() waits.
    RawTls(quint16 port, const QSslCertificate &ca) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates({ca});
        m_socket.setSslConfiguration(configuration);
        QObject::connect(&m_socket, &QSslSocket::readyRead, [this] { m_answer += m_socket.readAll(); });
        m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        m_encrypted = QTest::qWaitFor([this] { return m_socket.isEncrypted(); }, 10000);
    }
    bool encrypted() const { return m_encrypted; }
    // Only queues the bytes. They leave when the event loop runs next, which happens in answer(),
    // in status() or in a wait of the test.
    void send(const QByteArray &bytes) { m_socket.write(bytes); }
    // The answer once it holds a complete head (and `body_bytes` more), or the connection closed.
    QByteArray answer(int timeout_ms = 10000) {
        (void)QTest::qWaitFor(
            [this] { return m_socket.state() == QAbstractSocket::UnconnectedState || complete(); },
            timeout_ms);
        // Holds all that has arrived since the connection opened, so on a reused connection the
        // earlier answers come first. After a timeout it is whatever came so far, possibly
        // nothing.
        return m_answer;
    }
    // Reads the three digits behind "HTTP/1.1 " of the first answer on the connection; later
    // answers do not change the result. Zero means that no status line came in time.
    int status(int timeout_ms = 10000) {
        const QByteArray text = answer(timeout_ms);
        return text.startsWith("HTTP/1.1 ") ? text.mid(9, 3).toInt() : 0;
    }
    // Ends the connection the way a client that gives up does, with TLS's close first.
    void close() {
        m_socket.disconnectFromHost();
        // The socket may already be unconnected, and then there is nothing to wait for. If the
        // peer does not finish the close within two seconds, abort() drops the connection so that
        // the next one starts without it.
        if (m_socket.state() != QAbstractSocket::UnconnectedState)
            (void)QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; },
                                  2000);
        m_socket.abort();
    }
    QSslSocket &socket() { return m_socket; }

private:
    // Decides whether the first answer has arrived in full: the head up to its blank line, plus as
    // many bytes as Content-Length names. Without that header the head alone is enough.
    bool complete() const {
        const qsizetype end = m_answer.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        // The search runs on a lower-case copy, but its position also fits the original text
        // because the length is unchanged. The number starts 16 characters on, behind the name,
        // colon and blank.
        const qsizetype at = m_answer.toLower().indexOf("content-length: ");
        const qsizetype length =
            at < 0 ? 0 : m_answer.mid(at + 16, m_answer.indexOf('\r', at) - at - 16).toLongLong();
        // "100 Continue" is an interim answer, so it does not count as complete. While it heads
        // the buffer, answer() runs to its full timeout, and tests that expect it therefore poll
        // with a short one.
        return m_answer.size() >= end + 4 + length && !m_answer.startsWith("HTTP/1.1 100");
    }
    QSslSocket m_socket;
    QByteArray m_answer;
    bool m_encrypted = false;
};

// Keeps path and query percent-encoded, so the request line carries the grant's characters as they
// were issued rather than a decoded form.
QByteArray target_of(const QString &url) {
    const QUrl parsed(url);
    return parsed.path(QUrl::FullyEncoded).toLatin1() + '?' + parsed.query(QUrl::FullyEncoded).toLatin1();
}

// Writes the headers in the order given and checks nothing, so a test can repeat one, leave one
// out or contradict the body.
QByteArray put_head(const QByteArray &target, const QList<QPair<QByteArray, QByteArray>> &headers) {
    QByteArray head = "PUT " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto &[name, value] : headers)
        head += name + ": " + value + "\r\n";
    return head + "\r\n";
}

} // namespace

// Most helpers take an optional token, where an empty one means the usual side of the exchange:
// brown uploads and completes, white asks for downloads. To test a refusal for a missing session,
// a test must log the session out rather than pass an empty token.
class TestServerAttachments : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void picture_round_trip();
    void file_round_trip();
    void verification_is_real();
    void initiate_refusals_data();
    void initiate_refusals();
    void upload_refusals_data();
    void upload_refusals();
    void download_refusals_data();
    void download_refusals();
    void picture_content_refusals_data();
    void picture_content_refusals();
    void continue_keep_alive_and_limits();
    void fuzzed_heads();
    void expired_grants();
    void file_messages_carry_the_recorded_name_data();
    void file_messages_carry_the_recorded_name();
    void other_conversation_sees_nothing();
    void cancel_leaves_nothing();
    void cancel_during_upload_leaves_nothing();
    void restart_keeps_completed_and_drops_leftovers();

private:
    // POST initiate for `parts` as brown; the answer.
    HttpResult initiate(const QString &kind, const QList<Part> &parts, const QString &filename = {},
                        const QString &token = {});
    // initiate + every PUT; the attachment id.
    QString upload(const QString &kind, const QList<Part> &parts, const QString &filename = {});
    HttpResult put(const Json &grant, const QByteArray &data);
    HttpResult complete(const QString &id, const QString &token = {});
    HttpResult grant(const QString &id, const QString &variant, const QString &token = {});
    int object_files() const;
    QSslCertificate ca() const;

    std::unique_ptr<ServerFixture> m_fixture;
    // Not constant during a test: one that opens a new session for white stores the token here so
    // that the helpers use it.
    Couple m_couple;
    // Lives through all tests while each fixture has its own CA. After a new fixture is started,
    // trust() must be called again or each request to the object port fails in the handshake.
    HttpClient m_client;
};

void TestServerAttachments::init() {
    m_fixture = std::make_unique<ServerFixture>();
    QVERIFY(m_fixture->start());
    m_couple = make_couple(m_fixture->server, QStringLiteral("att"));
    // Comes after start(), because the certificate is read from the file of the running server.
    m_client.trust({ca()});
}

void TestServerAttachments::cleanup() {
    m_fixture.reset();
}

// Returns a null certificate when the file cannot be read. The failure then appears as a refused
// handshake or an unequal PEM text in the calling test.
QSslCertificate TestServerAttachments::ca() const {
    QFile file(m_fixture->server.ca_certificate_path());
    return file.open(QIODevice::ReadOnly) ? QSslCertificate(file.readAll()) : QSslCertificate();
}

// Counts each file in the object folder, hidden and temporary ones included. Zero therefore also
// means that no half-received upload is left behind.
int TestServerAttachments::object_files() const {
    return int(QDir(QDir(m_fixture->data_dir()).filePath(QStringLiteral("objects")))
                   .entryList(QDir::Files | QDir::Hidden)
                   .size());
}

// Declares the parts without sending them. An empty filename is replaced by a default, so a test
// that needs an odd name or a spoiled declaration must build the body itself, as initiate_refusals
// does.
HttpResult TestServerAttachments::initiate(const QString &kind, const QList<Part> &parts,
                                           const QString &filename, const QString &token) {
    Json variants = Json::object();
    for (const Part &part : parts)
        variants[ustr(part.name)] = details(part);
    const Json body{{"kind", ustr(kind)},
                    {"filename", ustr(filename.isEmpty() ? QStringLiteral("图片.webp") : filename)},
                    {"variants", variants}};
    return m_client.api("POST", m_fixture->server.api_url() + "/api/attachments/initiate",
                        token.isEmpty() ? m_couple.brown_token : token, body);
}

// Sends the headers exactly as the grant lists them, whatever the data is. The signed address
// carries the permission, so no session token goes along.
HttpResult TestServerAttachments::put(const Json &grant, const QByteArray &data) {
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const auto &[name, value] : grant.at("headers").items())
        headers.append(
            {QByteArray::fromStdString(name), QByteArray::fromStdString(value.get<std::string>())});
    return m_client.request("PUT", qstr(grant.at("url").get<std::string>()), data, headers);
}

// Stops at the first step that fails and returns an empty id. It does not call complete: the
// caller does, and can so check that answer or act on an attachment that is uploaded but not yet
// complete.
QString TestServerAttachments::upload(const QString &kind, const QList<Part> &parts,
                                      const QString &filename) {
    // A failed step says what it got, so a test that finds no id shows why.
    const auto failed = [](const char *step, const HttpResult &result) {
        qWarning("upload: %s answered %d %s %s", step, result.status, qPrintable(result.error),
                 result.body.left(200).constData());
        return QString();
    };
    const HttpResult started = initiate(kind, parts, filename);
    if (started.status != 200)
        return failed("initiate", started);
    for (const Part &part : parts) {
        const HttpResult sent = put(started.json()["uploads"][ustr(part.name)], part.data);
        if (sent.status != 200)
            return failed("PUT", sent);
    }
    return json_text(started.json()["attachment_id"]);
}

HttpResult TestServerAttachments::complete(const QString &id, const QString &token) {
    return m_client.api("POST", m_fixture->server.api_url() + "/api/attachments/" + id + "/complete",
                        token.isEmpty() ? m_couple.brown_token : token);
}

HttpResult TestServerAttachments::grant(const QString &id, const QString &variant, const QString &token) {
    return m_client.api(
        "GET", m_fixture->server.api_url() + "/api/attachments/" + id + "/download?variant=" + variant,
        token.isEmpty() ? m_couple.white_token : token);
}

// Checks the full path of a picture, including the answers a client builds on: the host and the
// three headers of each upload grant, the metadata from complete, and the size and digest that
// come with a download grant.
void TestServerAttachments::picture_round_trip() {
    const QList<Part> parts = picture_parts();
    const HttpResult started = initiate(QStringLiteral("image"), parts);
    QCOMPARE(started.status, 200);
    const Json answer = started.json();
    const QString id = json_text(answer["attachment_id"]);
    QVERIFY(!id.isEmpty());
    for (const Part &part : parts) {
        const Json &grant = answer["uploads"][ustr(part.name)];
        const QUrl url(qstr(grant["url"].get<std::string>()));
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        // The authority includes the port, so this also shows that uploads go to the object port
        // and not to the API.
        QCOMPARE(url.authority(), m_fixture->server.attachment_host());
        QVERIFY(url.path().startsWith(QStringLiteral("/attachments/")));
        QCOMPARE(grant["headers"].size(), size_t(3));
        QCOMPARE(json_text(grant["headers"]["Content-Length"]), QString::number(part.data.size()));
        QCOMPARE(put(grant, part.data).status, 200);
    }
    const HttpResult done = complete(id);
    QCOMPARE(done.status, 200);
    const Json metadata = done.json();
    QCOMPARE(json_text(metadata["image_id"]), id);
    QCOMPARE(json_text(metadata["attachment_id"]), id);
    QCOMPARE(json_text(metadata["download_path"]), QStringLiteral("/api/images/") + id);
    QCOMPARE(object_files(), 2);

    // The partner fetches both variants through grants; the uploader may too.
    for (const QString &token : {m_couple.white_token, m_couple.brown_token}) {
        for (const Part &part : parts) {
            const HttpResult granted = grant(id, part.name, token);
            QCOMPARE(granted.status, 200);
            QCOMPARE(json_integer(granted.json()["size"]), std::optional<qint64>(part.data.size()));
            QCOMPARE(
                json_text(granted.json()["sha256"]),
                QString::fromLatin1(QCryptographicHash::hash(part.data, QCryptographicHash::Sha256).toHex()));
            const HttpResult fetched = m_client.request("GET", json_text(granted.json()["url"]));
            QCOMPARE(fetched.status, 200);
            QCOMPARE(fetched.header("Content-Type"), QByteArray("image/webp"));
            QVERIFY(fetched.body == part.data);
        }
    }
    // The older endpoint takes a session instead of a grant and has no variant to choose. It must
    // return the full picture, which is the first part, and not the thumbnail.
    const HttpResult older =
        m_client.api("GET", m_fixture->server.api_url() + "/api/images/" + id, m_couple.white_token);
    QCOMPARE(older.status, 200);
    QVERIFY(older.body == parts[0].data);
    // No grant goes with the whole-body read: the answer names the digest instead.
    QCOMPARE(older.header("X-Attachment-SHA256"),
             QCryptographicHash::hash(older.body, QCryptographicHash::Sha256).toHex());
    // A picture is no file.
    QCOMPARE(
        m_client.api("GET", m_fixture->server.api_url() + "/api/files/" + id, m_couple.white_token).status,
        404);
    // Completing again gives the same metadata.
    QCOMPARE_JSON(complete(id).json(), metadata);
}

// Uses a file of exactly MAX_BYTES, so the largest accepted size passes through upload, storage
// and both ways of download. initiate_refusals covers one byte more.
void TestServerAttachments::file_round_trip() {
    const Part part{QStringLiteral("file"), pattern_bytes(MAX_BYTES, 7),
                    QStringLiteral("application/octet-stream")};
    // The name comes with a Windows folder path. Only the last component, "报告 v2.PDF", may remain,
    // with its blank and its upper-case ending kept.
    const QString id = upload(QStringLiteral("file"), {part}, QStringLiteral("C:\\Users\\me\\报告 v2.PDF"));
    QVERIFY(!id.isEmpty());
    const HttpResult done = complete(id);
    QCOMPARE(done.status, 200);
    const Json metadata = done.json();
    QCOMPARE(json_text(metadata["file_id"]), id);
    QCOMPARE(json_text(metadata["file_name"]), QStringLiteral("报告 v2.PDF"));
    QCOMPARE(json_integer(metadata["size"]), std::optional<qint64>(MAX_BYTES));
    QCOMPARE(json_text(metadata["download_path"]), QStringLiteral("/api/files/") + id);
    const HttpResult granted = grant(id, QStringLiteral("file"));
    QCOMPARE(granted.status, 200);
    const HttpResult fetched = m_client.request("GET", json_text(granted.json()["url"]));
    QCOMPARE(fetched.status, 200);
    QVERIFY(fetched.body == part.data);
    const HttpResult older =
        m_client.api("GET", m_fixture->server.api_url() + "/api/files/" + id, m_couple.white_token);
    QCOMPARE(older.status, 200);
    QVERIFY(older.body == part.data);
    QCOMPARE(older.header("X-Attachment-SHA256"),
             QCryptographicHash::hash(part.data, QCryptographicHash::Sha256).toHex());
}

void TestServerAttachments::verification_is_real() {
    // A client that trusts only the public roots does not get through, nor does one that trusts
    // another CA: the object store's certificate is only good with the server's own CA.
    const HttpResult started = initiate(QStringLiteral("image"), picture_parts());
    const QString url = json_text(started.json()["uploads"]["thumbnail"]["url"]);
    HttpClient untrusting;
    // Status 0 stands for a request without an HTTP answer. The address is a valid grant, so the
    // certificate is the only reason left for it to fail.
    QCOMPARE(untrusting.request("PUT", url, picture_parts()[1].data).status, 0);
    // A second server brings its own CA, made in the same way as the first. Trusting it must not
    // help with the first server's certificate.
    ServerFixture other;
    QVERIFY(other.start());
    QFile other_ca(other.server.ca_certificate_path());
    QVERIFY(other_ca.open(QIODevice::ReadOnly));
    HttpClient wrong_ca;
    wrong_ca.trust({QSslCertificate(other_ca.readAll())});
    QCOMPARE(wrong_ca.request("PUT", url, picture_parts()[1].data).status, 0);
    // The counterpart to both failures: with the right CA the handshake succeeds, so the zeros
    // above do not come from a port that is simply closed.
    RawTls raw(m_fixture->server.object_port(), ca());
    QVERIFY(raw.encrypted());
    QCOMPARE(object_files(), 0);
}

// "change" is a short command that initiate_refusals carries out on a valid declaration. The size
// rows lie one byte above the limits: 10 MiB is 10,485,760 and 512 KiB is 524,288. Being too large
// gives 413, while a malformed or inconsistent declaration gives 400.
void TestServerAttachments::initiate_refusals_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("status");

    QTest::newRow("unknown kind") << "video"
                                  << "" << 400;
    QTest::newRow("picture without thumbnail") << "image"
                                               << "drop thumbnail" << 400;
    QTest::newRow("picture with an extra variant") << "image"
                                                   << "extra variant" << 400;
    QTest::newRow("picture above 10 MiB") << "image"
                                          << "image 10485761" << 413;
    QTest::newRow("thumbnail above 512 KiB") << "image"
                                             << "thumbnail 524289" << 413;
    QTest::newRow("empty file") << "file"
                                << "file 0" << 400;
    QTest::newRow("file above 10 MiB") << "file"
                                       << "file 10485761" << 413;
    QTest::newRow("size as a word") << "file"
                                    << "size word" << 400;
    QTest::newRow("upper-case digest") << "file"
                                       << "upper sha" << 400;
    QTest::newRow("file as a picture type") << "file"
                                            << "mime image/webp" << 400;
    QTest::newRow("picture larger than its edge") << "image"
                                                  << "width 2561" << 400;
    QTest::newRow("file name a path to nowhere") << "file"
                                                 << "name ../" << 400;
    QTest::newRow("file name with a control character") << "file"
                                                        << "name control" << 400;
    QTest::newRow("not paired") << "file"
                                << "unpaired" << 403;
    QTest::newRow("logged out") << "file"
                                << "logged out" << 401;
}

// Starts from a declaration that would be accepted and changes one thing, so the status belongs to
// that change. No part is sent, which is why sizes above the limit need no large bodies.
void TestServerAttachments::initiate_refusals() {
    QFETCH(QString, kind);
    QFETCH(QString, change);
    QFETCH(int, status);

    QList<Part> parts = kind == QLatin1String("file")
                            ? QList<Part>{{QStringLiteral("file"), pattern_bytes(1000, 3),
                                           QStringLiteral("application/octet-stream")}}
                            : picture_parts();
    Json variants = Json::object();
    for (const Part &part : parts)
        variants[ustr(part.name)] = details(part);
    QString filename = QStringLiteral("notes.txt");
    QString token = m_couple.brown_token;
    // Splits commands such as "image 10485761" into a target and a value. The empty command of the
    // "unknown kind" row gives one empty word, matches no branch below and leaves the declaration
    // as it is; there the kind itself is the fault.
    const QStringList words = change.split(QChar(' '));
    // The fixed phrases are compared before the general two-word form. That form applies only if
    // the first word names a variant, so "size word" and "mime image/webp" fall through to
    // branches of their own.
    if (change == QLatin1String("drop thumbnail"))
        variants.erase("thumbnail");
    else if (change == QLatin1String("extra variant"))
        variants["original"] = variants["image"];
    else if (words.size() == 2 && variants.contains(ustr(words[0])))
        variants[ustr(words[0])]["size"] = words[1].toLongLong();
    else if (change == QLatin1String("size word"))
        variants["file"]["size"] = "lots";
    else if (change == QLatin1String("upper sha"))
        variants["file"]["sha256"] = ustr(json_text(variants["file"]["sha256"]).toUpper());
    else if (words[0] == QLatin1String("mime"))
        variants["file"]["mime_type"] = ustr(words[1]);
    else if (words[0] == QLatin1String("width"))
        variants["image"]["width"] = words[1].toInt();
    else if (change == QLatin1String("name ../"))
        filename = QStringLiteral("../");
    else if (change == QLatin1String("name control"))
        filename = QStringLiteral("a\nb.txt");
    else if (change == QLatin1String("unpaired"))
        QVERIFY(m_fixture->server.unpair_account(m_couple.brown));
    else if (change == QLatin1String("logged out"))
        QCOMPARE(m_client.api("POST", m_fixture->server.api_url() + "/api/auth/logout", token).status, 200);

    const Json body{{"kind", ustr(kind)}, {"filename", ustr(filename)}, {"variants", variants}};
    const HttpResult answer =
        m_client.api("POST", m_fixture->server.api_url() + "/api/attachments/initiate", token, body);
    QCOMPARE(answer.status, status);
    QVERIFY(!json_text(answer.json()["detail"]).isEmpty());
    QCOMPARE(object_files(), 0);
}

// 400 stands for a request that is malformed or whose body does not match its own headers, 403 for
// one that differs from what the grant was issued for. The 0 of the truncated row is not compared,
// since that connection closes before an answer.
void TestServerAttachments::upload_refusals_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("status");

    QTest::newRow("no Content-MD5") << "drop md5" << 400;
    QTest::newRow("Content-MD5 twice") << "md5 twice" << 400;
    QTest::newRow("another Content-Type") << "type" << 403;
    QTest::newRow("another Content-MD5") << "md5" << 403;
    QTest::newRow("another Content-Length") << "length" << 403;
    QTest::newRow("body that does not match its MD5") << "body" << 400;
    QTest::newRow("chunked body") << "chunked" << 400;
    QTest::newRow("length above the limit") << "huge" << 413;
    QTest::newRow("forged signature") << "signature" << 403;
    QTest::newRow("the other variant's grant") << "other path" << 403;
    QTest::newRow("expiry pushed back") << "expires" << 403;
    QTest::newRow("fields in another order") << "reorder" << 403;
    QTest::newRow("GET with an upload grant") << "get" << 403;
    QTest::newRow("another method") << "post" << 405;
    QTest::newRow("partner's session in the grant") << "partner" << 403;
    QTest::newRow("truncated body") << "truncated" << 0;
}

// Takes the thumbnail's valid upload request, spoils it as the row says and sends it over a raw
// connection. Afterwards it checks that nothing was stored and that the untouched request still
// succeeds, so a refused attempt does not use up the grant.
void TestServerAttachments::upload_refusals() {
    QFETCH(QString, change);
    QFETCH(int, status);

    const QList<Part> parts = picture_parts();
    const HttpResult started = initiate(QStringLiteral("image"), parts);
    QCOMPARE(started.status, 200);
    const QString id = json_text(started.json()["attachment_id"]);
    const Json grant = started.json()["uploads"]["thumbnail"];
    QByteArray target = target_of(json_text(grant["url"]));
    QByteArray body = parts[1].data;
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const auto &[name, value] : grant.at("headers").items())
        headers.append(
            {QByteArray::fromStdString(name), QByteArray::fromStdString(value.get<std::string>())});
    // Changes a header that is already there and adds none. The name must match exactly, including
    // its case.
    auto set = [&](const QByteArray &name, const QByteArray &value) {
        for (auto &header : headers) {
            if (header.first == name)
                header.second = value;
        }
    };
    QByteArray method = "PUT";
    if (change == QLatin1String("drop md5"))
        headers.removeIf([](const auto &header) { return header.first == "Content-MD5"; });
    else if (change == QLatin1String("md5 twice"))
        headers.append(qMakePair(QByteArray("Content-MD5"), headers.last().second));
    else if (change == QLatin1String("type"))
        set("Content-Type", "text/html");
    else if (change == QLatin1String("md5"))
        set("Content-MD5", QCryptographicHash::hash("other", QCryptographicHash::Md5).toBase64());
    else if (change == QLatin1String("length")) {
        set("Content-Length", QByteArray::number(body.size() - 1));
        // The body is shortened together with its header, so the request agrees with itself and
        // differs only from the length that was granted.
        body.chop(1);
    } else if (change == QLatin1String("body"))
        body[100] = char(body[100] ^ 0x55);
    else if (change == QLatin1String("chunked"))
        headers.append(qMakePair(QByteArray("Transfer-Encoding"), QByteArray("chunked")));
    else if (change == QLatin1String("huge"))
        set("Content-Length", QByteArray::number(MAX_BYTES + 1));
    else if (change == QLatin1String("signature"))
        target[target.size() - 5] = target[target.size() - 5] == 'A' ? 'B' : 'A';
    else if (change == QLatin1String("other path"))
        target.replace("/thumbnail?", "/image?");
    else if (change == QLatin1String("expires")) {
        // Steps over the eight characters of "expires=". A 9 in front of the digits moves the end
        // far into the future, and the signature must no longer fit.
        const qsizetype at = target.indexOf("expires=") + 8;
        target.insert(at, '9');
    } else if (change == QLatin1String("reorder")) {
        // The values stay the same and only their order changes. The row expects 403, so one fixed
        // order of the fields is part of a valid grant.
        const QUrlQuery query(QString::fromLatin1(target.mid(target.indexOf('?') + 1)));
        target = target.left(target.indexOf('?')) +
                 "?signature=" + query.queryItemValue(QStringLiteral("signature")).toLatin1() +
                 "&account=" + query.queryItemValue(QStringLiteral("account")).toLatin1() +
                 "&expires=" + query.queryItemValue(QStringLiteral("expires")).toLatin1() +
                 "&session=" + query.queryItemValue(QStringLiteral("session")).toLatin1();
    } else if (change == QLatin1String("get"))
        method = "GET";
    else if (change == QLatin1String("post"))
        method = "POST";
    else if (change == QLatin1String("partner")) {
        // White's session in brown's grant: the signature no longer fits.
        const QString white_grant =
            json_text(initiate(QStringLiteral("image"), parts, {}, m_couple.white_token)
                          .json()["uploads"]["thumbnail"]["url"]);
        const QUrlQuery query(QUrl(white_grant).query());
        // Replaces the 22 characters of brown's session value by white's and leaves the fields
        // around it alone. If the length of that value ever changes, this number has to follow.
        target.replace(target.indexOf("session=") + 8, 22,
                       query.queryItemValue(QStringLiteral("session")).toLatin1());
    }

    RawTls raw(m_fixture->server.object_port(), ca());
    QVERIFY(raw.encrypted());
    QByteArray head = put_head(target, headers);
    // The head always starts with "PUT", so the first three bytes are swapped for the row's
    // method, and the longer "POST" simply makes the head grow. GET gets a new head without
    // headers or body just below.
    head.replace(0, 3, method);
    if (method == "GET") {
        head = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        body.clear();
    }
    if (change == QLatin1String("truncated")) {
        raw.send(head + body.left(body.size() / 2));
        // Gives the server time to receive the half body before the connection ends. Its partial
        // file may disappear a little later, hence the wait for zero files after the close.
        QTest::qWait(200);
        raw.close();
        QVERIFY(QTest::qWaitFor([&] { return object_files() == 0; }, 5000));
    } else {
        // For "huge" no body follows the head. The 413 must come from the announced length alone,
        // before any data is accepted.
        raw.send(head + (change == QLatin1String("huge") ? QByteArray() : body));
        QCOMPARE(raw.status(), status);
        QVERIFY(raw.answer().contains("\"detail\""));
    }
    // Nothing of it was kept: the attachment cannot be completed, and no byte is on disk.
    QCOMPARE(complete(id).status, 409);
    QCOMPARE(object_files(), 0);
    // The grant itself still works for the real bytes.
    QCOMPARE(put(grant, parts[1].data).status, 200);
    QCOMPARE(object_files(), 1);
}

// ID stands for the real attachment id and UPPER for the same id in capitals, while FORGED and
// SWAPPED start from a complete valid address. A path that is not of the expected form gives 404,
// and a good path without a fitting grant gives 403.
void TestServerAttachments::download_refusals_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("status");

    QTest::newRow("parent folder") << "/attachments/../server.db" << 404;
    QTest::newRow("encoded parent folder") << "/attachments/%2e%2e/server.db" << 404;
    QTest::newRow("below the variant") << "/attachments/ID/image/../../../server.db" << 404;
    QTest::newRow("double slash") << "/attachments//ID/image" << 404;
    QTest::newRow("back slashes") << "/attachments\\..\\server.db" << 404;
    QTest::newRow("unknown variant") << "/attachments/ID/original" << 404;
    QTest::newRow("upper-case id") << "/attachments/UPPER/image" << 404;
    QTest::newRow("outside attachments") << "/api/me" << 404;
    QTest::newRow("absolute form") << "https://127.0.0.1/attachments/ID/image" << 404;
    QTest::newRow("no grant") << "/attachments/ID/image" << 403;
    QTest::newRow("forged signature") << "FORGED" << 403;
    QTest::newRow("a grant for the thumbnail used on the picture") << "SWAPPED" << 403;
}

// Uploads and completes a picture first, so there is something to fetch and a refusal cannot come
// from a missing object. Targets go out over RawTls because an HTTP client may tidy up dots and
// slashes before sending.
void TestServerAttachments::download_refusals() {
    QFETCH(QString, target);
    QFETCH(int, status);

    const QString id = upload(QStringLiteral("image"), picture_parts());
    QVERIFY(!id.isEmpty());
    QCOMPARE(complete(id).status, 200);
    const QByteArray good = target_of(json_text(grant(id, QStringLiteral("thumbnail")).json()["url"]));
    const QByteArray query = good.mid(good.indexOf('?'));
    QByteArray raw_target = target.toLatin1();
    if (target == QLatin1String("FORGED")) {
        raw_target = good;
        // Replaces one character near the end by another that is sure to differ, so the target
        // changes in each run.
        raw_target[raw_target.size() - 3] = raw_target[raw_target.size() - 3] == 'x' ? 'y' : 'x';
    } else if (target == QLatin1String("SWAPPED")) {
        raw_target = good;
        // The signature was made for the thumbnail's path. Both variants belong to the same
        // attachment and session, so this shows that a grant covers a single variant.
        raw_target.replace("/thumbnail?", "/image?");
    } else {
        raw_target.replace("UPPER", id.toUpper().toLatin1());
        raw_target.replace("ID", id.toLatin1());
        if (status == 404)
            raw_target += query; // a valid grant does not make a crooked path good
    }
    RawTls raw(m_fixture->server.object_port(), ca());
    QVERIFY(raw.encrypted());
    raw.send("GET " + raw_target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QCOMPARE(raw.status(), status);
    // A refusal must not carry picture data either; the first 64 bytes of the thumbnail serve as
    // its mark.
    QVERIFY(!raw.answer().contains(picture_parts()[1].data.left(64)));
}

// Each row is a thumbnail whose content contradicts the declared WebP of 480 x 320. The first is
// text of another format, the second has width and height exchanged.
void TestServerAttachments::picture_content_refusals_data() {
    QTest::addColumn<QByteArray>("thumbnail");
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"480\" height=\"320\">";
    svg += QByteArray(20 * 1024, ' ') + "</svg>";
    QTest::newRow("svg") << svg;
    QTest::newRow("other size") << webp_bytes(20 * 1024, 320, 480, 2);
    QByteArray short_riff = webp_bytes(20 * 1024, 480, 320, 2);
    // The header now claims 20,380 bytes where 20,472 would be right for this array.
    put_le(short_riff, 4, quint32(short_riff.size() - 100), 4);
    QTest::newRow("riff length") << short_riff;
    QByteArray animated = webp_bytes(20 * 1024, 480, 320, 2);
    // Turns the lossless chunk into the extended form, where byte 20 holds flags and 0x02 marks an
    // animation. The canvas size is written less one in three bytes each, so 479 and 319 still
    // agree with the declared 480 x 320.
    animated.replace(12, 4, "VP8X");
    animated[20] = char(0x02);
    put_le(animated, 24, 479, 3);
    put_le(animated, 27, 319, 3);
    QTest::newRow("animated") << animated;
}

void TestServerAttachments::picture_content_refusals() {
    QFETCH(QByteArray, thumbnail);
    QList<Part> parts = picture_parts();
    // Replaced before the upload, so size and digests are computed from these bytes and each PUT
    // succeeds. Only complete looks at the picture itself, and it answers with 422.
    parts[1].data = thumbnail;
    const QString id = upload(QStringLiteral("image"), parts);
    QVERIFY(!id.isEmpty());
    const HttpResult done = complete(id);
    QCOMPARE(done.status, 422);
    QCOMPARE(json_text(done.json()["detail"]), QStringLiteral("图片内容与声明的格式或尺寸不符"));
    // Nothing of it stays for the partner to fetch.
    QCOMPARE(grant(id, QStringLiteral("thumbnail")).status, 404);
    // The full picture was valid, yet it is removed together with the thumbnail: an attachment is
    // kept as a whole or not at all.
    QCOMPARE(object_files(), 0);
}

// Covers the connection handling of the object port: an upload that waits for "100 Continue", a
// second request on the same connection, a refusal in place of the go-ahead, a head that is too
// long, and malformed heads.
void TestServerAttachments::continue_keep_alive_and_limits() {
    const QList<Part> parts = picture_parts();
    const Json started = initiate(QStringLiteral("image"), parts).json();
    auto headers_of = [](const Json &grant) {
        QList<QPair<QByteArray, QByteArray>> headers;
        for (const auto &[name, value] : grant.at("headers").items())
            headers.append(
                {QByteArray::fromStdString(name), QByteArray::fromStdString(value.get<std::string>())});
        return headers;
    };
    // curl's way for large bodies: the head alone, the body only after "100 Continue".
    const Json image = started["uploads"]["image"];
    QList<QPair<QByteArray, QByteArray>> waiting = headers_of(image);
    waiting.append(qMakePair(QByteArray("Expect"), QByteArray("100-continue")));
    RawTls raw(m_fixture->server.object_port(), ca());
    QVERIFY(raw.encrypted());
    // Sends no body yet. If the server waited for it before answering, both sides would wait for
    // each other and the check below would time out.
    raw.send(put_head(target_of(json_text(image["url"])), waiting));
    QVERIFY(
        QTest::qWaitFor([&] { return raw.answer(50).startsWith("HTTP/1.1 100 Continue\r\n\r\n"); }, 5000));
    raw.send(parts[0].data);
    // Searches the buffer instead of calling status(), because the buffer still begins with the
    // 100 line. The second upload is recognised in the same way, by a count of two.
    QVERIFY(QTest::qWaitFor([&] { return raw.answer(50).contains("HTTP/1.1 200 OK"); }, 10000));
    // The same connection carries the next request.
    const Json thumbnail = started["uploads"]["thumbnail"];
    raw.send(put_head(target_of(json_text(thumbnail["url"])), headers_of(thumbnail)) + parts[1].data);
    QVERIFY(QTest::qWaitFor([&] { return raw.answer(50).count("HTTP/1.1 200 OK") == 2; }, 10000));
    QCOMPARE(complete(json_text(started["attachment_id"])).status, 200);

    // A refused head that waited for "100 Continue" gets the refusal instead, never the go-ahead.
    const Json second = initiate(QStringLiteral("image"), parts).json();
    QList<QPair<QByteArray, QByteArray>> wrong = headers_of(second["uploads"]["image"]);
    // Spoils the first header of the grant; the expectation header added next must not delay or
    // replace the refusal.
    wrong[0].second = "text/plain";
    wrong.append(qMakePair(QByteArray("Expect"), QByteArray("100-continue")));
    RawTls refused(m_fixture->server.object_port(), ca());
    QVERIFY(refused.encrypted());
    refused.send(put_head(target_of(json_text(second["uploads"]["image"]["url"])), wrong));
    QCOMPARE(refused.status(), 403);
    QVERIFY(!refused.answer().contains("100 Continue"));

    // A head that never ends is cut off at its limit.
    RawTls endless(m_fixture->server.object_port(), ca());
    QVERIFY(endless.encrypted());
    // There is no blank line, so the head is never finished. The server has to answer 431 from the
    // amount received and cannot wait for the end.
    endless.send("GET /attachments/x HTTP/1.1\r\nX-Filler: " + QByteArray(20000, 'a'));
    QCOMPARE(endless.status(), 431);
    // Bare line feeds and folded lines have no second reading here.
    for (const QByteArray &crooked : {QByteArray("GET /attachments/x HTTP/1.1\nHost: a\r\n\r\n"),
                                      QByteArray("GET /attachments/x HTTP/1.1\r\nHost: a\r\n folded\r\n\r\n"),
                                      QByteArray("GET /attachments/x HTTP/2\r\n\r\n")}) {
        // Each malformed head gets a connection of its own, so one refusal cannot hide the next.
        RawTls bad(m_fixture->server.object_port(), ca());
        QVERIFY(bad.encrypted());
        bad.send(crooked);
        const int status = bad.status();
        QVERIFY2(status == 400 || status == 505, qPrintable(QString::number(status)));
    }
    // Only the two parts of the first picture are stored; the refused upload of the second one
    // left no file.
    QCOMPARE(object_files(), 2);
}

void TestServerAttachments::fuzzed_heads() {
    // Mutations of a real upload head and plain noise: every one is answered or dropped, nothing
    // is stored, and the server still serves afterwards.
    const QList<Part> parts = picture_parts();
    const Json started = initiate(QStringLiteral("image"), parts).json();
    const Json grant = started["uploads"]["thumbnail"];
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const auto &[name, value] : grant.at("headers").items())
        headers.append(
            {QByteArray::fromStdString(name), QByteArray::fromStdString(value.get<std::string>())});
    const QByteArray valid = put_head(target_of(json_text(grant["url"])), headers);
    // The fixed seed repeats the same choices in each run. The head they are applied to comes from
    // a new grant, so the mutated bytes themselves are not identical between runs.
    QRandomGenerator random(20261221);
    for (int round = 0; round < 120; ++round) {
        QByteArray head = valid;
        // Takes the three kinds in turn, 40 rounds each: one to six overwritten bytes, a run of
        // one character inserted somewhere, and pure noise ended by a blank line.
        const int kind = round % 3;
        if (kind == 0) {
            for (int flips = 1 + int(random.bounded(6)); flips > 0; --flips)
                head[random.bounded(int(head.size()))] = char(random.bounded(256));
        } else if (kind == 1) {
            const int at = int(random.bounded(int(head.size())));
            // Inserts 0 to 39 copies of a character that means something in a request. The literal
            // has nine characters, so index 9 picks its terminating zero, which is wanted input as
            // well.
            head.insert(at, QByteArray(int(random.bounded(40)), char(" :\r\n%?/&="[random.bounded(10)])));
        } else {
            head = QByteArray(int(random.bounded(1, 600)), Qt::Uninitialized);
            for (char &c : head)
                c = char(random.bounded(256));
            head += "\r\n\r\n";
        }
        RawTls raw(m_fixture->server.object_port(), ca());
        QVERIFY(raw.encrypted());
        // At most one byte less than the whole thumbnail is sent. Even a head that came out
        // unchanged therefore announces more than arrives and cannot finish an upload.
        raw.send(head + parts[1].data.left(int(random.bounded(int(parts[1].data.size())))));
        const int status = raw.status(250); // a head cut short waits for more; no need to wait with it
        // An overwrite may hit the same value and an insertion may be empty, so a head can equal
        // the valid one; that case is left out of the check. On failure the message shows the head
        // percent-encoded.
        QVERIFY2(status != 200 || head == valid, head.toPercentEncoding().constData());
        raw.close();
    }
    QCOMPARE(complete(json_text(started["attachment_id"])).status, 409);
    // Partial files are removed when the server notices the closed connections, which may happen
    // after the last round, so the test waits instead of looking once.
    QVERIFY(QTest::qWaitFor([&] { return object_files() == 0; }, 5000));
    QCOMPARE(put(grant, parts[1].data).status, 200);
}

// A grant is good to the end of its last second and refused after it, for an upload and for a
// download alike; the attachment whose upload came too late never completes.
void TestServerAttachments::expired_grants() {
    constexpr int LIFETIME = 60;
    // Replaces the fixture from init by one whose attachment grants last 60 seconds. Couple and
    // client trust belong to the old server, so both must be set up again before the first
    // request.
    m_fixture = std::make_unique<ServerFixture>(FixtureSettings{200, 300, false, LIFETIME});
    QVERIFY(m_fixture->start());
    m_couple = make_couple(m_fixture->server, QStringLiteral("exp"));
    m_client.trust({ca()});
    const QList<Part> parts = picture_parts();
    const HttpResult started = initiate(QStringLiteral("image"), parts);
    // The grant is exactly 60 seconds old and still accepted; one second later its sibling for the
    // thumbnail is refused. The attachment then lacks a part, and complete gives 409.
    m_fixture->advance_clock(std::chrono::seconds(LIFETIME));
    QCOMPARE(put(started.json()["uploads"]["image"], parts[0].data).status, 200);
    const QString id = json_text(started.json()["attachment_id"]);
    const Json late = started.json()["uploads"]["thumbnail"];
    m_fixture->advance_clock(std::chrono::seconds(1));
    QCOMPARE(put(late, parts[1].data).status, 403);
    QCOMPARE(complete(id).status, 409);
    // The first attachment cannot be finished any more, so the download half needs a new one. Its
    // grant is checked at the same two ages, 60 and 61 seconds.
    const Json fresh = initiate(QStringLiteral("image"), parts).json();
    const QString fresh_id = json_text(fresh["attachment_id"]);
    for (const Part &part : parts)
        QCOMPARE(put(fresh["uploads"][ustr(part.name)], part.data).status, 200);
    QCOMPARE(complete(fresh_id).status, 200);
    const QString url = json_text(grant(fresh_id, QStringLiteral("image")).json()["url"]);
    QCOMPARE(m_client.request("GET", url).status, 200);
    m_fixture->advance_clock(std::chrono::seconds(LIFETIME));
    QCOMPARE(m_client.request("GET", url).status, 200);
    m_fixture->advance_clock(std::chrono::seconds(1));
    QCOMPARE(m_client.request("GET", url).status, 403);
}

// What the partner is told a file is called: the name the upload was kept under, whatever the
// message says, so that a name of the sender's making cannot pose as another.
void TestServerAttachments::file_messages_carry_the_recorded_name_data() {
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("whose"); // "ours", "others" (another couple's upload), "none"
    QTest::addColumn<QString>("shown");
    // U+202E makes the text after it run from right to left, so this name is displayed as
    // "holiday_photosexe.jpg" although it ends in .exe.
    const QString spoofed = QStringLiteral("holiday_photos\u202Egpj.exe");
    QTest::newRow("direction override") << spoofed << "ours" << QStringLiteral("假期照片.exe");
    QTest::newRow("another name") << QStringLiteral("报告.pdf") << "ours" << QStringLiteral("假期照片.exe");
    // When the id is not an upload of this conversation there is no recorded name to use, and the
    // message arrives with the name as written.
    QTest::newRow("another couple's upload") << spoofed << "others" << spoofed;
    QTest::newRow("an id nobody uploaded") << spoofed << "none" << spoofed;
}

// Makes the id the row asks for, sends a file message from brown over the realtime channel and
// reads the name white receives. Both sockets are opened before the send so that the message
// arrives live.
void TestServerAttachments::file_messages_carry_the_recorded_name() {
    QFETCH(QString, written);
    QFETCH(QString, whose);
    QFETCH(QString, shown);
    const Part part{QStringLiteral("file"), pattern_bytes(1000, 3),
                    QStringLiteral("application/octet-stream")};
    // Has the form of an attachment id but belongs to no upload; it is used as it is in the "none"
    // row.
    QString id = QStringLiteral("0123456789abcdef0123456789abcdef");
    if (whose == QLatin1String("ours")) {
        id = upload(QStringLiteral("file"), {part}, QStringLiteral("假期照片.exe"));
        QCOMPARE(complete(id).status, 200);
    } else if (whose == QLatin1String("others")) {
        const Couple others = make_couple(m_fixture->server, QStringLiteral("others"));
        const HttpResult started =
            initiate(QStringLiteral("file"), {part}, QStringLiteral("别人的.txt"), others.brown_token);
        QCOMPARE(started.status, 200);
        id = json_text(started.json()["attachment_id"]);
        QCOMPARE(put(started.json()["uploads"]["file"], part.data).status, 200);
        QCOMPARE(complete(id, others.brown_token).status, 200);
    }
    WsClient brown, white;
    QVERIFY(brown.open(m_fixture->server.ws_url(), m_couple.brown_token));
    QVERIFY(white.open(m_fixture->server.ws_url(), m_couple.white_token));
    // The content travels as JSON text inside the JSON message, so it is dumped here and parsed
    // again on the other side.
    const Json content{{"attachment_id", ustr(id)},
                       {"file_id", ustr(id)},
                       {"file_name", ustr(written)},
                       {"size", 1000},
                       {"download_path", ustr(QStringLiteral("/api/files/") + id)}};
    brown.send(Json{{"type", "message.send"},
                    {"message_id", "file-name-0123456789"},
                    {"conversation_id", m_couple.conversation},
                    {"client_sent_at", "2026-01-01T00:00:00Z"},
                    {"content_type", "file"},
                    {"content", dump_json(content)}});
    const std::optional<Json> arrived = white.take("message.new");
    QVERIFY(arrived);
    const std::optional<Json> received = parse_json(json_text((*arrived)["content"]));
    QVERIFY(received && received->is_object());
    QCOMPARE(json_text(json_member(*received, "file_name")), shown);
    // Only the name may be replaced. The id must arrive unchanged, since the partner needs it to
    // fetch the file.
    QCOMPARE(json_text(json_member(*received, "attachment_id")), id);
}

// Tries one finished picture from each position that should not reach it: another couple, the
// partner with the sender's rights, a logged-out session, and the former partner after unpairing.
// The order counts, as each step changes the state for the next.
void TestServerAttachments::other_conversation_sees_nothing() {
    const QString id = upload(QStringLiteral("image"), picture_parts());
    QVERIFY(!id.isEmpty());
    QCOMPARE(complete(id).status, 200);
    const QString url = json_text(grant(id, QStringLiteral("image")).json()["url"]);
    const Couple others = make_couple(m_fixture->server, QStringLiteral("others"));
    const QString api = m_fixture->server.api_url();
    // Another couple, by every endpoint: the same 404 as for an id that never existed.
    QCOMPARE(grant(id, QStringLiteral("image"), others.white_token).status, 404);
    QCOMPARE(m_client.api("GET", api + "/api/images/" + id, others.brown_token).status, 404);
    QCOMPARE(complete(id, others.brown_token).status, 404);
    QCOMPARE(m_client.api("DELETE", api + "/api/attachments/" + id, others.brown_token).status, 404);
    // The partner neither completes nor deletes what brown sent.
    QCOMPARE(m_client.api("DELETE", api + "/api/attachments/" + id, m_couple.white_token).status, 404);
    QCOMPARE(grant(id, QStringLiteral("image")).status, 200);

    // Logged out: no new grant, and the grant handed out before is dead too.
    QCOMPARE(m_client.api("POST", api + "/api/auth/logout", m_couple.white_token).status, 200);
    QCOMPARE(grant(id, QStringLiteral("image")).status, 401);
    QCOMPARE(m_client.request("GET", url).status, 403);
    // A new session does not revive it either: a grant belongs to the session that asked.
    m_couple.white_token = m_fixture->server.create_session(m_couple.white);
    QCOMPARE(m_client.request("GET", url).status, 403);
    const QString again = json_text(grant(id, QStringLiteral("image")).json()["url"]);
    QCOMPARE(m_client.request("GET", again).status, 200);
    // After unpairing the conversation is nobody's.
    QVERIFY(m_fixture->server.unpair_account(m_couple.brown));
    QCOMPARE(m_client.request("GET", again).status, 404);
    QCOMPARE(grant(id, QStringLiteral("image")).status, 404);
}

// Cancels an attachment with one part stored and one still open. The stored part must go, and the
// open grant, though correctly signed and in time, gives 404 because its attachment no longer
// exists.
void TestServerAttachments::cancel_leaves_nothing() {
    const QList<Part> parts = picture_parts();
    const HttpResult started = initiate(QStringLiteral("image"), parts);
    const QString id = json_text(started.json()["attachment_id"]);
    QCOMPARE(put(started.json()["uploads"]["thumbnail"], parts[1].data).status, 200);
    QCOMPARE(object_files(), 1);
    QCOMPARE(
        m_client.api("DELETE", m_fixture->server.api_url() + "/api/attachments/" + id, m_couple.brown_token)
            .status,
        200);
    QCOMPARE(object_files(), 0);
    QCOMPARE(put(started.json()["uploads"]["image"], parts[0].data).status, 404);
    QCOMPARE(complete(id).status, 404);
    QCOMPARE(object_files(), 0);
    // Cancelling a second time is answered like an unknown id.
    QCOMPARE(
        m_client.api("DELETE", m_fixture->server.api_url() + "/api/attachments/" + id, m_couple.brown_token)
            .status,
        404);
}

void TestServerAttachments::cancel_during_upload_leaves_nothing() {
    const QList<Part> parts = picture_parts();
    const HttpResult started = initiate(QStringLiteral("image"), parts);
    const QString id = json_text(started.json()["attachment_id"]);
    const Json grant = started.json()["uploads"]["image"];
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const auto &[name, value] : grant.at("headers").items())
        headers.append(
            {QByteArray::fromStdString(name), QByteArray::fromStdString(value.get<std::string>())});
    RawTls raw(m_fixture->server.object_port(), ca());
    QVERIFY(raw.encrypted());
    // Sends 100,000 of the picture's 307,200 bytes. The wait after it lets the server start
    // receiving, so that the cancellation meets an upload in progress.
    raw.send(put_head(target_of(json_text(grant["url"])), headers) + parts[0].data.left(100000));
    QTest::qWait(200);
    QCOMPARE(
        m_client.api("DELETE", m_fixture->server.api_url() + "/api/attachments/" + id, m_couple.brown_token)
            .status,
        200);
    // The rest still arrives in full, so the 404 comes from the check after the body and not from
    // a short one. The received data must be discarded instead of being stored under the cancelled
    // id.
    raw.send(parts[0].data.mid(100000));
    QCOMPARE(raw.status(), 404);
    QCOMPARE(object_files(), 0);
}

// Prepares one case of each kind before the restart: a completed picture, a pending upload with
// one finished part, an old temporary file and a new one. Only the old temporary file may be
// removed.
void TestServerAttachments::restart_keeps_completed_and_drops_leftovers() {
    const QString id = upload(QStringLiteral("image"), picture_parts());
    QVERIFY(!id.isEmpty());
    QCOMPARE(complete(id).status, 200);
    const QList<Part> parts = picture_parts();
    const HttpResult pending = initiate(QStringLiteral("image"), parts);
    QCOMPARE(put(pending.json()["uploads"]["thumbnail"], parts[1].data).status, 200);
    const QString objects = QDir(m_fixture->data_dir()).filePath(QStringLiteral("objects"));
    QFile stray(QDir(objects).filePath(QStringLiteral("0123456789abcdef0123456789abcdef.tmp")));
    QVERIFY(stray.open(QIODevice::WriteOnly));
    stray.write("half an upload");
    stray.close();
    // Left by a run that ended two hours ago; a younger one might be another process's upload.
    QFile young(QDir(objects).filePath(QStringLiteral("fedcba9876543210fedcba9876543210.tmp")));
    QVERIFY(young.open(QIODevice::WriteOnly));
    young.write("still arriving");
    young.close();
    // Opened again because the file time can only be set on an open file. It is done after the
    // content was written and closed, since writing would set the time to now again.
    QVERIFY(stray.open(QIODevice::ReadWrite));
    QVERIFY(
        stray.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-7200), QFileDevice::FileModificationTime));
    stray.close();
    // Two parts of the completed picture, one of the pending upload and the two temporary files.
    QCOMPARE(object_files(), 5);

    const QString ca_before = QString::fromLatin1(ca().toPem());
    m_fixture->restart();
    QVERIFY(m_fixture->server.is_running());
    // The CA must survive a restart, or clients that trust the old one could no longer connect.
    // The PEM comparison confirms it on the file itself.
    QVERIFY(!m_fixture->server.made_new_ca());
    QCOMPARE(QString::fromLatin1(ca().toPem()), ca_before);
    // The old stray file is gone; the young one, the completed picture and the pending upload's
    // part stay.
    QCOMPARE(object_files(), 4);
    QVERIFY(!stray.exists());
    QVERIFY(young.exists());
    m_client.trust({ca()});
    // White's token dates from before the restart, so this also shows that sessions are kept.
    const QString url = json_text(grant(id, QStringLiteral("image")).json()["url"]);
    const HttpResult fetched = m_client.request("GET", url);
    QCOMPARE(fetched.status, 200);
    QVERIFY(fetched.body == parts[0].data);
}

// The server and its clients share the event loop this main provides; no display is needed.
QTEST_GUILESS_MAIN(TestServerAttachments)
#include "tst_server_attachments.moc"
