/*
 * Exercises LocalStore on real SQLite files: schema and migration, file modes, settings, message
 * delivery and ordering, reactions, the notebook draft, locking and threads. RawDb opens a second
 * connection to the same file to build older schemas, plant chosen rows and read back the stored
 * text. Fixture connections are closed in an inner block before the store opens the file, so the
 * store meets it as a finished file from an earlier run. State is not carried between tests, since
 * each works on a database path of its own.
 */
#include "store/local_store.h"

#include "common/json.h"
#include "common/private_folder.h"
#include "common/protocol.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <atomic>
#include <thread>
#include <vector>

using namespace lintor;

namespace {

// A second, plain connection to the same file: builds fixtures of older versions and looks at
// what the store wrote, independently of the store's own reading code.
class RawDb {
public:
    // sqlite3_open creates a missing file, so a fixture can be built before any store exists.
    explicit RawDb(const QString &path) { sqlite3_open(path.toUtf8().constData(), &m_db); }
    // A temporary such as RawDb(path).exec(...) closes its connection at the end of the statement
    // and so holds no lock on the file afterwards.
    ~RawDb() { sqlite3_close(m_db); }

    // Runs one or more statements that return nothing of interest. On an error the message is
    // copied before SQLite's buffer is freed; QFAIL then records the failure and leaves this
    // helper, not the calling test.
    void exec(const QString &sql) {
        char *error = nullptr;
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            const QString message = QString::fromUtf8(error);
            sqlite3_free(error);
            QFAIL(qPrintable(message));
        }
    }

    // Returns the first column of every row as text. SQL NULL becomes "<null>", so it can be told
    // from an empty string.
    QStringList column(const QString &sql) {
        QStringList values;
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            // SQLite owns this text and may reuse it at the next step, so it is copied into a
            // QString straight away.
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
            values.append(text ? QString::fromUtf8(text) : QStringLiteral("<null>"));
        }
        sqlite3_finalize(statement);
        return values;
    }

    // The first row's value, or an empty string when the query gives no row.
    QString value(const QString &sql) { return column(sql).value(0); }

private:
    sqlite3 *m_db = nullptr;
};

const QStringList MESSAGE_COLUMNS = {"message_id",   "conversation_id", "sender_id",          "server_seq",
                                     "content",      "status",          "server_received_at", "created_at",
                                     "content_type", "reply_json"};
// The table holds one more column than a row shows: the store's own ordering time.
const QStringList TABLE_COLUMNS = MESSAGE_COLUMNS + QStringList{"sort_time"};

// Pads to three digits, so 7 gives "m007" and 149 gives "m149", and sorting the ids as text agrees
// with their numbers.
QString two_digit_id(int n) {
    return QStringLiteral("m%1").arg(n, 3, 10, QChar('0'));
}

} // namespace

// The slots run in order of declaration, and one with a _data partner runs once per row. Database
// files of the tests that use fresh_path stay in m_dir until the test object is destroyed.
class TestLocalStore : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_files = 0;

    // Gives only a name: the file does not exist until a store, a RawDb or the test itself creates
    // it.
    QString fresh_path() { return m_dir.filePath(QStringLiteral("client-%1.db").arg(++m_files)); }

private slots:
    // Opens and closes a store on a new path, then compares names, columns and journal mode with
    // the expected schema. A second opening must leave the SQL text of every schema entry as it
    // was.
    void new_file_has_full_schema_and_reopening_changes_nothing() {
        const QString path = fresh_path();
        { LocalStore store(path); }
        RawDb raw(path);
        QCOMPARE(
            raw.column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            QStringList({"messages", "notebook_drafts", "reaction_favorites", "reaction_usage", "settings"}));
        // Names beginning with sqlite_ are the indexes SQLite makes by itself for primary keys, so
        // they are left out.
        QCOMPARE(
            raw.column("SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%'"),
            QStringList({"ix_local_message_page", "ix_local_message_order"}));
        QCOMPARE(raw.column("SELECT name FROM pragma_table_info('messages') ORDER BY cid"), TABLE_COLUMNS);
        // WAL mode is recorded in the database file, which is why this separate connection sees
        // what the store chose.
        QCOMPARE(raw.value("PRAGMA journal_mode"), QStringLiteral("wal"));

        const QStringList schema = raw.column("SELECT sql FROM sqlite_master ORDER BY name");
        { LocalStore again(path); }
        QCOMPARE(raw.column("SELECT sql FROM sqlite_master ORDER BY name"), schema);
    }

    // The history is the couple's: the database and SQLite's journals beside it are owner-only,
    // also when an earlier version (or a crash) left them readable by everyone.
    void database_and_journals_are_owner_only_data() {
        QTest::addColumn<bool>("left_readable");
        QTest::newRow("new file") << false;
        QTest::newRow("readable files of an earlier version") << true;
    }
    // Opens a store on a new file or on three files set to 0644, writes once, and expects 0600 on
    // all of them while the store is still open.
    void database_and_journals_are_owner_only() {
        QFETCH(bool, left_readable);
        const QString path = fresh_path();
        const QStringList files = {path, path + "-wal", path + "-shm"};
        if (left_readable) {
            { RawDb(path).exec("PRAGMA journal_mode=WAL"); }
            for (const QString &name : files) {
                // The fixture's connection has been closed, and SQLite removes its journals then.
                // Opening for append creates them again as empty files, and chmod sets 0644
                // whatever the umask is.
                QFile file(name);
                QVERIFY(file.open(QIODevice::Append));
                file.close();
                QVERIFY(::chmod(QFile::encodeName(name).constData(), 0644) == 0);
            }
        }
        LocalStore store(path);
        // The write makes SQLite use its journals, so all three files exist when they are checked
        // below.
        store.set_setting(QStringLiteral("k"), Json("v"));
        for (const QString &name : files) {
            struct stat info {};
            QVERIFY2(::stat(QFile::encodeName(name).constData(), &info) == 0, qPrintable(name));
            QCOMPARE(info.st_mode & 0777, mode_t(0600));
        }
    }

    // The earlier table lacks content_type, reply_json and sort_time. Migration must add them in
    // that order at the end and keep the row, which then reads as type "text" with a null reply.
    void old_messages_table_is_migrated() {
        const QString path = fresh_path();
        {
            RawDb raw(path);
            raw.exec("CREATE TABLE messages (message_id TEXT PRIMARY KEY, conversation_id TEXT NOT NULL,"
                     " sender_id INTEGER NOT NULL, server_seq INTEGER, content TEXT NOT NULL,"
                     " status TEXT NOT NULL, server_received_at TEXT, created_at TEXT NOT NULL)");
            raw.exec("INSERT INTO messages VALUES ('old', '7', 1, 3, 'hi', 'delivered',"
                     " '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
        }
        LocalStore store(path);
        const std::optional<StoreRow> row = store.message("old");
        QVERIFY(row);
        QCOMPARE(row->value("content_type").toString(), QStringLiteral("text"));
        // The key must be present with a null value; value() alone would give the same null for a
        // column that is missing.
        QVERIFY(row->contains("reply_json"));
        QVERIFY(row->value("reply_json").isNull());
        QCOMPARE(RawDb(path).column("SELECT name FROM pragma_table_info('messages') ORDER BY cid"),
                 TABLE_COLUMNS);
    }

    void unopenable_file_fails_and_is_kept_data() {
        QTest::addColumn<QByteArray>("garbage"); // empty: the path is a folder
        QTest::newRow("folder") << QByteArray();
        // The 85 characters are repeated twenty times, 1700 bytes in all, so SQLite gets a full
        // 100-byte header to read and reject.
        QTest::newRow("garbage bytes") << QByteArray("this is certainly not an SQLite database file, "
                                                     "but it is long enough to hold a header")
                                              .repeated(20);
    }
    // The constructor has to throw StoreError with a message, and whatever lay at the path must
    // stay. The user's file is never replaced by a new database just because it cannot be read.
    void unopenable_file_fails_and_is_kept() {
        QFETCH(QByteArray, garbage);
        const QString path = fresh_path();
        if (garbage.isEmpty()) {
            QVERIFY(QDir().mkpath(path));
        } else {
            // This QFile goes out of scope before the store is opened, so the bytes are flushed by
            // then.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(garbage);
        }
        bool failed = false;
        try {
            LocalStore store(path);
        } catch (const StoreError &error) {
            failed = true;
            QVERIFY(!error.message().isEmpty());
        }
        QVERIFY(failed);
        if (garbage.isEmpty()) {
            QVERIFY(QFileInfo(path).isDir());
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Compares every byte: even a partly written header would show up here.
            QCOMPARE(file.readAll(), garbage);
        }
    }

    // The first column is the JSON handed in, the second the exact text expected in the table: a
    // space after commas and colons, and non-ASCII text not escaped.
    void settings_round_trip_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("stored");
        QTest::newRow("chinese text unescaped") << "\"布布想你啦\""
                                                << "\"布布想你啦\"";
        QTest::newRow("position list") << "[10,-20]"
                                       << "[10, -20]";
        // "z" stays in front of "a", so members are stored in the order they were given, not
        // sorted by name.
        QTest::newRow("object keeps member order") << "{\"z\":1,\"a\":{\"k\":\"一二\"}}"
                                                   << "{\"z\": 1, \"a\": {\"k\": \"一二\"}}";
        QTest::newRow("null") << "null"
                              << "null";
        QTest::newRow("bool") << "true"
                              << "true";
    }
    void settings_round_trip() {
        QFETCH(QString, json);
        QFETCH(QString, stored);
        const QString path = fresh_path();
        LocalStore store(path);
        const Json value = *parse_json(json);
        // The first value is there to be replaced: the second write to the same key must overwrite
        // it and not fail on the existing row.
        store.set_setting("key", Json("first"));
        store.set_setting("key", value);
        // Compares the parsed value through the store, then the raw text through a separate
        // connection, since two different texts can parse to the same value.
        QVERIFY(store.get_setting("key", Json("default")) == value);
        QCOMPARE(RawDb(path).value("SELECT value FROM settings WHERE key = 'key'"), stored);
    }

    void settings_missing_null_and_unreadable() {
        const QString path = fresh_path();
        LocalStore store(path);
        QVERIFY(store.get_setting("missing", Json("standard")) == Json("standard"));
        // Without a default the answer for a missing key is JSON null.
        QVERIFY(store.get_setting("missing").is_null());
        // A stored null is a value of its own: the read below must return null and not the default
        // "busy".
        store.set_setting("guest_status", nullptr);
        QVERIFY(store.get_setting("guest_status", Json("busy")).is_null());

        RawDb(path).exec("INSERT INTO settings VALUES ('broken', '{not json')");
        // Unreadable text raises an error instead of giving the default, which would hide the
        // damaged row.
        QVERIFY_THROWS_EXCEPTION(StoreError, store.get_setting("broken"));
    }

    // Each row lists the calls made after save_pending and the status they must leave. A failure
    // after an ack is ignored, an ack after a failure still delivers, and an explicit retry goes
    // back to "sending" even after an ack.
    void delivery_states_data() {
        QTest::addColumn<QStringList>("operations");
        QTest::addColumn<QString>("status");
        QTest::newRow("pending") << QStringList{} << "sending";
        QTest::newRow("failed") << QStringList{"failed"} << "failed";
        QTest::newRow("late timer after ack") << QStringList{"ack", "failed"} << "delivered";
        QTest::newRow("late ack after failure") << QStringList{"failed", "ack"} << "delivered";
        QTest::newRow("retry") << QStringList{"failed", "sending"} << "sending";
        QTest::newRow("retry after ack") << QStringList{"ack", "sending"} << "sending";
        QTest::newRow("second failure") << QStringList{"failed", "failed"} << "failed";
    }
    // Replays the listed operations on one pending message. Any word other than "ack" or "failed"
    // counts as a retry.
    void delivery_states() {
        QFETCH(QStringList, operations);
        QFETCH(QString, status);
        LocalStore store(fresh_path());
        store.save_pending("a1", Json(7), 1, "hello", "2026-05-01T12:00:00+00:00");
        for (const QString &operation : operations) {
            if (operation == "ack")
                store.mark_ack("a1", 42, "2026-05-01T12:00:01+00:00");
            else if (operation == "failed")
                store.mark_failed("a1");
            else
                store.mark_sending("a1");
        }
        const StoreRow row = store.message("a1").value();
        QCOMPARE(row.value("status").toString(), status);
        // Sequence number and server time must survive whatever follows the ack, so "ack, sending"
        // still shows 42.
        if (operations.contains("ack")) {
            QCOMPARE(row.value("server_seq").toLongLong(), 42);
            QCOMPARE(row.value("server_received_at").toString(), QStringLiteral("2026-05-01T12:00:01+00:00"));
        }
    }

    // Saving an id again must not overwrite the row, so the second call for "a1" changes neither
    // text, type nor reply.
    void save_pending_keeps_first_row() {
        LocalStore store(fresh_path());
        const Json reply = {
            {"message_id", "p1"}, {"content_type", "image"}, {"content", "图"}, {"own", true}};
        store.save_pending("a1", "7", 1, "first", "2026-05-01T12:00:00+00:00", "image", reply);
        store.save_pending("a1", "7", 1, "second", "2026-05-02T12:00:00+00:00");
        // The conversation is the number 7 here and the string "7" above; both must land in the
        // same conversation. An empty reply object is stored as null, not as "{}".
        store.save_pending("a2", 7, 1, "no reply", "2026-05-01T12:00:00+00:00", "text", Json::object());

        const StoreRow first = store.message("a1").value();
        // Ten keys, one less than the table has columns, because sort_time is not handed out.
        QCOMPARE(first.keys().size(), MESSAGE_COLUMNS.size());
        QCOMPARE(first.value("content").toString(), QStringLiteral("first"));
        QCOMPARE(first.value("content_type").toString(), QStringLiteral("image"));
        QCOMPARE(
            first.value("reply_json").toString(),
            QStringLiteral(
                "{\"message_id\": \"p1\", \"content_type\": \"image\", \"content\": \"图\", \"own\": true}"));
        // Integers must arrive as 64-bit values, not as text or as a smaller type.
        QCOMPARE(first.value("sender_id").typeId(), QMetaType::LongLong);
        QVERIFY(first.value("server_seq").isNull());
        QVERIFY(store.message("a2").value().value("reply_json").isNull());
        QVERIFY(!store.message("missing"));
        QCOMPARE(store.history(Json(7)).size(), 2);
    }

    void server_message_over_own_pending_data() {
        QTest::addColumn<QString>("incoming_reply"); // JSON text; empty: no "reply" key
        QTest::addColumn<QString>("stored_reply");   // empty: null
        QTest::newRow("server reference replaces own")
            << "{\"message_id\":\"p1\",\"sender_id\":2,\"content_type\":\"file\",\"content\":\"{}\"}"
            << "{\"message_id\": \"p1\", \"sender_id\": 2, \"content_type\": \"file\", \"content\": \"{}\"}";
        QTest::newRow("no reply clears it") << QString() << QString();
        QTest::newRow("null reply clears it") << "null" << QString();
    }
    // When the server sends back a message this client wrote, the local side keeps text, type,
    // creation time, conversation and sender. The server supplies status, sequence number,
    // received time and the reply.
    void server_message_over_own_pending() {
        QFETCH(QString, incoming_reply);
        QFETCH(QString, stored_reply);
        LocalStore store(fresh_path());
        store.save_pending("own1", "7", 1, "local text", "2026-05-01T12:00:00+00:00", "link",
                           Json{{"message_id", "p1"}, {"own", true}});
        // Conversation, sender, text and type differ on purpose from the pending row, so each
        // check below shows which side a field came from.
        Json incoming = {{"message_id", "own1"},     {"conversation_id", 9},
                         {"sender_id", 5},           {"server_seq", 12},
                         {"content", "server text"}, {"server_received_at", "2026-05-01T12:00:03Z"},
                         {"content_type", "text"}};
        // An empty cell leaves the "reply" key out altogether, while "null" sends it with a JSON
        // null. Both must clear the reply saved locally.
        if (!incoming_reply.isEmpty())
            incoming["reply"] = *parse_json(incoming_reply);
        store.save_server_message(incoming);

        const StoreRow row = store.message("own1").value();
        QCOMPARE(row.value("content").toString(), QStringLiteral("local text"));
        QCOMPARE(row.value("content_type").toString(), QStringLiteral("link"));
        QCOMPARE(row.value("created_at").toString(), QStringLiteral("2026-05-01T12:00:00+00:00"));
        QCOMPARE(row.value("conversation_id").toString(), QStringLiteral("7"));
        QCOMPARE(row.value("sender_id").toLongLong(), 1);
        QCOMPARE(row.value("status").toString(), QStringLiteral("delivered"));
        QCOMPARE(row.value("server_seq").toLongLong(), 12);
        QCOMPARE(row.value("server_received_at").toString(), QStringLiteral("2026-05-01T12:00:03Z"));
        if (stored_reply.isEmpty())
            QVERIFY(row.value("reply_json").isNull());
        else
            QCOMPARE(row.value("reply_json").toString(), stored_reply);
    }

    // A message not known locally is inserted from the server's fields: a missing content_type
    // becomes "text", created_at takes over the received time, and the numeric conversation is
    // stored as text.
    void server_message_new_row() {
        LocalStore store(fresh_path());
        store.save_server_message({{"message_id", "s1"},
                                   {"conversation_id", 7},
                                   {"sender_id", 2},
                                   {"server_seq", 4},
                                   {"content", "嗨"},
                                   {"server_received_at", "2026-05-01T12:00:00.5Z"}});
        const StoreRow row = store.message("s1").value();
        QCOMPARE(row.value("conversation_id").toString(), QStringLiteral("7"));
        QCOMPARE(row.value("status").toString(), QStringLiteral("delivered"));
        QCOMPARE(row.value("content_type").toString(), QStringLiteral("text"));
        QCOMPARE(row.value("created_at").toString(), QStringLiteral("2026-05-01T12:00:00.5Z"));
        QCOMPARE(row.value("content").toString(), QStringLiteral("嗨"));
        QVERIFY(row.value("reply_json").isNull());
        // The highest number is found under the string "7" although the message carried the number
        // 7.
        QCOMPARE(store.last_server_seq("7"), 4);

        // A message without its required fields is a database failure, not a half-empty row.
        QVERIFY_THROWS_EXCEPTION(StoreError, store.save_server_message({{"message_id", "s2"}}));
        // The other way round: a text without an id must fail as well.
        QVERIFY_THROWS_EXCEPTION(StoreError, store.save_server_message({{"content", "x"}}));
        QVERIFY(!store.message("s2"));
    }

    // Any time text the server sends is stored: the order index reads no text from outside, so
    // SQLite's refusal of julianday('now') inside an index can no longer fail an insert.
    void received_time_of_any_text_data() {
        QTest::addColumn<QString>("time"); // empty: the key is left out
        // An empty cell here means that server_received_at must be stored as null.
        QTest::addColumn<QString>("stored");
        // SQLite's date functions take "now" as the current moment, whatever its case, so such
        // text must be treated as unreadable and not be passed on to them.
        QTest::newRow("now") << "now" << QString();
        QTest::newRow("NOW") << "NOW" << QString();
        QTest::newRow("missing") << QString() << QString();
        QTest::newRow("unreadable") << "yesterday" << QString();
        QTest::newRow("readable") << "2026-05-01T12:00:00Z"
                                  << "2026-05-01T12:00:00Z";
    }
    // Takes one message from the server and one acknowledgement with the same time text. Both must
    // be accepted, and the text is kept only when it can be read as a time.
    void received_time_of_any_text() {
        QFETCH(QString, time);
        QFETCH(QString, stored);
        LocalStore store(fresh_path());
        Json message = {{"message_id", "r1"},
                        {"conversation_id", 7},
                        {"sender_id", 2},
                        {"server_seq", 3},
                        {"content", "嗨"}};
        if (!time.isEmpty())
            message["server_received_at"] = ustr(time);
        // The result is true for an inserted row; the same call at the end of the test gives false
        // because the id is known by then.
        QVERIFY(store.save_server_message(message));
        store.save_pending("own", "7", 1, "x", "2026-05-01T11:00:00+00:00");
        // The ack carries the same text. If it is unreadable, the own message keeps its 11:00 as
        // its place in the order.
        QVERIFY(store.mark_ack("own", 4, time));

        const StoreRow row = store.message("r1").value();
        QCOMPARE(row.value("server_received_at").toString(), stored);
        QCOMPARE(row.value("server_received_at").isNull(), stored.isEmpty());
        // Without a server time the arrival time stands in, so the message sorts as the newest.
        QVERIFY(parse_iso_time(row.value("created_at").toString()));
        QCOMPARE(store.message("own")->value("server_received_at").isNull(), stored.isEmpty());
        // With a readable time both messages stand at 12:00, and sequence 3 comes before 4, so
        // "r1" leads. Otherwise "own" stays at 11:00 and "r1" follows with its time of arrival.
        QStringList ids;
        for (const StoreRow &entry : store.history("7"))
            ids.append(entry.value("message_id").toString());
        // The acknowledgement moves the own message to its server time only when it is readable.
        QCOMPARE(ids, stored.isEmpty() ? QStringList({"own", "r1"}) : QStringList({"r1", "own"}));
        QVERIFY(!store.save_server_message(message)); // known now: updated, not inserted
    }

    // Builds a table whose order index still evaluates julianday over stored text. Opening the
    // store must drop that index, fill sort_time for the existing rows and accept a message that
    // the old index would have refused.
    void earlier_order_index_is_replaced() {
        const QString path = fresh_path();
        {
            RawDb raw(path);
            raw.exec("CREATE TABLE messages (message_id TEXT PRIMARY KEY, conversation_id TEXT NOT NULL,"
                     " sender_id INTEGER NOT NULL, server_seq INTEGER, content TEXT NOT NULL,"
                     " status TEXT NOT NULL, server_received_at TEXT, created_at TEXT NOT NULL,"
                     " content_type TEXT NOT NULL DEFAULT 'text', reply_json TEXT)");
            raw.exec("CREATE INDEX ix_local_message_order ON messages (conversation_id,"
                     " COALESCE(julianday(COALESCE(server_received_at, created_at)), -1.0),"
                     " COALESCE(server_seq, 9223372036854775807))");
            // The eastern 19:00 at +08:00 is 11:00 UTC, one hour before the other message,
            // although its text sorts later. The third row's time cannot be read.
            raw.exec("INSERT INTO messages VALUES"
                     " ('east', '7', 2, 2, 'b', 'delivered', '2026-05-01T19:00:00+08:00', "
                     "'2026-05-01T19:00:00+08:00', 'text', NULL),"
                     " ('utc', '7', 2, 1, 'a', 'delivered', '2026-05-01T12:00:00+00:00', "
                     "'2026-05-01T12:00:00+00:00', 'text', NULL),"
                     " ('bad', '7', 1, NULL, 'c', 'sending', NULL, 'yesterday', 'text', NULL)");
        }
        LocalStore store(path);
        RawDb raw(path);
        QCOMPARE(raw.value("SELECT count(*) FROM sqlite_master WHERE sql LIKE '%julianday%'"),
                 QStringLiteral("0"));
        // Only the unreadable row stays without a sort time, and history places such a row first,
        // as the oldest.
        QCOMPARE(raw.column("SELECT message_id FROM messages WHERE sort_time IS NULL"), QStringList{"bad"});
        QStringList ids;
        for (const StoreRow &row : store.history("7"))
            ids.append(row.value("message_id").toString());
        QCOMPARE(ids, QStringList({"bad", "east", "utc"}));
        // The received time "now" is the text that made julianday fail inside an index.
        store.save_server_message({{"message_id", "new"},
                                   {"conversation_id", 7},
                                   {"sender_id", 2},
                                   {"server_seq", 3},
                                   {"content", "d"},
                                   {"server_received_at", "now"}});
        QVERIFY(store.message("new"));
        // Replacing the index must happen once: opening the migrated file again may not change the
        // schema any more.
        const QStringList schema = raw.column("SELECT sql FROM sqlite_master ORDER BY name");
        { LocalStore again(path); }
        QCOMPARE(raw.column("SELECT sql FROM sqlite_master ORDER BY name"), schema);
    }

    // 150 messages, one second apart, fill more than the default page of 100. The page must hold
    // the newest hundred, m050 to m149, with the oldest of them first.
    void history_keeps_newest_page_oldest_first() {
        LocalStore store(fresh_path());
        const QDateTime base(QDate(2026, 5, 1), QTime(8, 0), QTimeZone::utc());
        for (int n = 0; n < 150; ++n) {
            // Sequence numbers start at 1, one above n, so id, number and time all rise together.
            store.save_server_message({{"message_id", ustr(two_digit_id(n))},
                                       {"conversation_id", 7},
                                       {"sender_id", 2},
                                       {"server_seq", n + 1},
                                       {"content", "x"},
                                       {"server_received_at", ustr(iso_from_datetime(base.addSecs(n)))}});
        }
        // Later than all the others but in conversation 8, so it would show up as the last entry
        // if the conversation were not checked.
        store.save_pending("other", "8", 1, "elsewhere", iso_from_datetime(base.addSecs(500)));
        const QList<StoreRow> page = store.history("7");
        QCOMPARE(page.size(), 100);
        QCOMPARE(page.first().value("message_id").toString(), two_digit_id(50));
        QCOMPARE(page.last().value("message_id").toString(), two_digit_id(149));
        for (qsizetype i = 1; i < page.size(); ++i)
            QVERIFY(page[i - 1].value("server_seq").toLongLong() < page[i].value("server_seq").toLongLong());
        // The conversation may also be given as a plain number. A limit of 3 leaves m147 to m149.
        QCOMPARE(store.history(7, 3).size(), 3);
        QCOMPARE(store.history(7, 3).first().value("message_id").toString(), two_digit_id(147));
    }

    void history_order_data() {
        // Each message: id|seq (empty: unnumbered)|time; listed in insertion order.
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("expected");
        // The pending message is inserted first and has no number. At equal times it must still
        // come after the numbered one.
        QTest::newRow("unacknowledged after numbered at equal time")
            << QStringList{"own|"
                           "|2026-05-01T12:00:00+00:00",
                           "srv|5|2026-05-01T12:00:00+00:00"}
            << 100 << QStringList{"srv", "own"};
        // 19:00 at +08:00 is 11:00 UTC, so "east" comes first although its number and its time
        // text are the higher ones.
        QTest::newRow("offsets count")
            << QStringList{"utc|1|2026-05-01T12:00:00+00:00", "east|2|2026-05-01T19:00:00+08:00"} << 100
            << QStringList{"east", "utc"};
        QTest::newRow("unreadable time is oldest")
            << QStringList{"bad||yesterday", "old|1|1999-01-01T00:00:00+00:00"} << 100
            << QStringList{"bad", "old"};
        // The page is cut from the newest end. With a limit of 1 the unreadable row falls away,
        // even though it was inserted last.
        QTest::newRow("unreadable time drops out of a short page")
            << QStringList{"old|1|1999-01-01T00:00:00+00:00", "bad||yesterday"} << 1 << QStringList{"old"};
        // Choosing and showing use different rules here. The limit of 2 keeps the last two
        // inserted, "c" and "a", and the page then lists them by id as "a", "c".
        QTest::newRow("equal unnumbered: later insert kept, id order shown")
            << QStringList{"b||2026-05-01T12:00:00+00:00", "c||2026-05-01T12:00:00+00:00",
                           "a||2026-05-01T12:00:00+00:00"}
            << 2 << QStringList{"a", "c"};
    }
    // Builds each message from its three parts. Only one with a number is acknowledged, with the
    // same time as its creation, so the ack does not move it.
    void history_order() {
        QFETCH(QStringList, messages);
        QFETCH(int, limit);
        QFETCH(QStringList, expected);
        LocalStore store(fresh_path());
        for (const QString &spec : messages) {
            const QStringList parts = spec.split('|');
            store.save_pending(parts[0], "7", 1, "x", parts[2]);
            // Without an ack the row keeps a null server_seq, which is what "unnumbered" means in
            // the table above.
            if (!parts[1].isEmpty())
                store.mark_ack(parts[0], parts[1].toLongLong(), parts[2]);
        }
        QStringList ids;
        for (const StoreRow &row : store.history("7", limit))
            ids.append(row.value("message_id").toString());
        QCOMPARE(ids, expected);
    }

    void last_server_seq_and_status_lists() {
        LocalStore store(fresh_path());
        // A conversation without messages gives 0, and so does one whose messages are all
        // unacknowledged.
        QCOMPARE(store.last_server_seq(7), 0);
        store.save_pending("a", "7", 1, "x", "2026-05-01T12:00:00+00:00");
        store.save_pending("b", "7", 1, "y", "2026-05-01T12:00:01+00:00");
        store.save_pending("c", "8", 1, "z", "2026-05-01T12:00:02+00:00");
        QCOMPARE(store.last_server_seq(Json("7")), 0);
        store.mark_ack("a", 9, "2026-05-01T12:00:05+00:00");
        QCOMPARE(store.last_server_seq(Json(7)), 9);
        // std::int64_t and qint64 can be different C++ types of the same width, so both calls are
        // here to make sure each compiles and finds the conversation.
        QCOMPARE(store.last_server_seq(std::int64_t(7)), 9);
        QCOMPARE(store.last_server_seq(qint64(7)), 9);
        QCOMPARE(store.last_server_seq("8"), 0);

        // "a" has been delivered and "c" belongs to conversation 8, which leaves "b".
        const QList<StoreRow> sending = store.messages_in_status("7", "sending");
        QCOMPARE(sending.size(), 1);
        QCOMPARE(sending.first().value("message_id").toString(), QStringLiteral("b"));
    }

    void frequent_reactions_data() {
        // Usage rows: reaction|use_count|last_used_at; the clock stands at 2026-05-01T12:00:00Z.
        QTest::addColumn<QStringList>("usage");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("expected");
        const QStringList today_vs_month = {"month|1|2026-04-01T12:00:00+00:00",
                                            "today|1|2026-05-01T09:00:00+00:00"};
        // Both have one use, so recency decides: three hours ago ranks above thirty days ago.
        QTest::newRow("used today beats 30 days ago") << today_vs_month << 8 << QStringList{"today", "month"};
        QTest::newRow("limit 0") << today_vs_month << 0 << QStringList{};
        // A negative limit gives nothing. In history, by contrast, -1 returns all rows.
        QTest::newRow("negative limit") << today_vs_month << -3 << QStringList{};
        QTest::newRow("limit cuts") << today_vs_month << 1 << QStringList{"today"};
        // Five uses a month ago rank above a single use an hour ago.
        QTest::newRow("count outweighs recency")
            << QStringList{"once|1|2026-05-01T11:00:00Z", "often|5|2026-04-01T12:00:00"} << 8
            << QStringList{"often", "once"};
        // Without this rule a wrong clock could push a reaction to the top. Counted as used now,
        // "future" with one use stays behind "twice" with two.
        QTest::newRow("future time counts as now")
            << QStringList{"future|1|2027-01-01T00:00:00+00:00", "twice|2|2026-05-01T12:00:00+00:00"} << 8
            << QStringList{"twice", "future"};
        // "b" lies an hour ahead and counts as now, as "a" does, so their scores are equal and the
        // later time text decides.
        QTest::newRow("equal scores: later time text first")
            << QStringList{"a|1|2026-05-01T12:00:00+00:00", "b|1|2026-05-01T13:00:00+00:00"} << 8
            << QStringList{"b", "a"};
        // At the fixed clock the two readable times are 2999 and 4015 days old, so an assumed age
        // of 3650 days puts "bad" between them. All counts are zero, which leaves age to decide.
        QTest::newRow("unreadable time ranks as 3650 days old")
            << QStringList{"d4000|0|2015-05-04T12:00:00+00:00", "bad|0|not a time",
                           "d3000|0|2018-02-13T12:00:00+00:00"}
            << 8 << QStringList{"d3000", "bad", "d4000"};
    }
    // Writes the usage rows directly, since the table needs counts such as 0 and times that cannot
    // be read, then asks for the ranking at a fixed clock.
    void frequent_reactions() {
        QFETCH(QStringList, usage);
        QFETCH(int, limit);
        QFETCH(QStringList, expected);
        const QString path = fresh_path();
        LocalStore store(path);
        RawDb raw(path);
        for (const QString &spec : usage) {
            const QStringList parts = spec.split('|');
            // One arg call with three values fills the placeholders in a single pass, so a percent
            // sign inside a value is not replaced again.
            raw.exec(QStringLiteral("INSERT INTO reaction_usage VALUES ('3', '%1', %2, '%3')")
                         .arg(parts[0], parts[1], parts[2]));
        }
        // Another account's heavy use must not appear in the ranking for account 3.
        raw.exec("INSERT INTO reaction_usage VALUES ('4', 'someone else', 99, '2026-05-01T12:00:00+00:00')");
        // Passing the clock in keeps the expected order the same on whatever day the test runs.
        const QDateTime now(QDate(2026, 5, 1), QTime(12, 0), QTimeZone::utc());
        QCOMPARE(store.frequent_reaction_ids(3, limit, now), expected);
    }

    // Two uses, once with the account as a number and once as a string, must end in one row with
    // count 2 and the later time.
    void record_reaction_use_counts_and_replaces_time() {
        const QString path = fresh_path();
        LocalStore store(path);
        store.record_reaction_use(3, "m1", "2026-04-01T00:00:00+00:00");
        store.record_reaction_use("3", "m1", "2026-04-02T00:00:00+00:00");
        QCOMPARE(RawDb(path).value("SELECT use_count || ' ' || last_used_at FROM reaction_usage"),
                 QStringLiteral("2 2026-04-02T00:00:00+00:00"));
        QCOMPARE(store.frequent_reaction_ids(Json(3)), QStringList{"m1"});
        QVERIFY(store.frequent_reaction_ids(4).isEmpty());
    }

    // Checks the list for one skin, its order, a repeated star and the removal of a star.
    // Favourites with the skin "pair" belong to the lists of both "white" and "brown".
    void favourites_by_skin_newest_first() {
        const QString path = fresh_path();
        LocalStore store(path);
        store.set_reaction_favorite(3, "brown1", "brown", true);
        store.set_reaction_favorite(3, "white1", "white", true);
        store.set_reaction_favorite(3, "pair1", "pair", true);
        store.set_reaction_favorite(3, "white2", "white", true);
        store.set_reaction_favorite(4, "white9", "white", true);
        RawDb raw(path);
        // The call that sets a favourite takes no time, so the creation times are written here to
        // fix the order.
        raw.exec("UPDATE reaction_favorites SET created_at = '2026-01-01T00:00:00+00:00'"
                 " WHERE meme_id IN ('white1', 'pair1')");
        raw.exec("UPDATE reaction_favorites SET created_at = '2026-02-01T00:00:00+00:00' WHERE meme_id = "
                 "'white2'");

        const QList<StoreRow> white = store.favorite_reactions("3", "white");
        QStringList ids;
        for (const StoreRow &row : white)
            ids.append(row.value("meme_id").toString() + ":" + row.value("skin").toString());
        // white2 is the newest. white1 and pair1 share a time, and white1 comes first. brown1 has
        // the wrong skin, and white9 belongs to another account.
        QCOMPARE(ids, QStringList({"white2:white", "white1:white", "pair1:pair"}));
        QCOMPARE(white.first().keys(), QStringList({"meme_id", "skin"}));

        // A second star neither moves the reaction nor changes its skin.
        store.set_reaction_favorite(3, "white1", "brown", true);
        QCOMPARE(
            raw.value("SELECT skin || ' ' || created_at FROM reaction_favorites WHERE meme_id = 'white1'"),
            QStringLiteral("white 2026-01-01T00:00:00+00:00"));
        QVERIFY(store.reaction_is_favorite(Json(3), "white1"));
        QVERIFY(!store.reaction_is_favorite(4, "white1"));

        // The skin plays no part in finding the row to remove: the id and the account, again given
        // as text, are enough.
        store.set_reaction_favorite("3", "white1", "white", false);
        QVERIFY(!store.reaction_is_favorite(3, "white1"));
        QCOMPARE(store.favorite_reactions(3, "brown").size(), 2); // brown1 and pair1
    }

    void notebook_without_old_data() {
        const QString path = fresh_path();
        LocalStore store(path);
        QCOMPARE(store.load_notebook_draft(), QString());
        // After the first load the table has a row under the key for this device even though there
        // was nothing to merge.
        QCOMPARE(RawDb(path).column("SELECT account_key FROM notebook_drafts"), QStringList{"__local__"});
        store.save_notebook_draft("# 清单\n- 买花");
        QCOMPARE(store.load_notebook_draft(), QStringLiteral("# 清单\n- 买花"));
    }

    // Checks the one merge of drafts, rows and reminders that earlier versions kept per account.
    // The result is a single text with one section per account, stored under its own key, while
    // the old tables stay as they are.
    void notebook_merges_earlier_versions_once() {
        const QString path = fresh_path();
        {
            RawDb raw(path);
            raw.exec("CREATE TABLE notebook_drafts (account_key TEXT PRIMARY KEY, content TEXT NOT NULL,"
                     " updated_at TEXT NOT NULL)");
            // Drafts come first, ordered by time: account 2 from January, then 1 from February.
            // The empty draft of account 5 is dropped, and so is the draft of account 6, which
            // repeats a text already taken.
            raw.exec("INSERT INTO notebook_drafts VALUES ('1', 'draft of one', '2024-02-01T00:00:00+00:00'),"
                     " ('2', 'draft of two', '2024-01-01T00:00:00+00:00'),"
                     " ('5', '', '2024-03-01T00:00:00+00:00'),"
                     " ('6', 'draft of two', '2024-04-01T00:00:00+00:00')");
            raw.exec("CREATE TABLE notebook_rows (id INTEGER PRIMARY KEY, account_key TEXT, content TEXT,"
                     " position INTEGER)");
            // Account 3 has no draft, so its rows are used, sorted by position and not by id.
            // Account 1 has a draft, so its row is left out.
            raw.exec(
                "INSERT INTO notebook_rows VALUES (10, '3', 'second line', 2), (11, '3', 'first line', 1),"
                " (12, '1', 'covered by a draft', 1)");
            raw.exec("CREATE TABLE reminders (id INTEGER PRIMARY KEY, account_key TEXT, content TEXT,"
                     " created_at TEXT)");
            // The reminder with id 10 shares its id with a notebook row and is skipped. Reminder
            // 21 joins the rows of account 3, 20 forms the section of account 4, and 22 is covered
            // by the draft of account 2.
            raw.exec("INSERT INTO reminders VALUES (10, '4', 'same id as a row', '2024-01-01'),"
                     " (20, '4', 'call mum', '2024-01-02'), (21, '3', 'buy flowers', '2024-01-03'),"
                     " (22, '2', 'covered too', '2024-01-04')");
        }
        LocalStore store(path);
        const QString expected = "draft of two\n\n---\n\ndraft of one\n\n---\n\n"
                                 "first line\nsecond line\nbuy flowers\n\n---\n\ncall mum";
        QCOMPARE(store.load_notebook_draft(), expected);

        RawDb raw(path);
        // Added after the merge, so the second load must not pick it up: the merged draft now
        // counts as the user's own text.
        raw.exec("INSERT INTO reminders VALUES (30, '9', 'added later', '2024-05-01')");
        QCOMPARE(store.load_notebook_draft(), expected);
        // Four earlier drafts and the merged one. Nothing old is deleted, neither here nor in
        // notebook_rows.
        QCOMPARE(raw.value("SELECT count(*) FROM notebook_drafts"), QStringLiteral("5"));
        QCOMPARE(raw.value("SELECT count(*) FROM notebook_rows"), QStringLiteral("3"));
    }

    void saved_notebook_wins_over_merge() {
        const QString path = fresh_path();
        {
            RawDb raw(path);
            raw.exec("CREATE TABLE notebook_drafts (account_key TEXT PRIMARY KEY, content TEXT NOT NULL,"
                     " updated_at TEXT NOT NULL)");
            raw.exec("INSERT INTO notebook_drafts VALUES ('1', 'old', '2024-02-01T00:00:00+00:00')");
        }
        LocalStore store(path);
        // Saves before the first load, while "old" is still unmerged. The load that follows must
        // not replace or extend the saved text with it.
        store.save_notebook_draft("new");
        QCOMPARE(store.load_notebook_draft(), QStringLiteral("new"));
    }

    // A second connection holds the write lock, so a write through the store must raise StoreError
    // instead of being dropped silently.
    void write_to_a_locked_file_fails() {
        const QString path = fresh_path();
        LocalStore store(path);
        RawDb other(path);
        // In WAL mode an exclusive transaction keeps out other writers but not readers, which is
        // why the read further down can succeed before the rollback.
        other.exec("BEGIN EXCLUSIVE");
        QVERIFY_THROWS_EXCEPTION(StoreError, store.set_setting("k", Json(1)));
        // A caller that must not wait long learns the same, and reads still work meanwhile.
        try {
            // No message "x" exists, but the update still needs the write lock and so fails after
            // about 20 ms instead of the store's usual wait.
            store.with_lock_wait(std::chrono::milliseconds(20), [&] { store.mark_failed("x"); });
            QFAIL("a locked file took a write");
        } catch (const StoreError &error) {
            // The code lets a caller tell a busy database, which is worth another try, from a
            // broken one.
            QCOMPARE(error.code(), SQLITE_BUSY);
        }
        QVERIFY(!store.message("x"));
        // Once the lock is gone, the same store must write again; the earlier failures may not
        // leave it stuck in a transaction.
        other.exec("ROLLBACK");
        store.save_notebook_draft("x");
        QCOMPARE(store.load_notebook_draft(), QStringLiteral("x"));
    }

    // What another process reads is what was kept. Tightening the data folder while the store is
    // open must not drop the process's locks on SQLite's files (closing any descriptor of a file
    // does): another program would then take itself for the last user and delete the write-ahead
    // log under the store, and every later write would go into a deleted file.
    void tightening_the_folder_keeps_the_store_locked_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("walk over the data folder") << "walk";
        QTest::newRow("restrict each file") << "restrict";
        QTest::newRow("prepare the database again") << "prepare";
    }
    // Loosens the three files of an open store, tightens them in one of three ways, and then lets
    // a separate process read the database twice with a write by the store in between.
    void tightening_the_folder_keeps_the_store_locked() {
        QFETCH(QString, how);
        // A folder of its own, so that the walk meets just the database and its two journals and
        // returns 3.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("client.db"));
        LocalStore store(path);
        // Makes sure that both journals exist before their modes are changed.
        store.set_setting(QStringLiteral("before"), Json(1));
        for (const char *suffix : {"", "-wal", "-shm"})
            QVERIFY(::chmod(QFile::encodeName(path + suffix).constData(), 0644) == 0);

        if (how == "walk") {
            QCOMPARE(restrict_folder_contents(folder.path()), 3);
        } else {
            for (const char *suffix : {"", "-wal", "-shm"}) {
                if (how == "restrict")
                    restrict_to_owner(path + suffix);
                else
                    prepare_private_file(path + suffix);
            }
        }
        for (const char *suffix : {"", "-wal", "-shm"}) {
            struct stat info {};
            QVERIFY(::stat(QFile::encodeName(path + suffix).constData(), &info) == 0);
            QCOMPARE(info.st_mode & 0777, mode_t(0600));
        }

        // Has to be a separate process: file locks belong to a process, so a RawDb in this one
        // would not notice that the store had lost its locks. A missing sqlite3 program or a
        // failed query gives a text that matches no expected value.
        const auto read_elsewhere = [&](const QString &key) {
            QProcess sqlite;
            sqlite.start(QStringLiteral("sqlite3"),
                         {path, QStringLiteral("SELECT value FROM settings WHERE key = '%1'").arg(key)});
            if (!sqlite.waitForFinished(10000) || sqlite.exitCode() != 0)
                return QStringLiteral("<sqlite3 failed: %1>")
                    .arg(QString::fromUtf8(sqlite.readAllStandardError()));
            return QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
        };
        // The reader closes the database when it exits. If it could not see the store's locks, it
        // would remove the journals at this point.
        QCOMPARE(read_elsewhere(QStringLiteral("before")), QStringLiteral("1"));
        QVERIFY2(QFile::exists(path + "-wal"), "another process deleted the store's write-ahead log");
        // Written after the other process has gone. If the log had been deleted, this value would
        // go into a file without a name, and the next reader would not find it.
        store.set_setting(QStringLiteral("after"), Json(2));
        QCOMPARE(read_elsewhere(QStringLiteral("after")), QStringLiteral("2"));
    }

    // Four threads share one store, and each mixes writes and reads in 200 steps. A StoreError or
    // an unexpectedly empty history counts as a failure, and the final row count shows whether a
    // save was lost.
    void concurrent_use_from_several_threads() {
        LocalStore store(fresh_path());
        constexpr int THREADS = 4;
        constexpr int OPERATIONS = 200;
        // Atomic because all threads add to it. The checks themselves wait until the threads have
        // been joined.
        std::atomic<int> failures = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            // t is captured by value, since the loop changes it while the threads are already
            // running.
            threads.emplace_back([&store, &failures, t] {
                for (int n = 0; n < OPERATIONS; ++n) {
                    try {
                        // Thread and step together make the id, such as "t2-8", so no save is
                        // dropped as a repetition of another.
                        const QString id = QStringLiteral("t%1-%2").arg(t).arg(n);
                        switch (n % 4) {
                        case 0:
                            store.save_pending(id, "7", t, "x", utc_now_iso());
                            break;
                        case 1:
                            // The account is the thread's number, so each thread counts its own
                            // reactions, spread over at most seven ids.
                            store.record_reaction_use(t, QStringLiteral("m%1").arg(n % 7), utc_now_iso());
                            break;
                        case 2:
                            store.set_setting(QStringLiteral("thread-%1").arg(t), Json(n));
                            break;
                        default:
                            // The check applies from step 7 on. By then this thread has itself
                            // saved messages at steps 0 and 4, so the history cannot be empty.
                            if (store.history("7", 20).isEmpty() && n > 3)
                                ++failures;
                            store.frequent_reaction_ids(t);
                            store.favorite_reactions(t, "white");
                            break;
                        }
                    } catch (const StoreError &) {
                        // Caught inside the thread, because an exception that leaves a
                        // std::thread's function ends the whole program.
                        ++failures;
                    }
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(failures.load(), 0);
        // A limit of -1 lifts the page size of 100. Every fourth step saves a message, so 4 * 200
        // / 4 = 200 rows are expected.
        QCOMPARE(store.history("7", -1).size(), THREADS * OPERATIONS / 4);
        // Settings are written at steps with n % 4 == 2. The last of these below 200 is 198, which
        // is OPERATIONS - 2.
        for (int t = 0; t < THREADS; ++t)
            QVERIFY(store.get_setting(QStringLiteral("thread-%1").arg(t)) == Json(OPERATIONS - 2));
    }
};

// Starts the tests with a QCoreApplication and no display. The .moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLocalStore)
#include "tst_local_store.moc"
