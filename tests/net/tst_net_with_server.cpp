/*
 * Runs the REST client and the realtime worker against a real Server living in the test process,
 * with a fresh data folder and two demo accounts for each test. The server works on the test
 * thread's event loop, so each wait must keep that loop turning: REST calls go through off_thread,
 * and the workers are watched with the polling QTRY macros. A WorkerRecorder collects a worker's
 * events, connection changes and failures, and is attached before the worker starts so that the
 * first ones are not missed. The tests then follow sign-in and status, catch-up after a restart, a
 * replaced session, a refused token and a stopped server.
 */
#include "common/protocol.h"
#include "net/api_client.h"
#include "net/api_error.h"
#include "net/realtime_worker.h"
#include "server/server.h"
#include "worker_recorder.h"

#include <QTemporaryDir>
#include <QtTest>

#include <future>

using namespace lintor;
using namespace std::chrono_literals;
using lintor::server::Server;
using lintor::test::WorkerRecorder;

namespace {

constexpr int WAIT_MS = 15000; // generous: CI runs the suites side by side, some under sanitizers

// The server answers on this thread's event loop, so blocking REST calls go to another thread
// while this one keeps serving.
template <typename Call> auto off_thread(Call call) {
    // The callers' lambdas capture locals by reference. That holds because this function does not
    // return before the call has finished.
    std::future<decltype(call())> result = std::async(std::launch::async, std::move(call));
    // A zero wait only asks whether the result is there; qWait then runs the event loop for 5 ms.
    // Calling get() straight away would block the loop, and the request would wait for a server
    // that cannot answer.
    while (result.wait_for(0ms) != std::future_status::ready)
        QTest::qWait(5);
    // An exception thrown by the call is rethrown here, on the test thread.
    return result.get();
}

// Waits between attempts double from 20 ms up to the cap: 20, 40, 80, then 100 ms.
RealtimeTiming quick_timing() {
    RealtimeTiming timing;
    timing.retry_base = 20ms;
    timing.retry_cap = 100ms;
    // An attempt that reaches the old server as it stops never gets its handshake answered; it
    // must give up well within the test's waits.
    timing.open_timeout = 1000ms;
    return timing;
}

// Each call takes a new message id, so two messages with the same text still count as different
// ones. The conversation id is passed on as the Json value the server gave.
Json text_message(const Json &conversation_id, const QString &text) {
    MessageSend message;
    message.message_id = new_message_id();
    message.conversation_id = conversation_id;
    message.client_sent_at = utc_now_iso();
    message.content = text;
    return message.to_json();
}

// Returns a position in the whole list, not one relative to `from`, or -1 when there is no such
// event. With `from` 3 and a match at 5 the result is 5, so it can index `events` directly.
template <typename Event> qsizetype index_of(const QList<RealtimeEvent> &events, qsizetype from = 0) {
    for (qsizetype i = from; i < events.size(); ++i) {
        if (std::holds_alternative<Event>(events[i]))
            return i;
    }
    return -1;
}

// Both kinds of message carry a server number; a readable one keeps it in its envelope.
qint64 seq_of(const IncomingMessage &message) {
    if (const auto *received = std::get_if<ReceivedMessage>(&message))
        return received->envelope.server_seq;
    return std::get<UnreadableMessage>(message).server_seq;
}

// Whether a catch-up list holds only messages after `after_seq`: it answers a request from there.
bool all_after(const RealtimeEvent &sync, qint64 after_seq) {
    // std::get throws if the event is of another type, so callers first locate a SyncResult with
    // index_of. An empty list passes the check below.
    const QList<IncomingMessage> &messages = std::get<SyncResult>(sync).messages;
    return std::all_of(messages.begin(), messages.end(),
                       [after_seq](const IncomingMessage &message) { return seq_of(message) > after_seq; });
}

} // namespace

class TestNetWithServer : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void session_and_status();
    void messages_resume_after_the_server_returns();
    void replaced_session_ends_the_worker();
    void unknown_token_is_refused_with_401();
    void a_stopped_server_is_noticed_and_named();

private:
    // Declared before the server, so that it also outlives it when the members are destroyed.
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<Server> m_server;
    // Kept after the first start so that a test can restart the server on the same folder.
    Server::Options m_options;
    // Index 0 is the account that acts in the tests, index 1 its partner.
    QList<Server::DemoAccount> m_pair;
};

void TestNetWithServer::init() {
    m_folder = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<Server>();
    // Clears the port that the restart test writes here, which would otherwise carry over into the
    // next test.
    m_options = {};
    m_options.data_dir = m_folder->path();
    QString error;
    QVERIFY2(m_server->start(m_options, &error), qPrintable(error));
    m_pair = m_server->seed_demo();
    QCOMPARE(m_pair.size(), 2);
}

// The server goes first because its data lies in the folder, which QTemporaryDir deletes when it
// is destroyed.
void TestNetWithServer::cleanup() {
    m_server.reset();
    m_folder.reset();
}

void TestNetWithServer::session_and_status() {
    ApiClient api(m_server->api_url());
    // The grant is taken from the server object directly and then exchanged over REST for a
    // session token, which the later calls use.
    const QString grant = m_server->issue_grant(m_pair[0].id);
    const Json session = off_thread([&] {
        return api.request(QStringLiteral("POST"), QStringLiteral("/api/auth/desktop-session"), grant);
    });
    const QString token = json_text(json_member(session, "token"));
    QVERIFY(!token.isEmpty());

    const Json me = off_thread([&] { return api.me(token); });
    QCOMPARE(json_member(me, "id"), Json(m_pair[0].id));
    QVERIFY(!json_member(me, "conversation_id").is_null());

    QCOMPARE(
        json_member(off_thread([&] { return api.set_status(token, QStringLiteral("busy")); }), "own_status"),
        Json("busy"));
    // A null string clears the status, and the reply then reports it as null.
    QVERIFY(
        json_member(off_thread([&] { return api.set_status(token, QString()); }), "own_status").is_null());

    // The exception is caught on the calling thread and turned into a value, so that a call that
    // wrongly succeeds shows up as nullopt instead of a number.
    const std::optional<int> status = off_thread([&]() -> std::optional<int> {
        try {
            api.me(QStringLiteral("not-a-session"));
        } catch (const ApiError &error) {
            return error.status();
        }
        return std::nullopt;
    });
    QCOMPARE(status, std::optional<int>(401));
}

void TestNetWithServer::messages_resume_after_the_server_returns() {
    const QString brown_token = m_server->create_session(m_pair[0].id);
    const QString white_token = m_server->create_session(m_pair[1].id);
    ApiClient api(m_server->api_url());
    const Json conversation = json_member(off_thread([&] { return api.me(brown_token); }), "conversation_id");

    // Both workers start from 0, meaning nothing is stored yet.
    RealtimeWorker brown(m_server->ws_url(), brown_token, 0, quick_timing());
    RealtimeWorker white(m_server->ws_url(), white_token, 0, quick_timing());
    WorkerRecorder brown_seen(brown);
    WorkerRecorder white_seen(white);
    brown.start();
    white.start();
    QTRY_COMPARE_WITH_TIMEOUT(brown_seen.changes, QList<bool>{true}, WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(white_seen.changes, QList<bool>{true}, WAIT_MS);

    // The sender learns of its message through an acknowledgement, the partner through an arrival;
    // both are awaited before the numbers are read.
    brown.send_event(text_message(conversation, QStringLiteral("早安")));
    QTRY_VERIFY_WITH_TIMEOUT(index_of<MessageAcknowledged>(brown_seen.events) >= 0, WAIT_MS);
    const qint64 seq =
        std::get<MessageAcknowledged>(brown_seen.events[index_of<MessageAcknowledged>(brown_seen.events)])
            .server_seq;
    QVERIFY(seq > 0);
    QTRY_VERIFY_WITH_TIMEOUT(index_of<MessageArrived>(white_seen.events) >= 0, WAIT_MS);
    // The numbers move once the owner has stored what carried them, not before.
    QCOMPARE(brown.after_seq(), 0);
    QCOMPARE(white.after_seq(), 0);
    // Stands in for the owner having stored the message. The next catch-up request starts from
    // this number; left at 0, the list would contain the first message again and all_after would
    // fail.
    brown.advance_after_seq(seq);
    white.advance_after_seq(seq);

    // The server goes away; a message queued meanwhile leaves after the catch-up request.
    const quint16 port = m_server->api_port();
    m_server->stop();
    // Both workers must have noticed the loss before the marks are taken, so that everything
    // behind a mark belongs to the time after it.
    QTRY_COMPARE_WITH_TIMEOUT(brown_seen.changes.last(), false, WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(white_seen.changes.last(), false, WAIT_MS);
    const qsizetype brown_mark = brown_seen.events.size();
    const qsizetype white_mark = white_seen.events.size();
    brown.send_event(text_message(conversation, QStringLiteral("你在吗")));
    // The workers and the client keep the addresses they were built with, so the server has to
    // come back on its old port.
    m_options.api_port = port;
    QString error;
    QVERIFY2(m_server->start(m_options, &error), qPrintable(error));

    // The search starts at the mark, since the acknowledgement of the first message is still in
    // the list.
    QTRY_VERIFY_WITH_TIMEOUT(index_of<MessageAcknowledged>(brown_seen.events, brown_mark) >= 0, WAIT_MS);
    const qsizetype sync_at = index_of<SyncResult>(brown_seen.events, brown_mark);
    const qsizetype ack_at = index_of<MessageAcknowledged>(brown_seen.events, brown_mark);
    QVERIFY(sync_at >= 0 && sync_at < ack_at);
    QVERIFY(all_after(brown_seen.events[sync_at], seq));
    const qint64 second_seq = std::get<MessageAcknowledged>(brown_seen.events[ack_at]).server_seq;
    QVERIFY(second_seq > seq);

    // The partner reconnects too and asks from the number it had. The new message reaches it in
    // that catch-up or live, whichever the timing gives; neither moves the worker's number, which
    // waits for the owner to store it.
    QTRY_VERIFY_WITH_TIMEOUT(index_of<SyncResult>(white_seen.events, white_mark) >= 0, WAIT_MS);
    const qsizetype white_sync = index_of<SyncResult>(white_seen.events, white_mark);
    QVERIFY(all_after(white_seen.events[white_sync], seq));
    // Evaluated again on each poll. It accepts the second message as a live arrival or as an entry
    // of a catch-up list, and matches it by server number.
    const auto second_reached_white = [&] {
        for (qsizetype i = white_mark; i < white_seen.events.size(); ++i) {
            const RealtimeEvent &event = white_seen.events[i];
            if (const auto *arrived = std::get_if<MessageArrived>(&event);
                arrived && seq_of(arrived->message) == second_seq)
                return true;
            if (const auto *sync = std::get_if<SyncResult>(&event)) {
                for (const IncomingMessage &message : sync->messages)
                    if (seq_of(message) == second_seq)
                        return true;
            }
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(second_reached_white(), WAIT_MS);
    QCOMPARE(white.after_seq(), seq);
}

void TestNetWithServer::replaced_session_ends_the_worker() {
    const QString token = m_server->create_session(m_pair[0].id);
    RealtimeWorker worker(m_server->ws_url(), token, 0, quick_timing());
    WorkerRecorder recorder(worker);
    worker.start();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.changes, QList<bool>{true}, WAIT_MS);

    // A second session for the same account replaces the first, which must end the worker for good
    // instead of making it reconnect.
    m_server->create_session(m_pair[0].id); // signs in "elsewhere"
    QTRY_VERIFY_WITH_TIMEOUT(worker.isFinished(), WAIT_MS);
    // Delivers what the finished thread had still queued for this one, so the recorder is complete
    // before it is read.
    QCoreApplication::processEvents();
    // Only the endings are compared, because the server may send other events during the session.
    QList<RealtimeEvent> endings;
    for (const RealtimeEvent &event : recorder.events) {
        if (std::holds_alternative<SessionEnded>(event))
            endings << event;
    }
    const QList<RealtimeEvent> expected{SessionEnded{SessionEnded::Reason::Replaced}};
    QCOMPARE(endings, expected);
    QVERIFY(!worker.running());
    QTRY_COMPARE_WITH_TIMEOUT(m_server->connection_count(m_pair[0].id), 0, WAIT_MS);
}

void TestNetWithServer::unknown_token_is_refused_with_401() {
    RealtimeWorker worker(m_server->ws_url(), QStringLiteral("not-a-session"), 0, quick_timing());
    WorkerRecorder recorder(worker);
    worker.start();
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.errors.isEmpty(), WAIT_MS);
    QVERIFY2(recorder.errors[0].contains(QStringLiteral("HTTP 401")), qPrintable(recorder.errors[0]));
    // A refused handshake is a failed attempt, not the end of the session, so the worker goes on
    // trying.
    QVERIFY(worker.running());
}

// The server going away mid-session is reported at once as a lost connection, and every attempt
// while it is gone as a server that cannot be reached, each with a text for the user.
void TestNetWithServer::a_stopped_server_is_noticed_and_named() {
    const QString token = m_server->create_session(m_pair[0].id);
    RealtimeWorker worker(m_server->ws_url(), token, 0, quick_timing());
    WorkerRecorder recorder(worker);
    worker.start();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.changes, QList<bool>{true}, WAIT_MS);

    m_server->stop();
    // Three failures cover the loss itself and at least two attempts against the closed port.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.failures.size() >= 3, WAIT_MS);
    QCOMPARE(recorder.changes.value(1), false);
    QCOMPARE(recorder.failures[0].kind, ConnectionFailure::Kind::Lost);
    QCOMPARE(recorder.failures[0].text(), QStringLiteral("连接已断开"));
    for (qsizetype i = 1; i < recorder.failures.size(); ++i) {
        // Errors and failures are recorded side by side, so the same index gives the detail for
        // the message.
        QVERIFY2(recorder.failures[i].kind == ConnectionFailure::Kind::Unreachable,
                 qPrintable(recorder.errors[i]));
        QCOMPARE(recorder.failures[i].text(), QStringLiteral("无法连接服务器"));
    }
    QVERIFY(worker.running());
}

// Provides main() with a QCoreApplication, hence an event loop but no GUI. The class is declared
// in a source file, so the moc output has to be included below it.
QTEST_GUILESS_MAIN(TestNetWithServer)
#include "tst_net_with_server.moc"
