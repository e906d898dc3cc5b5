/*
 * Drives RealtimeWorker against peers the tests control: FakeRealtimeServer completes the
 * websocket handshake and keeps the frames of each connection, RawTcpServer refuses or ignores the
 * handshake or goes silent after it, and a closed port has no listener. A typical test attaches a
 * WorkerRecorder, starts the worker, acts on the peer and then polls what both sides collected.
 * Connections are numbered from 0, so frames(1) holds what the worker sent after its first
 * reconnect. The worker runs on its own thread and its signals reach the recorder through the
 * test's event loop, which is why the checks poll or process events before they read.
 */
#include "fake_realtime_server.h"
#include "net/realtime_worker.h"
#include "raw_tcp_server.h"
#include "test_certificates.h"
#include "worker_recorder.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

using namespace lintor;
using namespace std::chrono_literals;
using lintor::test::FakeRealtimeServer;
using lintor::test::RawTcpServer;
using lintor::test::TestCertificates;
using lintor::test::WorkerRecorder;

namespace {

constexpr int WAIT_MS = 15000; // generous: CI runs the suites side by side, some under sanitizers

// Fast reconnects, so that tests about what happens across a reconnect do not wait.
RealtimeTiming quick_timing() {
    // The waits grow 20, 40, 80 and then stay at 100 ms. The handshake and ping limits keep their
    // defaults; tests about those set them on top of this.
    RealtimeTiming timing;
    timing.retry_base = 20ms;
    timing.retry_cap = 100ms;
    return timing;
}

// The catch-up request that opens each connection. Tests compare it whole, so a member added to
// the real request has to be added here too.
Json sync_frame(qint64 after_seq) {
    return Json{{"type", "message.sync"}, {"after_seq", after_seq}};
}

// Holds just enough to tell one queued frame from another. It is compared whole with what the
// server received, so the worker has to pass it on unchanged.
Json message_frame(const char *id) {
    return Json{{"type", "message.send"}, {"message_id", id}};
}

// A message of conversation 7 from account 2, as the server numbers it; `extra` members replace
// or add to the valid ones.
QString envelope_text(qint64 seq, const char *content_type, const QString &content, const Json &extra = {}) {
    // The id follows from the number: seq 3 gives "m3". The received() helper builds the matching
    // expected value, and the two must be changed together.
    Json message{{"message_id", "m" + std::to_string(seq)},
                 {"conversation_id", 7},
                 {"sender_id", 2},
                 {"server_seq", seq},
                 {"server_received_at", "2026-05-01T12:00:00Z"},
                 {"content_type", content_type},
                 {"content", ustr(content)}};
    // Without extras the value is no object and the loop does nothing. Otherwise an extra wins
    // over the valid member of the same name: {"message_id": null} replaces "m13" by null.
    for (auto it = extra.begin(); extra.is_object() && it != extra.end(); ++it)
        message[it.key()] = it.value();
    return dump_json_qstring(message);
}

QString new_message(qint64 seq, const char *content_type, const QString &content, const Json &extra = {}) {
    // Position 1 is just behind the opening brace, so {"message_id": ... becomes {"type":
    // "message.new", "message_id": .... The inserted text ends in a comma, which is valid because
    // the envelope always has members after it.
    QString text = envelope_text(seq, content_type, content, extra);
    return text.insert(1, QStringLiteral(R"("type": "message.new", )"));
}

// The expected result for a message made by envelope_text with the same arguments. `typed` is what
// the worker should have parsed from `content`, while the envelope keeps the raw text.
ReceivedMessage received(qint64 seq, const char *content_type, const QString &content, MessageContent typed) {
    MessageEnvelope envelope;
    envelope.message_id = QStringLiteral("m%1").arg(seq);
    envelope.conversation_id = 7;
    envelope.sender_id = 2;
    envelope.server_seq = seq;
    envelope.server_received_at = QStringLiteral("2026-05-01T12:00:00Z");
    envelope.content_type = QString::fromLatin1(content_type);
    envelope.content = content;
    return ReceivedMessage{envelope, std::move(typed)};
}

quint16 closed_port() {
    // Port 0 lets the system choose a free port. The listener closes when the function returns,
    // which leaves a port number where connections are refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// A slot ending in _data supplies the rows for the slot of the same name; Qt Test runs that one
// once per row and reads the columns with QFETCH. The column names and types must agree in both.
class TestRealtimeWorker : public QObject {
    Q_OBJECT
private slots:
    void first_frame_is_sync_data();
    void first_frame_is_sync();
    void after_seq_moves_only_when_advanced_data();
    void after_seq_moves_only_when_advanced();
    void queued_frames_survive_a_reconnect();
    void session_ended_by_close_code_data();
    void session_ended_by_close_code();
    void session_ended_by_frame_data();
    void session_ended_by_frame();
    void refused_handshake_names_status_data();
    void refused_handshake_names_status();
    void unanswered_handshake_times_out();
    void unanswered_ping_breaks_connection();
    void failures_are_named_for_the_user_data();
    void failures_are_named_for_the_user();
    void frames_are_typed_data();
    void frames_are_typed();
    void frame_that_is_not_an_object_data();
    void frame_that_is_not_an_object();
    void nesting_is_limited_data();
    void nesting_is_limited();
    void oversized_frame_breaks_the_connection();
    void stop_ends_at_once_data();
    void stop_ends_at_once();
    void stop_before_start();
    void secure_connection_trusts_only_known_roots();
    void backoff_schedule();
    void backoff_first_steps_in_real_time();
};

void TestRealtimeWorker::first_frame_is_sync_data() {
    // The row with 0 shows that the request is sent even when there is nothing to continue from.
    QTest::addColumn<qint64>("after_seq");
    QTest::newRow("nothing stored") << qint64(0);
    QTest::newRow("stored messages") << qint64(42);
}

void TestRealtimeWorker::first_frame_is_sync() {
    QFETCH(qint64, after_seq);
    FakeRealtimeServer server;
    QVERIFY(server.listen());
    // The token holds characters with a meaning in a query: a bare "&" would end the value and "+"
    // can be read as a space. It only comes back intact if the worker percent-encodes it.
    RealtimeWorker worker(server.ws_url(), QStringLiteral("t k+&/="), after_seq, quick_timing());
    WorkerRecorder recorder(worker);
    // Queued before there is a connection, yet it must leave second: the catch-up request always
    // opens a connection.
    worker.send_event(message_frame("queued-before-start"));
    worker.start();

    QTRY_COMPARE_WITH_TIMEOUT(server.frames(0).size(), 2, WAIT_MS);
    QCOMPARE(server.frames(0)[0], sync_frame(after_seq));
    QCOMPARE(server.frames(0)[1], message_frame("queued-before-start"));
    const QUrlQuery query(server.request_url(0));
    QCOMPARE(query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded), QStringLiteral("t k+&/="));
    // A fixed text, so it has to be changed together with the version the client reports.
    QCOMPARE(query.queryItemValue(QStringLiteral("client_version")), QStringLiteral("0.9.7"));
    QCOMPARE(server.request_url(0).path(), QStringLiteral("/ws"));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.changes, QList<bool>{true}, WAIT_MS);

    // Queued while connected: leaves at once, behind what went before.
    worker.send_event(message_frame("while-connected"));
    QTRY_COMPARE_WITH_TIMEOUT(server.frames(0).size(), 3, WAIT_MS);
    QCOMPARE(server.frames(0)[2], message_frame("while-connected"));
}

void TestRealtimeWorker::after_seq_moves_only_when_advanced_data() {
    QTest::addColumn<qint64>("initial");
    QTest::addColumn<QList<qint64>>("advances"); // what the owner confirms as stored, in order
    QTest::addColumn<qint64>("expected");

    QTest::newRow("nothing stored") << qint64(4) << QList<qint64>{} << qint64(4);
    QTest::newRow("ack stored") << qint64(0) << QList<qint64>{57} << qint64(57);
    QTest::newRow("messages stored") << qint64(3) << QList<qint64>{4, 9} << qint64(9);
    // The number only rises. From 70, an advance to 12 leaves 70; from 5, the advances 0 and -3
    // leave 5; from 3, the advances 4 and 9 end at 9.
    QTest::newRow("lower is ignored") << qint64(70) << QList<qint64>{12} << qint64(70);
    QTest::newRow("zero and negative") << qint64(5) << QList<qint64>{0, -3} << qint64(5);
}

void TestRealtimeWorker::after_seq_moves_only_when_advanced() {
    QFETCH(qint64, initial);
    QFETCH(QList<qint64>, advances);
    QFETCH(qint64, expected);
    // Frames whose numbers the worker used to follow by itself, before anything was stored; three
    // of them are typed and delivered, the rest dropped.
    const Json sent = *parse_json(std::string_view(
        R"([{"type": "message.ack", "message_id": "m", "server_seq": 57}, {"type": "message.new", "server_seq": 99},
            {"type": "message.new", "server_seq": " 60"}, {"type": "message.sync.result", "messages": [{"server_seq": 120}]},
            {"type": "x", "server_seq": 0}, {"type": "x", "server_seq": null}, {"server_seq": -3}])"));
    FakeRealtimeServer server;
    QVERIFY(server.listen());
    RealtimeWorker worker(server.ws_url(), QStringLiteral("tok"), initial, quick_timing());
    WorkerRecorder recorder(worker);
    worker.start();
    // The catch-up request shows that connection 0 is open, so the server can send on it.
    QTRY_COMPARE_WITH_TIMEOUT(server.frames(0).size(), 1, WAIT_MS);
    for (const Json &frame : sent)
        server.send(0, frame);
    // Of the seven frames three give events. The arrival with 99 and the list entry with 120 lack
    // the other members and stay unreadable with just their number; the text " 60" is no number,
    // and the frames with type "x" or none are dropped.
    const QList<RealtimeEvent> typed{MessageAcknowledged{"m", 57, {}},
                                     MessageArrived{UnreadableMessage{{}, 99}},
                                     SyncResult{{UnreadableMessage{{}, 120}}}};
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events, typed, WAIT_MS);
    // In the row that starts at 4, the worker has by now seen 57, 99 and 120 and must still report
    // 4.
    QCOMPARE(worker.after_seq(), initial);

    for (const qint64 seq : advances)
        worker.advance_after_seq(seq);
    QCOMPARE(worker.after_seq(), expected);
    // The number is only sent at the start of a connection, so a reconnect is forced to see which
    // one the worker uses.
    server.drop(0);
    QTRY_COMPARE_WITH_TIMEOUT(server.frames(1).size(), 1, WAIT_MS);
    QCOMPARE(server.frames(1)[0], sync_frame(expected));
    // Only the first three changes are compared: connected, lost, connected again.
    QCOMPARE(recorder.changes.mid(0, 3), (QList<bool>{true, false, true}));
}

void TestRealtimeWorker::queued_frames_survive_a_reconnect() {
    FakeRealtimeServer server;
    QVERIFY(server.listen());
    RealtimeWorker worker(server.ws_url(), QStringLiteral("tok"), 0, quick_timing());
    WorkerRecorder recorder(worker);
    worker.start();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.changes, QList<bool>{true}, WAIT_MS);

    // Lost connection, nobody listening: frames wait in the outbox through failed attempts.
    const quint16 port = server.port();
    // The listener closes before the connection is dropped; the other way round, the worker could
    // reconnect in between and no attempt would fail.
    server.close_listener();
    server.drop(0);
    // The first error is the lost connection, so a second one means that at least one attempt has
    // failed as well.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.errors.size() >= 2, WAIT_MS);
    for (const char *id : {"a", "b", "c"})
        worker.send_event(message_frame(id));
    // The worker's address is fixed when it is built, so the server must return on the same port.
    QVERIFY(server.listen(port));

    // One catch-up request and then the three frames in the order they were queued, each exactly
    // once. The first connection must still hold only its own request.
    QTRY_COMPARE_WITH_TIMEOUT(server.frames(1).size(), 4, WAIT_MS);
    QCOMPARE(server.frames(1),
             (QList<Json>{sync_frame(0), message_frame("a"), message_frame("b"), message_frame("c")}));
    QCOMPARE(server.frames(0).size(), 1);
}

// Codes from 4000 to 4999 are left to applications by the websocket standard. These two end the
// session, while an ordinary close such as 1001 counts as a lost connection and is retried.
void TestRealtimeWorker::session_ended_by_close_code_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("expired") << 4401 << false;
    QTest::newRow("replaced") << 4409 << true;
}

void TestRealtimeWorker::session_ended_by_close_code() {
    QFETCH(int, code);
    QFETCH(bool, replaced);
    const SessionEnded::Reason reason =
        replaced ? SessionEnded::Reason::Replaced : SessionEnded::Reason::Expired;
    FakeRealtimeServer server;
    QVERIFY(server.listen());
    RealtimeWorker worker(server.ws_url(), QStringLiteral("tok"), 0, quick_timing());
    WorkerRecorder recorder(worker);
    worker.start();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.changes, QList<bool>{true}, WAIT_MS);

    server.close(0, code);
    // The thread ending by itself is the point here: after these codes the worker must not try
    // again.
    QTRY_VERIFY_WITH_TIMEOUT(worker.isFinished(), WAIT_MS);
    // The thread may have finished with signals still queued for this one; they must be delivered
    // before the lists are compared.
    QCoreApplication::processEvents();
    const QList<RealtimeEvent> expected{SessionEnded{reason}};
    QCOMPARE(recorder.events, expected);
    // Still one connection, so no reconnect was tried after the end.
    QCOMPARE(server.connection_count(), 1);
    QVERIFY(!worker.running());
    QCOMPARE(recorder.changes.last(), false);
}

// The same two endings as with the close codes, this time announced by a frame while the
// connection is still open.
void TestRealtimeWorker::session_ended_by_frame_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("expired") << "auth.expired" << false;
    QTest::newRow("replaced") << "auth.replaced" << true;
}

void TestRealtimeWorker::session_ended_by_frame() {
    QFETCH(QString, type);
    QFETCH(bool, replaced);
    FakeRealtimeServer server;
    QVERIFY(server.listen());
    RealtimeWorker worker(server.ws_url(), QStringLiteral("tok"), 0, quick_timing());
    WorkerRecorder recorder(worker);
    worker.start();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.changes, QList<bool>{true}, WAIT_MS);

    // The `reason` text is the same in both rows, so the outcome can only come from `type`.
    const Json frame{{"type", ustr(type)}, {"reason", "elsewhere"}};
    server.send(0, frame);
    QTRY_VERIFY_WITH_TIMEOUT(worker.isFinished(), WAIT_MS);
    QCoreApplication::processEvents();
    const QList<RealtimeEvent> expected{
        SessionEnded{replaced ? SessionEnded::Reason::Replaced : SessionEnded::Reason::Expired}};
    QCOMPARE(recorder.events, expected);
    // The worker closes by itself after such a frame; the server has not dropped the connection
    // here.
    QCOMPARE(server.connection_count(), 1);
    QVERIFY(!worker.running());
    QCOMPARE(recorder.changes.last(), false);
}

void TestRealtimeWorker::refused_handshake_names_status_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("401") << 401 << QByteArray("Unauthorized");
    QTest::newRow("403") << 403 << QByteArray("Forbidden");
    QTest::newRow("502") << 502 << QByteArray("Bad Gateway");
}

void TestRealtimeWorker::refused_handshake_names_status() {
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    // Answers each handshake with a plain HTTP refusal carrying this status instead of upgrading
    // the connection.
    RawTcpServer server(RawTcpServer::Mode::Reply, RawTcpServer::refusal(status, reason));
    RealtimeWorker worker(server.ws_url(), QStringLiteral("tok"), 0, quick_timing());
    WorkerRecorder recorder(worker);
    worker.start();
    // Two errors show that the worker tried again after the first refusal. Even a 401 does not end
    // it.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.errors.size() >= 2, WAIT_MS);
    for (const QString &error : recorder.errors)
        QVERIFY2(error.contains(QStringLiteral("HTTP %1").arg(status)), qPrintable(error));
    QVERIFY(!recorder.changes.contains(true));
    QVERIFY(worker.running());
}

void TestRealtimeWorker::unanswered_handshake_times_out() {
    // Accepts the TCP connection and then says nothing, so only the worker's own time limit can
    // end the attempt.
    RawTcpServer server(RawTcpServer::Mode::Silent);
    RealtimeTiming timing = quick_timing();
    timing.open_timeout = 100ms;
    RealtimeWorker worker(server.ws_url(), QStringLiteral("tok"), 0, timing);
    WorkerRecorder recorder(worker);
    worker.start();
    // A second connection proves that the first attempt was given up and a new one begun.
    QTRY_VERIFY_WITH_TIMEOUT(server.connection_count() >= 2, WAIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.errors.isEmpty(), WAIT_MS);
    QVERIFY2(recorder.errors[0].startsWith(QStringLiteral("TimeoutError: ")), qPrintable(recorder.errors[0]));
    QVERIFY(!recorder.changes.contains(true));
}

void TestRealtimeWorker::unanswered_ping_breaks_connection() {
    // Completes the handshake and then ignores everything, pings included. To the worker, this
    // looks like a peer that vanished without closing.
    RawTcpServer server(RawTcpServer::Mode::HandshakeThenSilent);
    RealtimeTiming timing = quick_timing();
    // A ping leaves 50 ms after connecting and its answer is due within 100 ms, so the connection
    // should break after roughly 150 ms.
    timing.ping_interval = 50ms;
    timing.pong_timeout = 100ms;
    RealtimeWorker worker(server.ws_url(), QStringLiteral("tok"), 0, timing);
    WorkerRecorder recorder(worker);
    worker.start();
    QTRY_VERIFY_WITH_TIMEOUT(server.connection_count() >= 2, WAIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.errors.isEmpty(), WAIT_MS);
    QVERIFY2(recorder.errors[0].contains(QStringLiteral("ping")), qPrintable(recorder.errors[0]));
    // Unlike the unanswered handshake, this attempt did connect, so a true comes before the false.
    QCOMPARE(recorder.changes.mid(0, 2), (QList<bool>{true, false}));
}

void TestRealtimeWorker::failures_are_named_for_the_user_data() {
    // `peer` names a scenario that the test below turns into a server or an address; a new name
    // needs a branch there, otherwise it gets a plain fake server that does nothing more.
    QTest::addColumn<QString>("peer");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("status"); // 0: none
    QTest::addColumn<QString>("text");
    using Kind = ConnectionFailure::Kind;
    QTest::newRow("nothing listens") << "closed port" << int(Kind::Unreachable) << 0 << "无法连接服务器";
    QTest::newRow("handshake refused 502")
        << "refuse 502" << int(Kind::Refused) << 502 << "服务器拒绝连接（HTTP 502）";
    QTest::newRow("handshake refused 401")
        << "refuse 401" << int(Kind::Refused) << 401 << "服务器拒绝连接（HTTP 401）";
    QTest::newRow("handshake unanswered") << "silent" << int(Kind::Timeout) << 0 << "连接超时";
    QTest::newRow("ping unanswered") << "deaf" << int(Kind::Timeout) << 0 << "连接超时";
    // The certificate is signed by a root made for the test, which the system does not know.
    QTest::newRow("untrusted certificate") << "untrusted" << int(Kind::Certificate) << 0 << "证书无法验证";
    QTest::newRow("connection broken") << "drop" << int(Kind::Lost) << 0 << "连接已断开";
    QTest::newRow("closed by the server") << "close" << int(Kind::Lost) << 0 << "连接已断开";
    // The peer sends valid JSON that is no object, which the worker treats like text it cannot
    // parse.
    QTest::newRow("not a frame") << "garbage" << int(Kind::InvalidFrame) << 0 << "服务器发来的数据无法识别";
}

// What the chat window shows after "陪伴连接失败：" is a description in the user's language of what
// went wrong, never the socket library's enum name; a refused handshake keeps its status for the
// session check.
void TestRealtimeWorker::failures_are_named_for_the_user() {
    QFETCH(QString, peer);
    QFETCH(int, kind);
    QFETCH(int, status);
    QFETCH(QString, text);
    // Whichever peer is used is declared before the worker, so it is destroyed after it and stays
    // up while the worker shuts down.
    std::unique_ptr<RawTcpServer> raw;
    std::unique_ptr<FakeRealtimeServer> fake;
    QString url;
    RealtimeTiming timing = quick_timing();
    // Shortened so that the rows about an unanswered handshake and an unanswered ping finish
    // quickly; the other rows fail for their own reason first.
    timing.open_timeout = 200ms;
    timing.ping_interval = 50ms;
    timing.pong_timeout = 100ms;
    if (peer == "closed port") {
        url = QStringLiteral("ws://127.0.0.1:%1/ws").arg(closed_port());
    } else if (peer.startsWith("refuse")) {
        // Skips the seven characters of "refuse " including the space: "refuse 502" leaves "502",
        // which becomes 502.
        const int code = peer.mid(7).toInt();
        raw = std::make_unique<RawTcpServer>(RawTcpServer::Mode::Reply, RawTcpServer::refusal(code, "No"));
        url = raw->ws_url();
    } else if (peer == "silent" || peer == "deaf") {
        raw = std::make_unique<RawTcpServer>(peer == "silent" ? RawTcpServer::Mode::Silent
                                                              : RawTcpServer::Mode::HandshakeThenSilent);
        url = raw->ws_url();
    } else if (peer == "untrusted") {
        fake = std::make_unique<FakeRealtimeServer>(TestCertificates::generate().server_configuration());
        QVERIFY(fake->listen());
        url = fake->ws_url();
    } else {
        fake = std::make_unique<FakeRealtimeServer>();
        QVERIFY(fake->listen());
        url = fake->ws_url();
    }
    RealtimeWorker worker(url, QStringLiteral("tok"), 0, timing);
    WorkerRecorder recorder(worker);
    worker.start();
    // These peers misbehave only after connecting, so the test waits for the catch-up request
    // before it acts. In the other scenarios the worker fails without further help.
    if (peer == "drop" || peer == "close" || peer == "garbage") {
        QTRY_COMPARE_WITH_TIMEOUT(fake->frames(0).size(), 1, WAIT_MS);
        // A drop cuts the connection without a closing handshake, while 1001 is the regular code
        // for a peer going away. Both must read the same to the user.
        if (peer == "drop")
            fake->drop(0);
        else if (peer == "close")
            fake->close(0, 1001);
        else
            fake->send_text(0, QStringLiteral("[1]"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.failures.isEmpty(), WAIT_MS);
    // The worker goes on trying and adds more failures, possibly of another kind, so only the
    // first one belongs to the scenario.
    const ConnectionFailure failure = recorder.failures[0];
    QVERIFY2(int(failure.kind) == kind, qPrintable(failure.detail));
    // A 0 in the table means that no status may be set, which is different from a status of 0.
    QCOMPARE(failure.http_status, status ? std::optional<int>(status) : std::nullopt);
    QCOMPARE(failure.text(), text);
    QVERIFY(!failure.detail.isEmpty());
}

void TestRealtimeWorker::frames_are_typed_data() {
    QTest::addColumn<QStringList>("frames"); // sent in order, each a JSON object
    QTest::addColumn<QList<RealtimeEvent>>("expected");

    const QString hug = QStringLiteral(R"({"action": "hug", "initiator_skin": "white"})");
    const QString picture =
        QStringLiteral(R"({"image_id": "p1", "attachment_id": "a1", "download_path": "/api/images/p1"})");
    const QString file = QStringLiteral(R"({"file_id": "f1", "file_name": "旅行.pdf", "size": "12"})");
    // One character over the limit, the smallest content that must be turned down.
    const QString long_content(MAX_RECEIVED_CONTENT_CHARS + 1, QChar('x'));
    // Sixty nested lists, 61 levels with the frame around them. This has to stay within
    // MAX_JSON_DEPTH, because a deeper frame would break the connection and the test expects no
    // errors.
    const QString deep = QString(60, QChar('[')) + QString(60, QChar(']'));

    // All five are objects, so they are legal frames: they yield no event, but they must not cost
    // the connection either.
    QTest::newRow("unknown, missing and ill-typed type")
        << QStringList{R"({"type": "typing.started", "user_id": 2})", R"({"message_id": "m"})",
                       R"({"type": 5})", R"({"type": null})", R"({})"}
        << QList<RealtimeEvent>{};
    // The worker does not filter repeats. Both copies are delivered, and telling that they are the
    // same message is left to the owner.
    QTest::newRow("text, repeated") << QStringList{new_message(3, "text", "晚安"),
                                                   new_message(3, "text", "晚安")}
                                    << QList<RealtimeEvent>{
                                           MessageArrived{received(3, "text", "晚安", TextContent{"晚安"})},
                                           MessageArrived{received(3, "text", "晚安", TextContent{"晚安"})}};
    // The content type picks the kind, and content that does not parse still gives that kind with
    // empty fields: "[1, 2]" becomes an empty InteractionContent. A single bad field is dropped
    // alone, so the size "12", a text, is left unset while the file's id and name stay. An
    // unlisted type such as "sticker" arrives as UnknownContent, with the raw text in the
    // envelope.
    QTest::newRow("each content typed")
        << QStringList{new_message(4, "action", hug),
                       new_message(5, "action", "[1, 2]"),
                       new_message(6, "meme", R"({"meme_id": "s45"})"),
                       new_message(7, "meme", "not json"),
                       new_message(8, "image", picture),
                       new_message(9, "file", file),
                       new_message(10, "link", R"({"url": {"nested": true}})"),
                       new_message(11, "presence", R"({"online": true})"),
                       new_message(12, "sticker", "x")}
        << QList<RealtimeEvent>{
               MessageArrived{received(4, "action", hug, InteractionContent{"hug", Skin::white})},
               MessageArrived{received(5, "action", "[1, 2]", InteractionContent{})},
               MessageArrived{received(6, "meme", R"({"meme_id": "s45"})", ReactionContent{"s45"})},
               MessageArrived{received(7, "meme", "not json", ReactionContent{})},
               MessageArrived{received(8, "image", picture, PictureContent{"p1", "a1", "/api/images/p1"})},
               MessageArrived{received(9, "file", file, FileContent{"f1", "旅行.pdf", std::nullopt})},
               MessageArrived{received(10, "link", R"({"url": {"nested": true}})", LinkContent{})},
               MessageArrived{received(11, "presence", R"({"online": true})", TimelineNoteContent{})},
               MessageArrived{received(12, "sticker", "x", UnknownContent{})}};
    // Unreadable messages keep only their number, for the catch-up; without one nothing is left.
    QTest::newRow("unreadable messages")
        << QStringList{new_message(13, "text", "x", Json{{"message_id", nullptr}}),
                       new_message(14, "text", long_content),
                       new_message(15, "text", "x",
                                   Json{{"content", Json::array({1})}, {"conversation_id", "c"}}),
                       new_message(16, "text", "x", Json{{"server_seq", "16"}, {"message_id", 5}}),
                       R"({"type": "message.new", "server_seq": null, "content": null})"}
        << QList<RealtimeEvent>{MessageArrived{UnreadableMessage{"7", 13}},
                                MessageArrived{UnreadableMessage{"7", 14}},
                                MessageArrived{UnreadableMessage{"c", 15}}};
    // A `messages` value that is no list still gives an empty result, so the owner learns that the
    // catch-up was answered. In the mixed list 1, null, "x" and [] vanish, message 17 is readable,
    // and the last item keeps only number 9 and its conversation.
    QTest::newRow("catch-up lists")
        << QStringList{R"({"type": "message.sync.result", "messages": null})",
                       R"({"type": "message.sync.result", "messages": {"0": 1}})",
                       QStringLiteral(R"({"type": "message.sync.result", "messages": [1, null, "x", [], %1,
                                      {"server_seq": 9, "conversation_id": 7}]})")
                           .arg(envelope_text(17, "text", "hi"))}
        << QList<RealtimeEvent>{
               SyncResult{}, SyncResult{},
               SyncResult{{received(17, "text", "hi", TextContent{"hi"}), UnreadableMessage{"7", 9}}}};
    // Of 20001 items only the last one is a message. It must still be found, and the empty
    // objects, which have no number, must leave no trace.
    QStringList many(20000, QStringLiteral("{}"));
    many.append(envelope_text(18, "text", "last"));
    QTest::newRow("catch-up list of 20000 junk items")
        << QStringList{QStringLiteral(R"({"type": "message.sync.result", "messages": [%1]})")
                           .arg(many.join(QStringLiteral(", ")))}
        << QList<RealtimeEvent>{SyncResult{{received(18, "text", "last", TextContent{"last"})}}};
    // Six frames, two events. An unreadable time such as "soon" is only left empty, but an
    // acknowledgement needs a real number above 0 and a text id that is not blank: "59", " ",
    // ["m1"] and 0 each drop the frame.
    QTest::newRow("acknowledgements")
        << QStringList{R"({"type": "message.ack", "message_id": "m1", "server_seq": 57, "server_received_at": "2026-05-01T12:00:01Z"})",
                       R"({"type": "message.ack", "message_id": "m1", "server_seq": 58, "server_received_at": "soon"})",
                       R"({"type": "message.ack", "message_id": "m1", "server_seq": "59"})",
                       R"({"type": "message.ack", "message_id": " ", "server_seq": 60})",
                       R"({"type": "message.ack", "message_id": ["m1"], "server_seq": 61})",
                       R"({"type": "message.ack", "server_seq": 0, "message_id": "m1"})"}
        << QList<RealtimeEvent>{MessageAcknowledged{"m1", 57, "2026-05-01T12:00:01Z"},
                                MessageAcknowledged{"m1", 58, {}}};
    // The first three frames give events. The id "2" is read as 2, unlike the server numbers,
    // which must not be text; "yes" is not true and counts as offline; an empty list is no
    // timeline message. An id of null, true or nested lists drops the whole frame.
    QTest::newRow("presence changes")
        << QStringList{R"({"type": "presence.changed", "user_id": "2", "online": true})",
                       R"({"type": "presence.changed", "user_id": 2, "online": "yes", "timeline_message": []})",
                       QStringLiteral(R"({"type": "presence.changed", "user_id": 2, "online": false,
                                      "timeline_message": %1})")
                           .arg(envelope_text(19, "presence", "{}")),
                       R"({"type": "presence.changed", "user_id": null, "online": true})",
                       R"({"type": "presence.changed", "user_id": true, "online": true})",
                       QStringLiteral(R"({"type": "presence.changed", "user_id": %1})").arg(deep)}
        << QList<RealtimeEvent>{AccountEvent{PresenceChanged{2, true, std::nullopt}},
                                AccountEvent{PresenceChanged{2, false, std::nullopt}},
                                AccountEvent{PresenceChanged{
                                    2, false, received(19, "presence", "{}", TimelineNoteContent{})}}};
    // Items are judged one by one. The null and the state without a user id are dropped, " busy "
    // is trimmed, the animation 5 is left out, and both the unknown status "sleeping" and the
    // empty avatar become unset. Of the online ids 1 and "2" remain, giving {1, 2}. Wrong types at
    // the top give an empty snapshot instead of none.
    QTest::newRow("presence snapshot")
        << QStringList{R"({"type": "presence.snapshot", "user_states": [null, {"status_code": "busy"},
                           {"user_id": 2, "status_code": " busy ", "state_gifs": {"idle": "g1", "typing": 5},
                            "custom_statuses": {"custom_0123456789abcdef": "睡觉"}, "avatar": ""},
                           {"user_id": "1", "status_code": "sleeping", "state_gifs": [], "avatar": "preset_3"}],
                           "online_user_ids": [1, "2", null, 2.5, {}, [3]]})",
                       R"({"type": "presence.snapshot", "user_states": "all", "online_user_ids": 2})"}
        << QList<RealtimeEvent>{
               AccountEvent{PresenceSnapshot{
                   {AccountLook{
                        2, "busy", {{"idle", "g1"}}, {{"custom_0123456789abcdef", "睡觉"}}, std::nullopt},
                    AccountLook{1, {}, {}, {}, QStringLiteral("preset_3")}},
                   {1, 2}}},
               AccountEvent{PresenceSnapshot{}}};
    // Seven frames give six events, because the one without a user id has no account to apply to.
    // A status that is missing or no text is still delivered, as an empty one, and an avatar that
    // is an object arrives as unset.
    QTest::newRow("status, avatar and state animations")
        << QStringList{R"({"type": "status.changed", "user_id": 2, "status_code": "busy"})",
                       R"({"type": "status.changed", "user_id": 2, "status_code": 5})",
                       R"({"type": "status.changed", "user_id": 2})",
                       R"({"type": "status.changed", "status_code": "busy"})",
                       R"({"type": "avatar.changed", "user_id": 1, "avatar": "preset_3"})",
                       R"({"type": "avatar.changed", "user_id": 1, "avatar": {"nested": [1]}})",
                       R"({"type": "state-gifs.changed", "user_id": 2, "state_gifs": {"idle": "g2"},
                           "custom_statuses": [1]})"}
        << QList<RealtimeEvent>{AccountEvent{StatusChanged{2, "busy"}},
                                AccountEvent{StatusChanged{2, {}}},
                                AccountEvent{StatusChanged{2, {}}},
                                AccountEvent{AvatarChanged{1, QStringLiteral("preset_3")}},
                                AccountEvent{AvatarChanged{1, std::nullopt}},
                                AccountEvent{StateAnimationsChanged{2, {{"idle", "g2"}}, {}}}};
    // The code decides: without one, or with one that is no text, the frame is dropped. A bad
    // detail or message id is only left empty.
    QTest::newRow("server errors")
        << QStringList{R"({"type": "error", "code": "rejected", "detail": "太长了", "message_id": "m1"})",
                       R"({"type": "error", "code": "bad_json", "detail": {"x": 1}, "message_id": 5})",
                       R"({"type": "error", "detail": "no code"})",
                       R"({"type": "error", "code": ["rejected"]})"}
        << QList<RealtimeEvent>{ServerError{"rejected", "太长了", "m1"}, ServerError{"bad_json", {}, {}}};
}

// Each frame reaches the owner typed, or not at all; a valid frame behind the hostile ones still
// arrives on the same connection.
void TestRealtimeWorker::frames_are_typed() {
    QFETCH(QStringList, frames);
    QFETCH(QList<RealtimeEvent>, expected);
    FakeRealtimeServer server;
    QVERIFY(server.listen());
    RealtimeWorker worker(server.ws_url(), QStringLiteral("tok"), 0, quick_timing());
    WorkerRecorder recorder(worker);
    worker.start();
    QTRY_COMPARE_WITH_TIMEOUT(server.frames(0).size(), 1, WAIT_MS);
    for (const QString &frame : std::as_const(frames))
        server.send_text(0, frame);
    // Frames of one connection are handled in order, so once this one has arrived, everything
    // before it has been dealt with. That makes it possible to check for dropped frames without
    // waiting a fixed time.
    server.send(0, Json{{"type", "message.ack"}, {"message_id", "sentinel"}, {"server_seq", 1}});
    const RealtimeEvent sentinel = MessageAcknowledged{"sentinel", 1, {}};
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.events.isEmpty() && recorder.events.last() == sentinel, WAIT_MS);
    // Removed again so that the list can be compared with the row's expectation.
    recorder.events.removeLast();
    // The sizes are compared first, because the loop below indexes both lists.
    QCOMPARE(recorder.events.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        QVERIFY2(recorder.events[i] == expected[i], qPrintable(QStringLiteral("event %1").arg(i)));
    // None of the frames may have caused a reconnect, which a comparison of events alone would not
    // reveal.
    QCOMPARE(server.connection_count(), 1);
    QVERIFY(recorder.errors.isEmpty());
}

void TestRealtimeWorker::frame_that_is_not_an_object_data() {
    // Three rows are valid JSON of the wrong kind and the last one is cut off; all must have the
    // same effect.
    QTest::addColumn<QString>("text");
    QTest::newRow("list") << "[1, 2]";
    QTest::newRow("number") << "42";
    QTest::newRow("text") << "\"message.new\"";
    QTest::newRow("not json") << "{\"type\": ";
}

void TestRealtimeWorker::frame_that_is_not_an_object() {
    QFETCH(QString, text);
    FakeRealtimeServer server;
    QVERIFY(server.listen());
    RealtimeWorker worker(server.ws_url(), QStringLiteral("tok"), 0, quick_timing());
    WorkerRecorder recorder(worker);
    worker.start();
    QTRY_COMPARE_WITH_TIMEOUT(server.frames(0).size(), 1, WAIT_MS);
    server.send_text(0, text);
    // A frame of this kind breaks the connection, unlike an object with a bad type, which is just
    // ignored. The second catch-up request shows that the worker came back by itself.
    QTRY_COMPARE_WITH_TIMEOUT(server.frames(1).size(), 1, WAIT_MS);
    QCOMPARE(server.frames(1)[0], sync_frame(0));
    QVERIFY(recorder.events.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.errors.isEmpty(), WAIT_MS);
    QVERIFY2(recorder.errors[0].startsWith(QStringLiteral("InvalidFrame: ")), qPrintable(recorder.errors[0]));
}

void TestRealtimeWorker::nesting_is_limited_data() {
    QTest::addColumn<int>("depth"); // levels of the whole frame, the frame object included
    QTest::addColumn<bool>("delivered");
    // The limit itself is still allowed; the first refused depth is one more.
    QTest::newRow("at the limit") << MAX_JSON_DEPTH << true;
    QTest::newRow("one level more") << MAX_JSON_DEPTH + 1 << false;
    QTest::newRow("100000 levels") << 100000 << false;
}

// A deep frame used to be built and then copied recursively on the connection thread, which
// overflowed its stack; now it is refused like invalid JSON before anything is built.
void TestRealtimeWorker::nesting_is_limited() {
    QFETCH(int, depth);
    QFETCH(bool, delivered);
    // The frame object is one level, so the lists supply the rest: a depth of 3 gives [[]] inside
    // the object.
    const QString nested = QString(depth - 1, QChar('[')) + QString(depth - 1, QChar(']'));
    // The brackets in `content` are inside a string and must not count as levels. At the limit,
    // counting them would refuse a frame that has to be delivered.
    const QString text = QStringLiteral(R"({"type": "message.new", "message_id": "m1", "conversation_id": 7,
        "sender_id": 2, "server_seq": 1, "content": "[[{", "deep": %1})")
                             .arg(nested);
    FakeRealtimeServer server;
    QVERIFY(server.listen());
    RealtimeWorker worker(server.ws_url(), QStringLiteral("tok"), 0, quick_timing());
    WorkerRecorder recorder(worker);
    worker.start();
    QTRY_COMPARE_WITH_TIMEOUT(server.frames(0).size(), 1, WAIT_MS);
    server.send_text(0, text);
    // Sent behind the deep frame on the same connection. In the delivered row it must arrive as
    // the second event, which shows that the connection survived.
    server.send(0, Json{{"type", "message.ack"}, {"message_id", "after"}, {"server_seq", 2}});
    if (delivered) {
        QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 2, WAIT_MS);
        const auto *arrived = std::get_if<MessageArrived>(&recorder.events[0]);
        QVERIFY(arrived && std::holds_alternative<ReceivedMessage>(arrived->message));
        QCOMPARE(std::get<ReceivedMessage>(arrived->message).envelope.content, QStringLiteral("[[{"));
        QCOMPARE(server.connection_count(), 1);
        return;
    }
    // In the refused rows the worker drops the connection and opens another one.
    QTRY_COMPARE_WITH_TIMEOUT(server.frames(1).size(), 1, WAIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.errors.isEmpty(), WAIT_MS);
    QVERIFY2(recorder.errors[0].startsWith(QStringLiteral("InvalidFrame: ")), qPrintable(recorder.errors[0]));
    // Only arrivals are ruled out; the loop makes no claim about the frame sent behind the deep
    // one.
    for (const RealtimeEvent &event : std::as_const(recorder.events))
        QVERIFY(!std::holds_alternative<MessageArrived>(event));
}

void TestRealtimeWorker::oversized_frame_breaks_the_connection() {
    FakeRealtimeServer server;
    QVERIFY(server.listen());
    RealtimeWorker worker(server.ws_url(), QStringLiteral("tok"), 0, quick_timing());
    WorkerRecorder recorder(worker);
    worker.start();
    QTRY_COMPARE_WITH_TIMEOUT(server.frames(0).size(), 1, WAIT_MS);
    // The padding alone is as large as the limit, so the JSON around it takes the frame over.
    const QString padding(RealtimeWorker::MAX_FRAME_BYTES, QChar('x'));
    server.send_text(0, QStringLiteral(R"({"type": "message.new", "content": "%1"})").arg(padding));
    QTRY_COMPARE_WITH_TIMEOUT(server.frames(1).size(), 1, WAIT_MS);
    // The oversized message left no mark on the number either: the new request again starts from
    // 0.
    QCOMPARE(server.frames(1)[0], sync_frame(0));
    QVERIFY(recorder.events.isEmpty());
}

void TestRealtimeWorker::stop_ends_at_once_data() {
    // The rows name the three places where the worker can be waiting when stop() is called: in the
    // handshake, on an open connection, or between two attempts.
    QTest::addColumn<QString>("state");
    QTest::newRow("connecting") << "connecting";
    QTest::newRow("connected") << "connected";
    QTest::newRow("15 s back-off") << "back-off";
}

void TestRealtimeWorker::stop_ends_at_once() {
    QFETCH(QString, state);
    // Real time limits: every wait here is far longer than the test allows for stopping.
    RealtimeTiming timing;
    // Long enough that a worker which slept through its back-off would clearly miss the 3 second
    // limit below.
    timing.retry_base = 15s;
    RawTcpServer silent(RawTcpServer::Mode::Silent);
    FakeRealtimeServer server;
    QVERIFY(server.listen());
    // Both servers exist in each row, but the worker is only pointed at the one its state needs,
    // or at a port where nobody listens.
    const QString address = state == QLatin1String("connecting") ? silent.ws_url()
                            : state == QLatin1String("connected")
                                ? server.ws_url()
                                : QStringLiteral("ws://127.0.0.1:%1/ws").arg(closed_port());
    RealtimeWorker worker(address, QStringLiteral("tok"), 0, timing);
    WorkerRecorder recorder(worker);
    worker.start();
    // Waits until the worker is really in the state under test. For the back-off that is the first
    // error, after which it should be waiting 15 seconds.
    if (state == QLatin1String("connecting"))
        QTRY_COMPARE_WITH_TIMEOUT(silent.connection_count(), 1, WAIT_MS);
    else if (state == QLatin1String("connected"))
        QTRY_COMPARE_WITH_TIMEOUT(recorder.changes, QList<bool>{true}, WAIT_MS);
    else
        QTRY_COMPARE_WITH_TIMEOUT(recorder.errors.size(), 1, WAIT_MS);

    // Taken before stop() so that the changes caused by it can be counted apart.
    const qsizetype changes_before = recorder.changes.size();
    worker.stop();
    // The wait blocks this thread's event loop, so the worker must be able to finish without help
    // from it. Signals sent meanwhile are delivered by processEvents afterwards.
    QVERIFY(worker.wait(3000));
    QCoreApplication::processEvents();
    QVERIFY(!worker.running());
    // Stopping reports exactly one more change, a false. In the connected row the list goes from
    // {true} to {true, false}.
    QCOMPARE(recorder.changes.size(), changes_before + 1);
    QCOMPARE(recorder.changes.last(), false);
}

void TestRealtimeWorker::stop_before_start() {
    RealtimeWorker worker(QStringLiteral("ws://127.0.0.1:%1/ws").arg(closed_port()), QStringLiteral("tok"),
                          0);
    // Called twice, and without a start, because an owner may shut down in either situation.
    // Queuing an event after that must be harmless too.
    worker.stop();
    worker.stop();
    QVERIFY(!worker.running());
    worker.send_event(message_frame("never"));
}

void TestRealtimeWorker::secure_connection_trusts_only_known_roots() {
    // Makes a root certificate of its own and a server certificate to go with it. No system knows
    // that root.
    const TestCertificates certificates = TestCertificates::generate();
    FakeRealtimeServer server(certificates.server_configuration());
    QVERIFY(server.listen());
    QVERIFY(server.ws_url().startsWith(QStringLiteral("wss://")));

    // Not signed by a system root: refused, however often it is tried.
    {
        // The inner scope destroys this worker before the variable is set, so the refusals belong
        // entirely to the default roots.
        RealtimeWorker worker(server.ws_url(), QStringLiteral("tok"), 0, quick_timing());
        WorkerRecorder recorder(worker);
        worker.start();
        QTRY_VERIFY_WITH_TIMEOUT(recorder.errors.size() >= 2, WAIT_MS);
        QVERIFY(!recorder.changes.contains(true));
    }

    QTemporaryDir folder;
    QFile bundle(folder.filePath(QStringLiteral("local-ca.pem")));
    QVERIFY(bundle.open(QIODevice::WriteOnly));
    bundle.write(certificates.ca_pem);
    // Closing writes out the buffered data; the worker must find the whole certificate when it
    // reads the file.
    bundle.close();
    qputenv("LINTOR_CA_BUNDLE", bundle.fileName().toUtf8());
    // Unset on each way out, including the early return of a failed check, so that tests run later
    // in this process do not trust the test root. The worker is declared after the guard and is
    // therefore gone before the variable is.
    const auto restore = qScopeGuard([] { qunsetenv("LINTOR_CA_BUNDLE"); });
    RealtimeWorker worker(server.ws_url(), QStringLiteral("tok"), 0, quick_timing());
    WorkerRecorder recorder(worker);
    worker.start();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.changes, QList<bool>{true}, WAIT_MS);
    // The refused attempts above may have been counted as connections too, so the last index is
    // used instead of a fixed one.
    QTRY_COMPARE_WITH_TIMEOUT(server.frames(server.connection_count() - 1).size(), 1, WAIT_MS);
}

void TestRealtimeWorker::backoff_schedule() {
    // Refuses each attempt at once, so the time between two errors is almost entirely back-off.
    RawTcpServer server(RawTcpServer::Mode::Reply, RawTcpServer::refusal(502, "Bad Gateway"));
    RealtimeTiming timing;
    timing.retry_base = 20ms;
    // Low enough for the cap to be reached within the test: after 160 the next step would be 320
    // and is cut to 300.
    timing.retry_cap = 300ms;
    RealtimeWorker worker(server.ws_url(), QStringLiteral("tok"), 0, timing);
    WorkerRecorder recorder(worker);
    worker.start();
    // Seven errors enclose the six gaps checked below. Their delays add up to 900 ms, far below
    // the limit of 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.error_times().size() >= 7, 10000);
    // The thread is stopped and awaited before the times are read, so no further attempts run
    // during the checks.
    worker.stop();
    QVERIFY(worker.wait(WAIT_MS));

    // Errors come no sooner than the delay before each attempt: 20, 40, 80, 160, 300, 300 ms.
    const QList<qint64> times = recorder.error_times();
    const QList<qint64> delays{20, 40, 80, 160, 300, 300};
    // Gap i lies between errors i and i + 1. Only a lower bound is checked, since a busy machine
    // can lengthen a wait; the 2 ms allow for timer rounding.
    for (qsizetype i = 0; i < delays.size(); ++i) {
        const qint64 gap = times[i + 1] - times[i];
        QVERIFY2(gap >= delays[i] - 2, qPrintable(QStringLiteral("gap %1: %2 ms").arg(i).arg(gap)));
    }
    for (const QString &error : recorder.errors)
        QVERIFY2(error.contains(QStringLiteral("HTTP 502")), qPrintable(error));
}

void TestRealtimeWorker::backoff_first_steps_in_real_time() {
    RawTcpServer server(RawTcpServer::Mode::Reply, RawTcpServer::refusal(502, "Bad Gateway"));
    // No timing is passed, so this checks the defaults that users get, where the test above sets
    // its own.
    RealtimeWorker worker(server.ws_url(), QStringLiteral("tok"), 0);
    WorkerRecorder recorder(worker);
    worker.start();
    // The first two waits take about 3 seconds together, hence the long limit.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.error_times().size() >= 3, 10000);
    worker.stop();
    QVERIFY(worker.wait(WAIT_MS));
    const QList<qint64> times = recorder.error_times();
    // The default delays start at 1 second and double to 2, each checked with the same 2 ms of
    // tolerance.
    QVERIFY2(times[1] - times[0] >= 998, qPrintable(QString::number(times[1] - times[0])));
    QVERIFY2(times[2] - times[1] >= 1998, qPrintable(QString::number(times[2] - times[1])));
}

QTEST_GUILESS_MAIN(TestRealtimeWorker)
#include "tst_realtime_worker.moc"
