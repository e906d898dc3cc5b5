// Release files under "/downloads/": the manifest and a package are served byte for byte with
// their types, HEAD announces without a body, every name that is not a plain file of the folder
// is 404 however it is spelled, and a large file is streamed: the server holds neither the file
// in memory for a client that stops reading, nor the file open after a client leaves mid-way.

#include "server_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpSocket>

#include <sys/stat.h>
#include <unistd.h>

using namespace lintor;
using namespace lintor::server;

namespace {

const QByteArray MANIFEST = R"({"version": "0.9.8", "download_url": "lintor_0.9.8_amd64.deb"})";
const QByteArray SECRET = "the server's own secret";

// Bigger than every buffer on the way (the stream's queue, the kernel's socket buffers on
// loopback): holding it whole would show in the process's resident memory.
constexpr qint64 LARGE_BYTES = qint64(160) << 20;

struct Answer {
    int status = 0;
    QByteArray head;
    QByteArray body;

    QByteArray header(const QByteArray &name) const {
        for (const QByteArray &line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

// A raw request line, so that the target reaches the server exactly as written: QUrl would
// resolve dot segments and decode escapes before sending.
class RawClient {
public:
    RawClient(quint16 port, const QByteArray &method, const QByteArray &target) {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.write(method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }

    QTcpSocket &socket() { return m_socket; }

    // Reads until the head has arrived; what follows of the body stays in the socket.
    bool wait_for_head(Answer &answer) {
        const bool done = QTest::qWaitFor(
            [&] {
                m_seen += m_socket.read(m_socket.bytesAvailable());
                return m_seen.contains("\r\n\r\n") || m_socket.state() == QAbstractSocket::UnconnectedState;
            },
            30000);
        const qsizetype end = m_seen.indexOf("\r\n\r\n");
        if (!done || end < 0)
            return false;
        answer.head = m_seen.left(end);
        answer.status = answer.head.mid(9, 3).toInt();
        m_seen.remove(0, end + 4);
        return true;
    }

    // The rest of the body, fed through `take` as it arrives, until the server closes.
    bool read_to_end(const std::function<void(const QByteArray &)> &take) {
        take(m_seen);
        m_seen.clear();
        // Read as bytes come: a polling wait sleeps between its looks, and the server, on this
        // same thread, waits for them.
        const QMetaObject::Connection reading =
            QObject::connect(&m_socket, &QTcpSocket::readyRead, [&] { take(m_socket.readAll()); });
        QSignalSpy closed(&m_socket, &QTcpSocket::disconnected);
        take(m_socket.readAll());
        const bool ended = m_socket.state() == QAbstractSocket::UnconnectedState || closed.wait(120000);
        take(m_socket.readAll());
        QObject::disconnect(reading);
        return ended;
    }

private:
    QTcpSocket m_socket;
    QByteArray m_seen;
};

Answer fetch(quint16 port, const QByteArray &method, const QByteArray &target) {
    RawClient client(port, method, target);
    Answer answer;
    if (client.wait_for_head(answer))
        client.read_to_end([&](const QByteArray &bytes) { answer.body += bytes; });
    return answer;
}

bool write_file(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

qint64 resident_bytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

// How many descriptors of this process have `path` open.
int open_count(const QString &path) {
    const QString target = QFileInfo(path).canonicalFilePath();
    int count = 0;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString &entry :
         descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(descriptors.filePath(entry)) == target)
            ++count;
    }
    return count;
}

} // namespace

class TestServerDownloads : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void files_are_served_data();
    void files_are_served();
    void other_names_are_not_found_data();
    void other_names_are_not_found();
    void nothing_is_served_without_a_folder();
    void a_large_file_is_streamed_not_held();
    void a_client_leaving_mid_file_frees_it();

private:
    QTemporaryDir m_dir;
    QString m_downloads;
    QByteArray m_package;
    QString m_large;
    QByteArray m_large_digest;
    Server m_server;
};

void TestServerDownloads::initTestCase() {
    QVERIFY(m_dir.isValid());
    const QDir root(m_dir.path());
    QVERIFY(root.mkpath(QStringLiteral("downloads/folder.json")));
    QVERIFY(root.mkpath(QStringLiteral("data")));
    m_downloads = root.filePath(QStringLiteral("downloads"));
    const QDir downloads(m_downloads);

    m_package.resize(3 << 20);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(m_package.data()), m_package.size() / 4);
    QVERIFY(write_file(downloads.filePath(QStringLiteral("latest-linux.json")), MANIFEST));
    QVERIFY(write_file(downloads.filePath(QStringLiteral("lintor_0.9.8_amd64.deb")), m_package));
    QVERIFY(write_file(downloads.filePath(QStringLiteral("notes.txt")), "notes"));
    QVERIFY(write_file(downloads.filePath(QStringLiteral(".hidden.json")), SECRET));
    QVERIFY(write_file(downloads.filePath(QStringLiteral("a..b.json")), SECRET));
    QVERIFY(write_file(root.filePath(QStringLiteral("secret.json")), SECRET));
    QVERIFY(QFile::link(root.filePath(QStringLiteral("secret.json")),
                        downloads.filePath(QStringLiteral("link.json"))));
    QVERIFY(::mkfifo(QFile::encodeName(downloads.filePath(QStringLiteral("pipe.json"))).constData(), 0600) ==
            0);

    // Mostly a hole, so that the file costs neither disk nor time; the marks make a misplaced
    // chunk show in the digest.
    m_large = downloads.filePath(QStringLiteral("big.deb"));
    {
        QFile file(m_large);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(LARGE_BYTES));
        for (qint64 at = 0; at < LARGE_BYTES; at += 7 << 20) {
            QVERIFY(file.seek(at));
            file.write(QByteArray::number(at));
        }
    }
    QFile large(m_large);
    QVERIFY(large.open(QIODevice::ReadOnly));
    QCryptographicHash digest(QCryptographicHash::Sha256);
    QVERIFY(digest.addData(&large));
    m_large_digest = digest.result();

    Server::Options options;
    options.data_dir = root.filePath(QStringLiteral("data"));
    options.downloads_dir = m_downloads;
    QString error;
    QVERIFY2(m_server.start(options, &error), qPrintable(error));
}

void TestServerDownloads::files_are_served_data() {
    QTest::addColumn<bool>("on_api_port");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("cache");
    QTest::addColumn<bool>("has_body");

    QTest::newRow("manifest") << false << QByteArray("GET") << QByteArray("latest-linux.json")
                              << QByteArray("application/json; charset=utf-8") << QByteArray("no-cache")
                              << true;
    QTest::newRow("manifest, HEAD") << false << QByteArray("HEAD") << QByteArray("latest-linux.json")
                                    << QByteArray("application/json; charset=utf-8") << QByteArray("no-cache")
                                    << false;
    QTest::newRow("package") << false << QByteArray("GET") << QByteArray("lintor_0.9.8_amd64.deb")
                             << QByteArray("application/vnd.debian.binary-package") << QByteArray("no-store")
                             << true;
    QTest::newRow("package, HEAD") << false << QByteArray("HEAD") << QByteArray("lintor_0.9.8_amd64.deb")
                                   << QByteArray("application/vnd.debian.binary-package")
                                   << QByteArray("no-store") << false;
    QTest::newRow("other file") << false << QByteArray("GET") << QByteArray("notes.txt")
                                << QByteArray("application/octet-stream") << QByteArray("no-store") << true;
    // An API on 443 puts the manifest on the API's own authority.
    QTest::newRow("manifest on the API port")
        << true << QByteArray("GET") << QByteArray("latest-linux.json")
        << QByteArray("application/json; charset=utf-8") << QByteArray("no-cache") << true;
}

void TestServerDownloads::files_are_served() {
    QFETCH(bool, on_api_port);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, cache);
    QFETCH(bool, has_body);

    QFile file(QDir(m_downloads).filePath(QString::fromLatin1(name)));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const Answer answer =
        fetch(on_api_port ? m_server.api_port() : m_server.web_port(), method, "/downloads/" + name);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("Content-Type"), type);
    QCOMPARE(answer.header("Cache-Control"), cache);
    QCOMPARE(answer.header("Content-Length"), QByteArray::number(bytes.size()));
    if (has_body)
        QCOMPARE(QCryptographicHash::hash(answer.body, QCryptographicHash::Sha256),
                 QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    else
        QCOMPARE(answer.body, QByteArray());
}

void TestServerDownloads::other_names_are_not_found_data() {
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("dot segments") << QByteArray("/downloads/../secret.json");
    QTest::newRow("escaped dot segments") << QByteArray("/downloads/%2e%2e/secret.json");
    QTest::newRow("escaped dot segments, upper case") << QByteArray("/downloads/%2E%2E%2Fsecret.json");
    QTest::newRow("escaped slash") << QByteArray("/downloads/folder.json%2f..%2f..%2fsecret.json");
    QTest::newRow("slash") << QByteArray("/downloads/folder.json/x");
    QTest::newRow("two dots inside the name") << QByteArray("/downloads/a..b.json");
    QTest::newRow("leading dot") << QByteArray("/downloads/.hidden.json");
    QTest::newRow("escaped leading dot") << QByteArray("/downloads/%2ehidden.json");
    QTest::newRow("symbolic link to a file outside") << QByteArray("/downloads/link.json");
    QTest::newRow("folder") << QByteArray("/downloads/folder.json");
    QTest::newRow("FIFO") << QByteArray("/downloads/pipe.json");
    QTest::newRow("missing file") << QByteArray("/downloads/latest-windows.json");
    QTest::newRow("no name") << QByteArray("/downloads/");
    QTest::newRow("NUL byte") << QByteArray("/downloads/latest-linux.json%00.deb");
}

void TestServerDownloads::other_names_are_not_found() {
    QFETCH(QByteArray, target);
    for (const QByteArray &method : {QByteArray("GET"), QByteArray("HEAD")}) {
        const Answer answer = fetch(m_server.web_port(), method, target);
        QCOMPARE(answer.status, 404);
        QVERIFY(!answer.body.contains(SECRET));
    }
}

void TestServerDownloads::nothing_is_served_without_a_folder() {
    QTemporaryDir data;
    Server server;
    Server::Options options;
    options.data_dir = data.path();
    QString error;
    QVERIFY2(server.start(options, &error), qPrintable(error));
    for (const QByteArray &name : {QByteArray("latest-linux.json"), QByteArray("lintor_0.9.8_amd64.deb")})
        QCOMPARE(fetch(server.web_port(), "GET", "/downloads/" + name).status, 404);
}

void TestServerDownloads::a_large_file_is_streamed_not_held() {
    const qint64 before = resident_bytes();
    QVERIFY(before > 0);
    RawClient client(m_server.web_port(), "GET", "/downloads/big.deb");
    // The client takes nothing past its small buffer, as a stalled peer would: a server that read
    // or queued the file whole has done so before its head went out.
    client.socket().setReadBufferSize(64 * 1024);
    Answer answer;
    QVERIFY(client.wait_for_head(answer));
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("Content-Length"), QByteArray::number(LARGE_BYTES));
    for (int turn = 0; turn < 50; ++turn)
        QCoreApplication::processEvents();
    const qint64 grown = resident_bytes() - before;
    QVERIFY2(grown < LARGE_BYTES / 4,
             qPrintable(QStringLiteral("resident memory grew by %1 bytes").arg(grown)));

    // A socket that was held to a small buffer does not take up reading on its own again; a
    // fresh client takes the whole file.
    client.socket().abort();
    RawClient reader(m_server.web_port(), "GET", "/downloads/big.deb");
    QVERIFY(reader.wait_for_head(answer));
    QCOMPARE(answer.status, 200);
    QCryptographicHash digest(QCryptographicHash::Sha256);
    qint64 received = 0;
    QVERIFY(reader.read_to_end([&](const QByteArray &bytes) {
        received += bytes.size();
        digest.addData(bytes);
    }));
    QCOMPARE(received, LARGE_BYTES);
    QCOMPARE(digest.result(), m_large_digest);
}

void TestServerDownloads::a_client_leaving_mid_file_frees_it() {
    QCOMPARE(open_count(m_large), 0);
    auto client = std::make_unique<RawClient>(m_server.web_port(), "GET", "/downloads/big.deb");
    Answer answer;
    QVERIFY(client->wait_for_head(answer));
    QCOMPARE(answer.status, 200);
    QCOMPARE(open_count(m_large), 1); // mid-file: the server is still reading it
    client->socket().abort();
    client.reset();
    QTRY_COMPARE_WITH_TIMEOUT(open_count(m_large), 0, 30000);
}

QTEST_GUILESS_MAIN(TestServerDownloads)
#include "tst_server_downloads.moc"
