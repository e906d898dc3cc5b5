// The lintor-server program as scripts start it: the demo links it prints work, with and without
// a running server on the data folder, and it stops cleanly on SIGTERM. Every listener is given
// port 0: a demo on the same machine holds the default ports.

#include "server_fixture.h"

#include <QDir>
#include <QProcess>

using namespace lintor;
using namespace lintor::server;
using namespace lintor::server::testing;

namespace {

// One parsed line of the program's standard output. The fields are filled by position from
// captures 1 to 3 of the pattern in demo_lines, so their order must follow the order of its
// groups.
struct DemoLine {
    QString role;
    QString grant;
    // Empty when the link carries no instance parameter, since that group is optional.
    QString instance;
};

// All or nothing: one line that is not a link empties the whole result. A caller that finds two
// entries has therefore also shown that nothing else was printed to standard output.
QList<DemoLine> demo_lines(const QByteArray &output) {
    static const QRegularExpression pattern(QStringLiteral(
        "^(brown|white) kezu://login\\?token=([A-Za-z0-9_-]+)(?:&instance=([A-Za-z0-9_-]+))?$"));
    QList<DemoLine> lines;
    for (const QByteArray &line : output.split('\n')) {
        // Splitting output that ends in a newline leaves an empty last piece. Without this skip it
        // would fail the match and throw away the good lines.
        if (line.isEmpty())
            continue;
        const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(line));
        if (!match.hasMatch())
            return {};
        lines.append({match.captured(1), match.captured(2), match.captured(3)});
    }
    return lines;
}

// Passes the grant where other requests pass their token and returns just the HTTP status. Each
// call has its own client, so two calls with one grant share nothing on the client side.
int exchange(const QString &api_url, const QString &grant) {
    HttpClient http;
    return http.api("POST", api_url + "/api/auth/desktop-session", grant).status;
}

} // namespace

class TestServerProgram : public QObject {
    Q_OBJECT

private slots:
    void seed_only_prints_two_links();
    void serving_prints_links_after_listening();
    void refuses_bad_arguments_data();
    void refuses_bad_arguments();
    void serves_the_reaction_cdn_with_tls();
    void lists_the_feedback_received();
};

void TestServerProgram::seed_only_prints_two_links() {
    QTemporaryDir data;
    QProcess program;
    // The white instance is set and the brown one is not, so the checks below cover a link with an
    // instance and one without.
    program.start(QStringLiteral(LINTOR_SERVER_PROGRAM),
                  {"--data", data.path(), "--seed-demo", "--seed-only", "--instance-white", "second"});
    // The program has to be gone before its exit code means anything and before the in-process
    // server below opens the same folder.
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    const QList<DemoLine> lines = demo_lines(program.readAllStandardOutput());
    // QCOMPARE leaves the test on failure, which keeps the indexing below within the list.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].role, QStringLiteral("brown"));
    QCOMPARE(lines[0].instance, QString());
    QCOMPARE(lines[1].role, QStringLiteral("white"));
    QCOMPARE(lines[1].instance, QStringLiteral("second"));

    // A server on the same folder accepts them, once each.
    Server server;
    Server::Options options;
    options.data_dir = data.path();
    QVERIFY(server.start(options));
    for (const DemoLine &line : lines) {
        // The first exchange uses the grant up, so the same grant must then give 401. It also
        // shows that grants outlive the process that made them.
        QCOMPARE(exchange(server.api_url(), line.grant), 200);
        QCOMPARE(exchange(server.api_url(), line.grant), 401);
    }
    // Seeding again keeps the same two accounts and pairing.
    const QList<Server::DemoAccount> again = server.seed_demo();
    QCOMPARE(again.size(), 2);
    QCOMPARE(again[0].id, *server.account_id(QStringLiteral("demo_brown")));
}

void TestServerProgram::serving_prints_links_after_listening() {
    QTemporaryDir data;
    QProcess program;
    program.start(QStringLiteral(LINTOR_SERVER_PROGRAM),
                  {"--data", data.path(), "--api-port", "0", "--web-port", "0", "--object-port", "0",
                   "--cdn-port", "0", "--seed-demo"});
    QVERIFY(program.waitForStarted());
    // Output can arrive in pieces and each read drains what is there, so the pieces are collected
    // until two line ends are in. An early exit also ends the wait, and the log then explains the
    // failure instead of a 30 second timeout.
    QByteArray output;
    QVERIFY(QTest::qWaitFor(
        [&] {
            output += program.readAllStandardOutput();
            return output.count('\n') >= 2 || program.state() == QProcess::NotRunning;
        },
        30000));
    // Read once, after both links have arrived: the addresses matched below must already be logged
    // by then.
    const QString log = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(program.state() == QProcess::Running, qPrintable(log));
    const QList<DemoLine> lines = demo_lines(output);
    QCOMPARE(lines.size(), 2);
    // With port 0 the system picks the port, so the log is the one place to learn it. Without a
    // match captured(1) is empty, which the next check catches.
    static const QRegularExpression api_pattern(QStringLiteral("API (http://127\\.0\\.0\\.1:[0-9]+)"));
    const QString api = api_pattern.match(log).captured(1);
    QVERIFY(!api.isEmpty());
    QCOMPARE(exchange(api, lines[1].grant), 200);
    // Where the object store listens and which file clients trust it by (what scripts/demo reads).
    static const QRegularExpression attachments_pattern(
        QStringLiteral("lintor-server: attachments https://(127\\.0\\.0\\.1:[0-9]+), CA certificate (.*)\n"));
    const QRegularExpressionMatch attachments = attachments_pattern.match(log);
    QVERIFY2(attachments.hasMatch(), qPrintable(log));
    // The logged port must be the one really bound, not the 0 asked for. A port such as 40000
    // passes, because its text ends in "0" but not in ":0".
    QVERIFY(!attachments.captured(1).endsWith(QStringLiteral(":0")));
    QCOMPARE(attachments.captured(2), QDir(data.path()).filePath(QStringLiteral("tls/ca.pem")));
    // fromPath returns an empty list when the file is missing or holds no readable certificate.
    QVERIFY(!QSslCertificate::fromPath(attachments.captured(2)).isEmpty());

#ifdef Q_OS_UNIX
    // A process killed by an unhandled SIGTERM would report CrashExit, so NormalExit with code 0
    // shows that the program caught the signal and shut down itself.
    program.terminate(); // SIGTERM
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
#else
    program.kill();
    QVERIFY(program.waitForFinished(10000));
#endif
}

// Each row is one run of refuses_bad_arguments. DATA stands for a temporary folder that exists
// only once the run has begun.
void TestServerProgram::refuses_bad_arguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no data folder") << QStringList{"--seed-demo"};
    QTest::newRow("port not a number") << QStringList{"--data", "DATA", "--api-port", "eighty"};
    QTest::newRow("object port not a number") << QStringList{"--data", "DATA", "--object-port", "-1"};
    QTest::newRow("cdn port not a number") << QStringList{"--data", "DATA", "--cdn-port", "-1"};
    QTest::newRow("address not an address") << QStringList{"--data", "DATA", "--listen", "localhost:1"};
}

void TestServerProgram::refuses_bad_arguments() {
    QFETCH(QStringList, arguments);
    QTemporaryDir data;
    // The match is case-sensitive, so the option "--data" is left alone. The folder is real, which
    // leaves the argument named by the row as the one thing to refuse.
    arguments.replaceInStrings(QStringLiteral("DATA"), data.path());
    QProcess program;
    program.start(QStringLiteral(LINTOR_SERVER_PROGRAM), arguments);
    QVERIFY(program.waitForFinished(30000));
    // Bad arguments exit with 2, apart from the 1 that --list-feedback gives for a folder without
    // a database.
    QCOMPARE(program.exitCode(), 2);
    QVERIFY(program.readAllStandardOutput().isEmpty());
}

// With a TLS identity the program also runs the reaction CDN, names it once, and the API's
// download addresses point at it.
void TestServerProgram::serves_the_reaction_cdn_with_tls() {
    QTemporaryDir data;
    QProcess program;
    program.start(QStringLiteral(LINTOR_SERVER_PROGRAM),
                  {"--data", data.path(), "--api-port", "0", "--web-port", "0", "--object-port", "0",
                   "--cdn-port", "0", "--tls-cert", LINTOR_TEST_DATA_DIR "/tls/test_certificate.pem",
                   "--tls-key", LINTOR_TEST_DATA_DIR "/tls/test_key.pem"});
    QVERIFY(program.waitForStarted());
    QByteArray errors;
    // The closing newline is part of the pattern: a log read halfway through the port, say ":49"
    // of ":49152", does not match yet.
    static const QRegularExpression cdn_pattern(
        QStringLiteral("reaction CDN (https://127\\.0\\.0\\.1:[0-9]+)\n"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            errors += program.readAllStandardError();
            return cdn_pattern.match(QString::fromUtf8(errors)).hasMatch() ||
                   program.state() == QProcess::NotRunning;
        },
        30000));
    QVERIFY2(program.state() == QProcess::Running, errors.constData());
    QVERIFY2(!errors.contains("no reaction library"), errors.constData());
    const QUrl cdn(cdn_pattern.match(QString::fromUtf8(errors)).captured(1));
    // QUrl gives -1 for a missing port, so this refuses both that and an unbound 0.
    QVERIFY(cdn.port() > 0);
#ifdef Q_OS_UNIX
    program.terminate();
#else
    program.kill();
#endif
    QVERIFY(program.waitForFinished(10000));
}

void TestServerProgram::lists_the_feedback_received() {
    QTemporaryDir data;
    {
        // The inner scope destroys this server before the program opens the same folder.
        Server server;
        Server::Options options;
        options.data_dir = data.path();
        QVERIFY(server.start(options));
        HttpClient http;
        // 4 + 96 = 100 bytes, the screenshot_bytes expected below. The base64 text sent is 136
        // characters long, so the listing has to count decoded bytes.
        const QByteArray picture = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(96, 'j');
        // A sender's control characters must not reach the operator's terminal as such.
        QCOMPARE(http.api("POST", server.api_url() + "/api/feedback", {},
                          Json{{"kind", "problem"},
                               {"content", "第一行\n\u001b[2J第二行"},
                               {"client_version", "0.9.7"},
                               {"platform", "Linux 6.1.0"},
                               {"screenshot", picture.toBase64().toStdString()}})
                     .status,
                 200);
        QCOMPARE(http.api("POST", server.api_url() + "/api/feedback", {},
                          Json{{"kind", "other"}, {"content", "很好用"}, {"contact", "mail@example.org"}})
                     .status,
                 200);
    }
    QProcess program;
    program.start(QStringLiteral(LINTOR_SERVER_PROGRAM), {"--data", data.path(), "--list-feedback"});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    const QByteArray output = program.readAllStandardOutput();
    QVERIFY(!output.contains('\x1b'));
    // Trimming drops the last newline, which would otherwise add an empty piece. The first content
    // holds a newline itself, so a count of two also shows that it was escaped within its line.
    const QList<QByteArray> lines = output.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const std::optional<Json> first =
        parse_json(std::string_view(lines[0].constData(), size_t(lines[0].size())));
    const std::optional<Json> second =
        parse_json(std::string_view(lines[1].constData(), size_t(lines[1].size())));
    QVERIFY(first && second);
    QCOMPARE(json_text((*first)["kind"]), QStringLiteral("problem"));
    // Parsing brings the control characters back: they are escaped for output, not removed from
    // what was stored.
    QCOMPARE(json_text((*first)["content"]), QStringLiteral("第一行\n\x1b[2J第二行"));
    QCOMPARE(json_text((*first)["platform"]), QStringLiteral("Linux 6.1.0"));
    QCOMPARE((*first)["screenshot_bytes"].get<qint64>(), 100);
    QVERIFY(json_text((*first)["received_at"]).endsWith(QChar('Z')));
    QCOMPARE(json_text((*second)["contact"]), QStringLiteral("mail@example.org"));
    QCOMPARE((*second)["screenshot_bytes"].get<qint64>(), 0);

    // A folder without a server database is an error, and no database is made there.
    QTemporaryDir empty;
    // A QProcess can be started again only once its previous run has finished, as the wait above
    // ensured.
    program.start(QStringLiteral(LINTOR_SERVER_PROGRAM), {"--data", empty.path(), "--list-feedback"});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 1);
    QVERIFY(!QFile::exists(QDir(empty.path()).filePath("server.db")));
}

// The tests need an event loop for sockets and processes but no display, so a QCoreApplication is
// enough.
QTEST_GUILESS_MAIN(TestServerProgram)
#include "tst_server_program.moc"
