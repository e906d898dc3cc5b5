// The controller against a server that sends broken, hostile and repeated frames, and with its
// store locked by another connection: nothing aborts, nothing is stored half or shown raw, no
// message is lost or shown twice, and the catch-up position moves only past what was stored.
#include "app/application_controller.h"
#include "app/desktop.h"
#include "app/lifecycle.h"
#include "app/message_pump.h"
#include "app/session.h"
#include "common/json.h"
#include "common/protocol.h"
#include "controller_probe.h"
#include "hostile_server.h"
#include "net/realtime_worker.h"
#include "pet/pet_window.h"
#include "pet_probe.h"
#include "store/local_store.h"
#include "windows/chat_page.h"

#include <sqlite3.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMutex>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

using namespace lintor;
using lintor::test::HostileServer;

namespace {

constexpr int WAIT_MS = 20000; // generous: suites run side by side, some under sanitizers
const QString STALLED_NOTICE = QStringLiteral("本机聊天记录暂时无法保存，恢复后会自动补存");
// Placed only inside values that are no text; seeing it anywhere means raw JSON reached the user.
constexpr const char *RAW_MARKER = "RAW-MARKER";

ApplicationController::Options quick_options() {
    ApplicationController::Options options;
    options.store_writes.first_retry = std::chrono::milliseconds(50);
    options.store_writes.retry_cap = std::chrono::milliseconds(300);
    options.store_writes.stall_notice = std::chrono::milliseconds(1000);
    return options;
}

// One signed-in client of the hostile server, with its own data folder: signed in through an
// activation link the first time, by the remembered session at every start after that.
struct Client {
    QTemporaryDir dir;
    std::unique_ptr<ApplicationController> controller;
    bool signed_in_before = false;

    void start(HostileServer &server, const ApplicationController::Options &options = quick_options()) {
        qputenv("LINTOR_DATA_DIR", dir.path().toUtf8());
        qputenv("LINTOR_API_URL", server.api_url().toUtf8());
        const int connections = server.connection_count();
        controller = std::make_unique<ApplicationController>(qApp, options);
        test::ControllerProbe(controller).desktop()->open_url = [](const QString &) {
        };
        if (!std::exchange(signed_in_before, true))
            controller->handle_activation(QStringLiteral("kezu://login?token=grant"));
        QTRY_VERIFY_WITH_TIMEOUT(test::ControllerProbe(controller).chat_page(), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(server.connection_count() > connections, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(
            !server.frames_of_type(server.connection_count() - 1, "message.sync").isEmpty(), WAIT_MS);
    }
    PetWindow *pet() const { return test::ControllerProbe(controller).pet(); }
    ChatPage *page() const { return test::ControllerProbe(controller).chat_page(); }
    qint64 after_seq() const {
        return test::ControllerProbe(controller).messages()->realtime()
                   ? test::ControllerProbe(controller).messages()->realtime()->after_seq()
                   : -1;
    }
};

Json partner_message(const QString &id, qint64 seq, const QString &text = QStringLiteral("你好")) {
    return Json{{"message_id", ustr(id)},
                {"conversation_id", 7},
                {"sender_id", 2},
                {"server_seq", seq},
                {"server_received_at", "2026-05-01T12:00:00Z"},
                {"content_type", "text"},
                {"content", ustr(text)}};
}

Json live(Json message) {
    message["type"] = "message.new";
    return message;
}

Json sync_result(const Json &messages) {
    return Json{{"type", "message.sync.result"}, {"messages", messages}};
}

// A frame after the others whose row on the page shows that everything before it was handled.
// Its number is the lowest, so it never hides where the catch-up position went.
struct Sentinel {
    static constexpr qint64 seq = 1;
    int count = 0;

    void send(HostileServer &server, Client &client) {
        const QString id = QStringLiteral("sentinel-%1").arg(++count);
        Json message = live(partner_message(id, seq));
        message["content_type"] = "status";
        message["content"] = R"({"status_code": "busy"})";
        server.send(message);
        QTRY_VERIFY_WITH_TIMEOUT(client.page() && client.page()->has_message(id), WAIT_MS);
    }
};

struct Variant {
    QString name;
    std::optional<Json> value; // absent: the key is left out
};

QList<Variant> hostile_values() {
    Json deep = RAW_MARKER;
    for (int i = 0; i < 56; ++i)
        deep = Json::array({deep});
    Json long_list = Json::array();
    for (int i = 0; i < 10000; ++i)
        long_list.push_back(i);
    return {
        {"missing", std::nullopt},
        {"null", Json()},
        {"false", Json(false)},
        {"true", Json(true)},
        {"zero", Json(0)},
        {"negative", Json(-5)},
        {"fraction", Json(2.5)},
        {"huge number", Json(1e300)},
        {"beyond int64", Json(std::numeric_limits<std::uint64_t>::max())},
        {"int64 min", Json(std::numeric_limits<std::int64_t>::min())},
        {"empty text", Json("")},
        {"blank text", Json("   ")},
        {"negative text", Json("-5")},
        {"now", Json("now")},
        {"decimal text", Json(" 9000000")},
        {"control characters", Json(std::string("a\0b\x1b[31m\r\n", 10))},
        {"huge text", Json(std::string(4 * MAX_RECEIVED_CONTENT_CHARS, 'x'))},
        {"empty list", Json::array()},
        {"list", Json::array({1, RAW_MARKER})},
        {"empty object", Json::object()},
        {"object", Json{{"raw", RAW_MARKER}}},
        {"deep", deep},
        {"long list", long_list},
    };
}

Json with_field(Json object, const char *field, const Variant &variant) {
    if (variant.value)
        object[field] = *variant.value;
    else
        object.erase(field);
    return object;
}

const QStringList MESSAGE_FIELDS = {"message_id",         "conversation_id", "sender_id", "server_seq",
                                    "server_received_at", "content_type",    "content",   "reply"};

// What the catch-up position may move to after these messages: the highest positive integer
// number among messages of the signed-in conversation.
qint64 highest_seq(const QList<Json> &messages) {
    qint64 highest = 0;
    for (const Json &message : messages) {
        const Json &seq = json_member(message, "server_seq");
        if (json_text(json_member(message, "conversation_id")) == QLatin1String("7") &&
            seq.is_number_integer()) {
            const std::optional<qint64> number = json_integer(seq);
            if (number && *number > highest)
                highest = *number;
        }
    }
    return highest;
}

// Every hostile value in every field of a partner message, each with an id and a number of its own
// (unless those are the field), a valid message between them.
QList<Json> hostile_messages(int &serial) {
    QList<Json> messages;
    for (const QString &field : MESSAGE_FIELDS) {
        for (const Variant &variant : hostile_values()) {
            ++serial;
            messages << partner_message(QStringLiteral("ok-%1").arg(serial), 2 * serial,
                                        QStringLiteral("好的"));
            messages << with_field(partner_message(QStringLiteral("bad-%1").arg(serial), 2 * serial + 1),
                                   ustr(field).c_str(), variant);
        }
    }
    return messages;
}

bool contains_marker(const QString &text) {
    return text.contains(QLatin1String(RAW_MARKER));
}

// What the program logs while it lives: a skipped message is logged, never with what it said.
// Any thread may log, so the lines are kept under a lock.
struct LogRecorder {
    static inline QMutex mutex;
    static inline QStringList recorded;
    static inline QtMessageHandler previous = nullptr;

    LogRecorder() {
        recorded.clear();
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
                {
                    const QMutexLocker locked(&mutex);
                    recorded << message;
                }
                if (previous)
                    previous(type, context, message);
            });
    }
    ~LogRecorder() { qInstallMessageHandler(previous); }
    static QStringList lines() {
        const QMutexLocker locked(&mutex);
        return recorded;
    }
};

} // namespace

class TestRealtimeFrames : public QObject {
    Q_OBJECT
private:
    // What must hold whatever the server sent: the page shows each id once and nothing raw,
    // and every stored row is whole, with a real number where the server numbered it.
    void check_invariants(Client &client) {
        const QStringList ids = client.page()->message_ids();
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
        for (const ChatRowRecord &record : client.page()->message_records())
            QVERIFY2(!contains_marker(record.content), qPrintable(record.content.left(200)));
        QVERIFY(!contains_marker(test::PetProbe(client.pet()).last_message()));
        QVERIFY(!contains_marker(test::PetProbe(client.pet()).bubble_text()));

        for (const StoreRow &row :
             test::ControllerProbe(client.controller).store()->history(QStringLiteral("7"), -1)) {
            const QString id = row.value("message_id").toString();
            QVERIFY(!id.isEmpty() && id.size() <= 64);
            QVERIFY2(std::none_of(id.begin(), id.end(), [](QChar c) { return c.isSpace(); }), qPrintable(id));
            QCOMPARE(row.value("sender_id").typeId(), QMetaType::LongLong);
            QVERIFY(row.value("sender_id").toLongLong() > 0);
            QCOMPARE(row.value("content").typeId(), QMetaType::QString);
            QVERIFY(!row.value("content_type").toString().isEmpty());
            if (row.value("sender_id").toLongLong() != 1) {
                QCOMPARE(row.value("status").toString(), QStringLiteral("delivered"));
                QCOMPARE(row.value("server_seq").typeId(), QMetaType::LongLong);
                QVERIFY(row.value("server_seq").toLongLong() > 0);
            }
        }
    }

private slots:
    void initTestCase() { qputenv("LINTOR_INSTANCE_ID", QByteArray("test-frames")); }

    // A message of the partner with each of its fields missing, null, of the wrong type, huge or
    // hostile: skipped or stored whole, never aborting, live, inside a catch-up and inside a
    // presence line, and again at the next start when the server sends it all once more.
    void hostile_messages_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("live") << "live";
        QTest::newRow("catch-up") << "catch-up";
        QTest::newRow("presence line") << "presence line";
    }
    void hostile_messages() {
        QFETCH(QString, path);
        const LogRecorder log;
        HostileServer server;
        QVERIFY(server.listen());
        Client client;
        client.start(server);
        Sentinel sentinel;

        int serial = 0;
        const QList<Json> messages = ::hostile_messages(serial);
        const auto send_all = [&] {
            if (path == QLatin1String("catch-up")) {
                Json list = Json::array();
                for (const Json &message : messages)
                    list.push_back(message);
                server.send(sync_result(list));
                // The list itself of the wrong kind.
                for (const Variant &variant : hostile_values())
                    server.send(with_field(sync_result(Json::array()), "messages", variant));
                return;
            }
            for (const Json &message : messages) {
                if (path == QLatin1String("live")) {
                    server.send(live(message));
                    continue;
                }
                Json presence = message;
                if (json_member(presence, "content_type") == "text")
                    presence["content_type"] = "presence";
                server.send(Json{{"type", "presence.changed"},
                                 {"user_id", 2},
                                 {"online", true},
                                 {"timeline_message", presence}});
            }
        };
        send_all();
        sentinel.send(server, client);
        check_invariants(client);
        // The hostile ones say "你好", the valid ones "好的".
        QVERIFY(LogRecorder::lines().filter(QStringLiteral("Skipped a received message")).size() > 0);
        QCOMPARE(LogRecorder::lines().filter(QStringLiteral("你好")), QStringList());
        const qint64 expected = highest_seq(messages);
        QCOMPARE(client.after_seq(), expected);
        QCOMPARE(test::ControllerProbe(client.controller).store()->last_server_seq(QStringLiteral("7")),
                 expected);
        const qsizetype stored =
            test::ControllerProbe(client.controller).store()->history(QStringLiteral("7"), -1).size();
        QVERIFY(stored > messages.size() / 2); // the valid ones and whatever the store could keep

        // The next start asks for what it has and gets all of it again, in a catch-up.
        client.controller.reset();
        client.start(server);
        const QList<Json> syncs = server.frames_of_type(server.connection_count() - 1, "message.sync");
        QCOMPARE(json_text(json_member(syncs.first(), "after_seq")), QString::number(expected));
        Json again = Json::array();
        for (const Json &message : messages)
            again.push_back(message);
        server.send(sync_result(again));
        send_all();
        sentinel.send(server, client);
        check_invariants(client);
        QCOMPARE(test::ControllerProbe(client.controller).store()->history(QStringLiteral("7"), -1).size(),
                 stored + 1);
    }

    // Every other frame type with each field missing, null, of the wrong type, huge or hostile; a
    // valid frame of the same type afterwards still takes effect.
    void hostile_frames_data() {
        QTest::addColumn<QString>("frame"); // a valid frame of the type, as JSON
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("message.ack")
            << R"({"type": "message.ack", "message_id": "OWN", "server_seq": 500000, "server_received_at": "2026-05-01T12:00:01Z"})"
            << QStringList{"message_id", "server_seq", "server_received_at"};
        QTest::newRow("presence.changed") << R"({"type": "presence.changed", "user_id": 2, "online": true})"
                                          << QStringList{"user_id", "online", "timeline_message"};
        QTest::newRow("presence.snapshot")
            << R"({"type": "presence.snapshot", "user_states": [{"user_id": 2, "status_code": "busy", "state_gifs": {},
                   "custom_statuses": {}, "avatar": null}], "online_user_ids": [1, "2"]})"
            << QStringList{"user_states",
                           "online_user_ids",
                           "user_states.user_id",
                           "user_states.status_code",
                           "user_states.state_gifs",
                           "user_states.custom_statuses",
                           "user_states.avatar"};
        QTest::newRow("status.changed")
            << R"({"type": "status.changed", "user_id": 2, "status_code": "busy"})"
            << QStringList{"user_id", "status_code"};
        QTest::newRow("state-gifs.changed")
            << R"({"type": "state-gifs.changed", "user_id": 2, "state_gifs": {}, "custom_statuses": {}})"
            << QStringList{"user_id", "state_gifs", "custom_statuses"};
        QTest::newRow("avatar.changed") << R"({"type": "avatar.changed", "user_id": 2, "avatar": null})"
                                        << QStringList{"user_id", "avatar"};
        QTest::newRow("no type") << R"({"type": "message.new"})" << QStringList{"type"};
    }
    void hostile_frames() {
        QFETCH(QString, frame);
        QFETCH(QStringList, fields);
        HostileServer server;
        QVERIFY(server.listen());
        Client client;
        client.start(server);
        Sentinel sentinel;

        Json valid = *parse_json(frame);
        if (json_member(valid, "message_id") == "OWN") {
            test::ControllerProbe(client.controller).messages()->send_message(QStringLiteral("等你回来"));
            QTRY_VERIFY_WITH_TIMEOUT(!server.frames_of_type(0, "message.send").isEmpty(), WAIT_MS);
            valid["message_id"] = json_member(server.frames_of_type(0, "message.send").first(), "message_id");
        }
        for (const QString &field : fields) {
            for (const Variant &variant : hostile_values()) {
                if (field.startsWith(QLatin1String("user_states."))) {
                    Json changed = valid;
                    changed["user_states"][0] =
                        with_field(valid["user_states"][0], ustr(field.mid(12)).c_str(), variant);
                    server.send(changed);
                } else {
                    server.send(with_field(valid, ustr(field).c_str(), variant));
                }
            }
        }
        sentinel.send(server, client);
        check_invariants(client);
        QCOMPARE(account_state_text(test::PetProbe(client.pet()).account_state()), QStringLiteral("bound"));
        // Only a whole acknowledgement of an own message moves the position.
        QCOMPARE(client.after_seq(), valid["type"] == "message.ack" ? 500000 : sentinel.seq);

        if (!valid.contains("type") || valid["type"] == "message.new")
            return;
        server.send(valid);
        sentinel.send(server, client);
        const QString type = json_text(json_member(valid, "type"));
        if (type == QLatin1String("message.ack")) {
            const QString id = json_text(json_member(valid, "message_id"));
            QCOMPARE(test::ControllerProbe(client.controller)
                         .store()
                         ->message(id)
                         ->value("server_seq")
                         .toLongLong(),
                     500000);
            QCOMPARE(client.page()->message_record(id)->status, MessageStatus::Delivered);
        } else if (type == QLatin1String("presence.changed") || type == QLatin1String("presence.snapshot")) {
            QCOMPARE(client.pet()->partner_online(), std::optional<bool>(true));
        } else if (type == QLatin1String("status.changed")) {
            QCOMPARE(test::PetProbe(client.pet()).partner_status_code(),
                     std::optional<QString>(QStringLiteral("busy")));
        }
    }

    void session_end_with_hostile_fields_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("notice");
        QTest::newRow("expired") << "auth.expired" << QStringLiteral("登录已失效，请重新登录");
        QTest::newRow("replaced") << "auth.replaced" << QStringLiteral("账号已在其他设备登录，请重新登录");
    }
    void session_end_with_hostile_fields() {
        QFETCH(QString, type);
        QFETCH(QString, notice);
        HostileServer server;
        QVERIFY(server.listen());
        Client client;
        client.start(server);
        Json frame{{"type", ustr(type)}};
        for (const Variant &variant : hostile_values())
            frame = with_field(frame, ustr(QStringLiteral("detail_") + variant.name).c_str(), variant);
        server.send(frame);
        QTRY_COMPARE_WITH_TIMEOUT(account_state_text(test::PetProbe(client.pet()).account_state()),
                                  QStringLiteral("guest"), WAIT_MS);
        QCOMPARE(test::PetProbe(client.pet()).notice(), notice);
        QVERIFY(!client.page());
    }

    // Another process holds client.db locked far beyond SQLite's 5 s wait while messages and an
    // acknowledgement arrive and the user sends: nothing aborts, the messages show at once, the
    // pet says once that they wait, and all of them are in the store afterwards, written when the
    // store answers again or, after a quit, brought back by the next start's catch-up because the
    // position never moved past them.
    void locked_store_loses_nothing_data() {
        QTest::addColumn<bool>("quit_while_locked");
        QTest::newRow("the store answers again") << false;
        QTest::newRow("quit while locked") << true;
    }
    void locked_store_loses_nothing() {
        QFETCH(bool, quit_while_locked);
        HostileServer server;
        QVERIFY(server.listen());
        Client client;
        client.start(server);
        Sentinel sentinel;
        test::ControllerProbe(client.controller).messages()->send_message(QStringLiteral("先发一句"));
        QTRY_COMPARE_WITH_TIMEOUT(server.frames_of_type(0, "message.send").size(), 1, WAIT_MS);
        const Json first_own = server.frames_of_type(0, "message.send").first();

        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open((client.dir.path() + "/client.db").toUtf8().constData(), &other), SQLITE_OK);
        const auto release = qScopeGuard([&] { sqlite3_close(other); });
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

        // How long the GUI thread is held at most meanwhile: printed, not asserted.
        QElapsedTimer clock;
        clock.start();
        qint64 last_tick = 0, longest_gap = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest_gap = std::max(longest_gap, clock.elapsed() - last_tick);
            last_tick = clock.elapsed();
        });
        ticker.start(10);

        QList<Json> partner;
        for (int n = 1; n <= 43; ++n)
            partner << partner_message(QStringLiteral("locked-%1").arg(n), n,
                                       QStringLiteral("第 %1 句").arg(n));
        for (int n = 0; n < 40; ++n)
            server.send(live(partner[n]));
        server.send(sync_result(Json::array({partner[40], partner[41], partner[42]})));
        server.send(Json{{"type", "message.ack"},
                         {"message_id", json_member(first_own, "message_id")},
                         {"server_seq", 44},
                         {"server_received_at", "2026-05-01T12:00:44Z"}});
        test::ControllerProbe(client.controller).messages()->send_message(QStringLiteral("锁着也能发"));
        test::PetProbe(client.pet()).lock_position(true); // a setting written meanwhile
        QTRY_COMPARE_WITH_TIMEOUT(server.frames_of_type(0, "message.send").size(), 2, WAIT_MS);
        const Json second_own = server.frames_of_type(0, "message.send").last();
        sentinel.send(server, client);
        for (const Json &message : std::as_const(partner))
            QVERIFY(client.page()->has_message(json_text(message["message_id"])));
        QCOMPARE(test::ControllerProbe(client.controller).messages()->unread(), 40);
        QTRY_COMPARE_WITH_TIMEOUT(test::PetProbe(client.pet()).notice(), STALLED_NOTICE, WAIT_MS);
        QTest::qWait(6000);
        QCOMPARE(client.after_seq(), qint64(0));
        qInfo("longest wait of the GUI thread while the store was locked: %lld ms", longest_gap);

        if (quit_while_locked)
            client.controller.reset();
        QCOMPARE(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);

        const auto own_copy = [](const Json &sent, qint64 seq) {
            Json copy =
                partner_message(json_text(json_member(sent, "message_id")), seq, json_text(sent["content"]));
            copy["sender_id"] = 1;
            return copy;
        };
        if (quit_while_locked) {
            client.start(server);
            // Nothing of the locked time was stored, so the catch-up starts where it stood.
            const Json sync = server.frames_of_type(server.connection_count() - 1, "message.sync").first();
            QCOMPARE(json_text(json_member(sync, "after_seq")), QStringLiteral("0"));
            Json everything = Json::array();
            for (const Json &message : std::as_const(partner))
                everything.push_back(message);
            everything.push_back(own_copy(first_own, 44));
            everything.push_back(own_copy(second_own, 45));
            server.send(sync_result(everything));
            sentinel.send(server, client);
        }
        LocalStore *store = test::ControllerProbe(client.controller).store();
        // The partner's messages, both own ones and one sentinel (the other was shown while
        // locked and never came back).
        QTRY_COMPARE_WITH_TIMEOUT(store->history(QStringLiteral("7"), -1).size(), 43 + 2 + 1, WAIT_MS);
        for (const Json &message : std::as_const(partner)) {
            const auto row = store->message(json_text(message["message_id"]));
            QVERIFY(row);
            QCOMPARE(row->value("content").toString(), json_text(message["content"]));
        }
        const auto first = store->message(json_text(json_member(first_own, "message_id")));
        QCOMPARE(first->value("status").toString(), QStringLiteral("delivered"));
        QCOMPARE(first->value("server_seq").toLongLong(), 44);
        QVERIFY(store->message(json_text(json_member(second_own, "message_id"))));
        QTRY_COMPARE_WITH_TIMEOUT(client.after_seq(), quit_while_locked ? qint64(45) : qint64(44), WAIT_MS);
        check_invariants(client);
    }

    // More writes wait than are kept: the later messages are shown but not kept, the position
    // stays before them, and once the kept ones are written the server is asked for the rest.
    // The conversation opens on a store that cannot answer (here a damaged file whose history
    // table is gone): the page opens without history, the catch-up asks from the start, and what
    // arrives still shows. Nothing ends the program.
    void unreadable_store_when_the_conversation_opens() {
        HostileServer server;
        QVERIFY(server.listen());
        Client client;
        client.start(server);
        Sentinel sentinel;
        sentinel.send(server, client);
        client.controller.reset();

        const int connections = server.connection_count();
        client.controller = std::make_unique<ApplicationController>(qApp, quick_options());
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open((client.dir.path() + "/client.db").toUtf8().constData(), &other), SQLITE_OK);
        const auto release = qScopeGuard([&] { sqlite3_close(other); });
        QCOMPARE(sqlite3_exec(other, "DROP TABLE messages", nullptr, nullptr, nullptr), SQLITE_OK);

        QTRY_VERIFY_WITH_TIMEOUT(client.page(), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(server.connection_count() > connections, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(
            !server.frames_of_type(server.connection_count() - 1, "message.sync").isEmpty(), WAIT_MS);
        const Json sync = server.frames_of_type(server.connection_count() - 1, "message.sync").first();
        QCOMPARE(json_text(json_member(sync, "after_seq")), QStringLiteral("0"));
        QVERIFY(!client.page()->has_message(QStringLiteral("sentinel-1")));

        server.send(live(partner_message(QStringLiteral("while-damaged"), 2, QStringLiteral("坏了也能看"))));
        QTRY_VERIFY_WITH_TIMEOUT(client.page()->has_message(QStringLiteral("while-damaged")), WAIT_MS);
        test::ControllerProbe(client.controller).messages()->send_message(QStringLiteral("照样能发"));
        QTRY_COMPARE_WITH_TIMEOUT(server.frames_of_type(server.connection_count() - 1, "message.send").size(),
                                  1, WAIT_MS);
    }

    void overflowing_writes_are_asked_for_again() {
        HostileServer server;
        QVERIFY(server.listen());
        Client client;
        ApplicationController::Options options = quick_options();
        options.store_writes.capacity = 5;
        client.start(server, options);
        Sentinel sentinel;
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open((client.dir.path() + "/client.db").toUtf8().constData(), &other), SQLITE_OK);
        const auto release = qScopeGuard([&] { sqlite3_close(other); });
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

        Json messages = Json::array();
        for (int n = 1; n <= 12; ++n) {
            messages.push_back(partner_message(QStringLiteral("over-%1").arg(n), n + 1));
            server.send(live(messages.back()));
        }
        sentinel.send(server, client);
        QCOMPARE(test::ControllerProbe(client.controller).messages()->unread(), 12);
        QCOMPARE(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);

        QTRY_COMPARE_WITH_TIMEOUT(server.frames_of_type(0, "message.sync").size(), 2, WAIT_MS);
        const Json again = server.frames_of_type(0, "message.sync").last();
        QCOMPARE(json_text(json_member(again, "after_seq")), QStringLiteral("6")); // the five kept ones
        Json rest = Json::array();
        for (size_t n = 5; n < messages.size(); ++n)
            rest.push_back(messages[n]);
        server.send(sync_result(rest));
        sentinel.send(server, client);
        QCOMPARE(test::ControllerProbe(client.controller).store()->history(QStringLiteral("7"), -1).size(),
                 12 + 1);
        QCOMPARE(client.after_seq(), qint64(13));
        QCOMPARE(test::ControllerProbe(client.controller).messages()->unread(), 12);
        check_invariants(client);
    }

    // However often and by whichever path a message comes, it is one row on the page, counted and
    // announced once. A catch-up never announces; a message first met there stays unannounced.
    void repeated_message_shows_once_data() {
        QTest::addColumn<QStringList>("paths"); // "live" or "catch-up", in arrival order
        QTest::newRow("live, then catch-up") << QStringList{"live", "catch-up"};
        QTest::newRow("catch-up, then live") << QStringList{"catch-up", "live"};
        QTest::newRow("live twice") << QStringList{"live", "live"};
        QTest::newRow("catch-up twice") << QStringList{"catch-up", "catch-up"};
        QTest::newRow("live, catch-up, live") << QStringList{"live", "catch-up", "live"};
        QTest::newRow("live, then again after a restart")
            << QStringList{"live", "restart", "live", "catch-up"};
    }
    void repeated_message_shows_once() {
        QFETCH(QStringList, paths);
        HostileServer server;
        QVERIFY(server.listen());
        Client client;
        client.start(server);
        Sentinel sentinel;
        const Json message = partner_message(QStringLiteral("0123456789abcdef0123456789abcdef"), 5,
                                             QStringLiteral("今晚吃什么"));
        const bool announced = paths.first() == QLatin1String("live");
        for (const QString &path : paths) {
            if (path == QLatin1String("restart")) {
                client.controller.reset();
                client.start(server);
                continue;
            }
            server.send(path == QLatin1String("live") ? live(message) : sync_result(Json::array({message})));
            sentinel.send(server, client);
            if (test::PetProbe(client.pet()).last_message() == QStringLiteral("今晚吃什么"))
                client.pet()->show_message(QStringLiteral("（已看过）"));
        }
        const QStringList ids = client.page()->message_ids();
        QCOMPARE(ids.count(json_text(message["message_id"])), 1);
        const bool restarted = paths.contains(QStringLiteral("restart"));
        QCOMPARE(test::PetProbe(client.pet()).last_message(),
                 announced && !restarted ? QStringLiteral("（已看过）") : QString());
        QCOMPARE(test::ControllerProbe(client.controller).messages()->unread(),
                 announced && !restarted ? 1 : 0);
        QCOMPARE(test::ControllerProbe(client.controller).store()->history(QStringLiteral("7"), -1).size(),
                 1 + sentinel.count);
    }
};

QTEST_MAIN(TestRealtimeFrames)
#include "tst_realtime_frames.moc"
