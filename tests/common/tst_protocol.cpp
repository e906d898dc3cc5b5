/*
 * Checks the JSON reader and writer, the message records exchanged with the server, and the
 * validators for ids, paths, times, statuses and links. Most tests run a function over a table
 * that pairs accepted input with its nearest refused neighbour. Refusal takes two forms that
 * callers must handle differently: parsing and normalising functions return an empty optional,
 * while the asset validators throw ValueError with a fixed text. The received envelope test starts
 * from a valid message and changes one field per row, so a refusal can be traced to that field.
 */
#include "common/json.h"
#include "common/protocol.h"
#include "common/validators.h"
#include "common/value_error.h"
#include "common/vocabulary.h"

#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

using namespace lintor;

// Several slots bear the name of the function they test. Inside the class that name finds the slot
// first, so the calls need the lintor:: prefix.
class TestProtocol : public QObject {
    Q_OBJECT
private slots:
    // Fixes the exact written form: keys in insertion order ("b" before "a"), a blank after each
    // comma and colon, and Chinese characters written as they are, not as escapes.
    void json_writer_form() {
        Json value = Json::object();
        value["b"] = "布布";
        value["a"] = Json::array({1, true, nullptr});
        value["nested"] = Json::object({{"x", 1.5}});
        QCOMPARE(qstr(dump_json(value)),
                 QStringLiteral("{\"b\": \"布布\", \"a\": [1, true, null], \"nested\": {\"x\": 1.5}}"));
        QCOMPARE(qstr(dump_json(Json::object())), QStringLiteral("{}"));
        QCOMPARE(qstr(dump_json(Json("a\"\n"))), QStringLiteral("\"a\\\"\\n\""));
    }

    // Broken text gives an empty optional and no exception, so a caller has to test the result
    // before using it.
    void json_parse_failure_is_absent() {
        QVERIFY(!parse_json(std::string_view("{broken")).has_value());
        QVERIFY(parse_json(std::string_view("[1]")).has_value());
    }

    void json_nesting_is_limited_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("parsed");
        // Wraps the inner text in depth pairs of brackets: nested(2, "1") gives "[[1]]".
        const auto nested = [](int depth, const QString &inner = {}) {
            return QString(depth, QChar('[')) + inner + QString(depth, QChar(']'));
        };
        // The limit itself is allowed and one level more is not, so an off-by-one change in the
        // comparison fails in one of these two rows.
        QTest::newRow("at the limit") << nested(MAX_JSON_DEPTH) << true;
        QTest::newRow("one level more") << nested(MAX_JSON_DEPTH + 1) << false;
        QTest::newRow("100000 levels") << nested(100000) << false;
        // The replacement turns each opening brace into the start of an object with the key "a".
        // The empty object in the middle adds one level, so the depth is MAX_JSON_DEPTH + 1.
        QTest::newRow("objects count too")
            << QString(MAX_JSON_DEPTH, QChar('{')).replace(QStringLiteral("{"), QStringLiteral("{\"a\":")) +
                   QStringLiteral("{}") + QString(MAX_JSON_DEPTH, QChar('}'))
            << false;
        // The arrays leave one level free and the string holds 500 brackets. Counting brackets
        // inside strings would go far past the limit and refuse valid text.
        QTest::newRow("brackets in text do not count")
            << nested(MAX_JSON_DEPTH - 1, QStringLiteral("\"%1\"").arg(QString(500, QChar('[')))) << true;
        // The string is an escaped quote followed by four brackets. If the escaped quote were
        // taken for the end of the string, the brackets would count and exceed the limit.
        QTest::newRow("escaped quote keeps the text open")
            << nested(MAX_JSON_DEPTH - 1, QStringLiteral("\"\\\"[[[[\"")) << true;
        // Closing brackets with no opening ones drive a simple depth counter downwards, never over
        // the limit; the text must still be refused as invalid.
        QTest::newRow("closing first") << QStringLiteral("]]]]]]]]") << false;
    }
    void json_nesting_is_limited() {
        QFETCH(QString, text);
        QFETCH(bool, parsed);
        QCOMPARE(parse_json(text).has_value(), parsed);
    }

    // A received message is read strictly: every field the store needs is there and of its
    // type, or the message is refused; optional fields of the wrong kind read as absent.
    void received_envelope_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value"); // JSON; empty: the key is left out
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("reads_as"); // JSON of the field as read; empty: not checked

        // An id may have up to 64 characters, so these two values sit on either side of the limit.
        const QString long_id = QStringLiteral("\"%1\"").arg(QString(64, QChar('a')));
        const QString too_long_id = QStringLiteral("\"%1\"").arg(QString(65, QChar('a')));
        // The character used here takes three bytes in UTF-8, so accepting this text shows that
        // the limit counts characters and not bytes.
        const QString longest_content =
            QStringLiteral("\"%1\"").arg(QString(MAX_RECEIVED_CONTENT_CHARS, QChar(u'字')));
        const QString too_long_content =
            QStringLiteral("\"%1\"").arg(QString(MAX_RECEIVED_CONTENT_CHARS + 1, QChar('x')));
        // Fields differ in strictness. A sender id may arrive as text and is read as a number, "2"
        // as 2, while a conversation id given as "7" stays text. A sequence number must be a real
        // integer from 1 up within the signed 64-bit range, so "5" and 18446744073709551615 are
        // refused. An unreadable receipt time becomes empty, and a missing, null or empty content
        // type becomes "text".
        const struct {
            const char *field;
            QString value;
            bool accepted;
            QString reads_as;
        } rows[] = {
            {"message_id", "", false, ""},
            {"message_id", "null", false, ""},
            {"message_id", "42", false, ""},
            {"message_id", "\"\"", false, ""},
            {"message_id", too_long_id, false, ""},
            {"message_id", long_id, true, long_id},
            {"message_id", "\"a\\u0001b\"", false, ""},
            {"message_id", "\"   \"", false, ""},
            {"message_id", "\" m1\"", false, ""},
            {"message_id", "\"m 1\"", false, ""},
            {"message_id", "\"m1\\t\"", false, ""},
            {"message_id", "\"m1\\u00a0\"", false, ""},
            {"message_id", "\"\\u3000\"", false, ""},
            {"message_id", "\"m\\u200b1\"", false, ""},
            {"message_id", "\"m-1_字\"", true, "\"m-1_字\""},
            {"conversation_id", "", false, ""},
            {"conversation_id", "null", false, ""},
            {"conversation_id", "true", false, ""},
            {"conversation_id", "7.5", false, ""},
            {"conversation_id", "{}", false, ""},
            {"conversation_id", "\"\"", false, ""},
            {"conversation_id", "\"7\"", true, "\"7\""},
            {"sender_id", "", false, ""},
            {"sender_id", "true", false, ""},
            {"sender_id", "2.5", false, ""},
            {"sender_id", "[]", false, ""},
            {"sender_id", "\"2\"", true, "2"},
            {"sender_id", "0", false, ""},
            {"sender_id", "-1", false, ""},
            {"sender_id", "\"-5\"", false, ""},
            {"sender_id", "\"0\"", false, ""},
            {"sender_id", "\"   \"", false, ""},
            {"sender_id", "9223372036854775807", true, "9223372036854775807"},
            {"server_seq", "", false, ""},
            {"server_seq", "null", false, ""},
            {"server_seq", "true", false, ""},
            {"server_seq", "1.5", false, ""},
            {"server_seq", "\"5\"", false, ""},
            {"server_seq", "0", false, ""},
            {"server_seq", "-1", false, ""},
            {"server_seq", "18446744073709551615", false, ""},
            {"server_seq", "1", true, "1"},
            {"server_received_at", "", true, "\"\""},
            {"server_received_at", "\"now\"", true, "\"\""},
            {"server_received_at", "5", true, "\"\""},
            {"server_received_at", "\"2026-05-01T12:00:00Z\"", true, "\"2026-05-01T12:00:00Z\""},
            {"content_type", "", true, "\"text\""},
            {"content_type", "null", true, "\"text\""},
            {"content_type", "\"\"", true, "\"text\""},
            {"content_type", "\"sticker\"", true, "\"sticker\""},
            {"content_type", "5", false, ""},
            {"content_type", "\"a b\"", false, ""},
            {"content_type", QStringLiteral("\"%1\"").arg(QString(33, QChar('a'))), false, ""},
            {"content", "", false, ""},
            {"content", "null", false, ""},
            {"content", "5", false, ""},
            {"content", "{\"text\": \"hi\"}", false, ""},
            {"content", "\"\"", true, "\"\""},
            {"content", longest_content, true, ""},
            {"content", too_long_content, false, ""},
            {"reply", "", true, "null"},
            {"reply", "\"x\"", true, "null"},
            {"reply", "[]", true, "null"},
            {"reply", "{}", true, "null"},
            {"reply", "{\"message_id\": \"p\"}", true, "{\"message_id\": \"p\"}"},
        };
        // The value is cut to 24 characters for the row name, because the content rows are as long
        // as the content limit and would flood the test output.
        for (const auto &row : rows) {
            QTest::addRow("%s = %s", row.field,
                          row.value.isEmpty() ? "(missing)" : qPrintable(row.value.left(24)))
                << QString::fromLatin1(row.field) << row.value << row.accepted << row.reads_as;
        }
    }
    void received_envelope() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        QFETCH(QString, reads_as);
        // Acceptable as it stands, so each row tests only its own field. For example, the row that
        // puts "2" into sender_id leaves the other seven fields as they are here.
        Json message = {{"message_id", "m1"},
                        {"conversation_id", 7},
                        {"sender_id", 2},
                        {"server_seq", 3},
                        {"server_received_at", "2026-05-01T12:00:00Z"},
                        {"content_type", "text"},
                        {"content", "你好"},
                        {"reply", nullptr}};
        // An empty row value removes the key, which is a different case from a JSON null. Other
        // values must be valid JSON, since the parsed result is dereferenced directly.
        if (value.isEmpty())
            message.erase(ustr(field));
        else
            message[ustr(field)] = *parse_json(value);
        QString problem;
        const std::optional<MessageEnvelope> envelope = MessageEnvelope::from_json(message, &problem);
        QCOMPARE(envelope.has_value(), accepted);
        // The problem text is filled exactly when the message is refused, so a reason is always
        // there to report and never left behind on success.
        QCOMPARE(problem.isEmpty(), accepted);
        // The reason must not quote the message content, which is private text that could
        // otherwise end up wherever the reason is shown or logged.
        QVERIFY(!problem.contains(QStringLiteral("你好")));
        // Both sides go through the same writer, so blanks in the row's JSON do not matter, but
        // type does: the number 2 and the text "2" are written differently.
        if (envelope && !reads_as.isEmpty())
            QCOMPARE(qstr(dump_json(envelope->to_json()[ustr(field)])),
                     qstr(dump_json(*parse_json(reads_as))));
    }

    void message_id_and_time_form() {
        // The anchors cover the whole string; \z, unlike $, does not tolerate a line break at the
        // end.
        QVERIFY(QRegularExpression("\\A[0-9a-f]{32}\\z").match(new_message_id()).hasMatch());
        QVERIFY(new_message_id() != new_message_id());
        const QString now = utc_now_iso();
        // The fraction is either missing or has exactly six digits, because a time that falls on a
        // whole second is written without one.
        QVERIFY2(QRegularExpression("\\A\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{6})?\\+00:00\\z")
                     .match(now)
                     .hasMatch(),
                 qPrintable(now));
        const QDateTime whole(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
        QCOMPARE(iso_from_datetime(whole), QStringLiteral("2026-01-02T03:04:05+00:00"));
        // Seven milliseconds are written as ".007000": Qt's three digits are padded to
        // microseconds, and the leading zeros must be kept.
        QCOMPARE(iso_from_datetime(whole.addMSecs(7)), QStringLiteral("2026-01-02T03:04:05.007000+00:00"));
    }

    void parse_iso_time_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("epoch_ms"); // -1: unreadable
        // Noon UTC, the instant that most readable rows express in different notations.
        const qint64 base = QDateTime(QDate(2026, 5, 1), QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch();
        QTest::newRow("offset") << "2026-05-01T12:00:00+00:00" << base;
        QTest::newRow("zulu") << "2026-05-01T12:00:00Z" << base;
        // A time without an offset is read as UTC and not as local time, so the result does not
        // depend on the time zone of the machine.
        QTest::newRow("naive is utc") << "2026-05-01T12:00:00" << base;
        QTest::newRow("micros") << "2026-05-01T12:00:00.250000+00:00" << base + 250;
        // 20:00 at eight hours east is 12:00 UTC. The west row works the other way: 06:30 plus
        // 5:30 is also 12:00.
        QTest::newRow("east offset") << "2026-05-01T20:00:00+08:00" << base;
        QTest::newRow("garbage") << "yesterday" << qint64(-1);
        // A bare date means midnight UTC, twelve hours of 3600000 ms before the base.
        QTest::newRow("date only") << "2026-05-01" << base - 12 * 3600000;
        QTest::newRow("minutes only") << "2026-05-01T12:00Z" << base;
        QTest::newRow("blank for T") << "2026-05-01 12:00:00" << base;
        QTest::newRow("west offset") << "2026-05-01T06:30:00-05:30" << base;
        // Impossible dates and hour 24 are refused and not rolled over into the next month or day.
        QTest::newRow("no such day") << "2026-02-30T12:00:00Z" << qint64(-1);
        QTest::newRow("hour 24") << "2026-05-01T24:00:00Z" << qint64(-1);
        QTest::newRow("short field") << "2026-5-01T12:00:00Z" << qint64(-1);
        QTest::newRow("letter in the time") << "2026-05-01T1a:00:00Z" << qint64(-1);
        QTest::newRow("empty fraction") << "2026-05-01T12:00:00.Z" << qint64(-1);
    }
    void parse_iso_time() {
        QFETCH(QString, text);
        QFETCH(qint64, epoch_ms);
        const auto parsed = lintor::parse_iso_time(text);
        if (epoch_ms < 0) {
            QVERIFY(!parsed);
            return;
        }
        QVERIFY(parsed);
        QCOMPARE(parsed->toMSecsSinceEpoch(), epoch_ms);
    }

    void message_send_keys() {
        // The braces fill the fields in order of declaration, and the last one leaves the reply id
        // unset. The text compared below therefore has no reply_to_id key at all, not one with a
        // null; it appears only after the field is set.
        MessageSend send{"m1", Json(7), "t", "text", "hi", {}};
        QCOMPARE(
            qstr(dump_json(send.to_json())),
            QStringLiteral("{\"type\": \"message.send\", \"message_id\": \"m1\", \"conversation_id\": 7, "
                           "\"client_sent_at\": \"t\", \"content_type\": \"text\", \"content\": \"hi\"}"));
        send.reply_to_id = "r1";
        QCOMPARE(qstr(send.to_json().at("reply_to_id").get<std::string>()), QStringLiteral("r1"));
    }

    void normalize_status_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected"); // empty: absent
        QTest::newRow("busy with blanks") << "  busy "
                                          << "busy";
        // A custom status is the prefix followed by 16 lower-case hex digits. The next two rows
        // break that with upper-case digits and with only three of them.
        QTest::newRow("custom") << "custom_0123456789abcdef"
                                << "custom_0123456789abcdef";
        QTest::newRow("custom upper") << "custom_0123456789ABCDEF" << QString();
        QTest::newRow("custom short") << "custom_abc" << QString();
        QTest::newRow("unlisted") << "sleeping" << QString();
        QTest::newRow("empty") << "" << QString();
    }
    void normalize_status() {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // An absent status is mapped to an empty string so that a single column can hold both
        // outcomes.
        QCOMPARE(lintor::normalize_status(value).value_or(QString()), expected);
    }

    void interaction_text_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("own_text");
        QTest::addColumn<QString>("partner_text");
        QTest::newRow("poke") << R"({"action": "poke"})"
                              << "戳了戳 TA"
                              << "戳了戳你";
        QTest::newRow("hug") << R"({"action": "hug"})"
                             << "抱了抱 TA"
                             << "抱了抱你";
        QTest::newRow("cuddle") << R"({"action": "cuddle"})"
                                << "和TA贴了贴"
                                << "和你贴了贴";
        QTest::newRow("hold_hands") << R"({"action": "hold_hands"})"
                                    << "牵起了TA的手"
                                    << "牵起了你的手";
        // An unknown action still yields a readable line, so a message from a client with more
        // actions can be shown. The two rows after it expect the same fallback for JSON that is no
        // object and for text that is no JSON.
        QTest::newRow("unknown") << R"({"action": "dance"})"
                                 << "做了个动作 TA"
                                 << "做了个动作你";
        QTest::newRow("list") << R"(["poke"])"
                              << "做了个动作 TA"
                              << "做了个动作你";
        QTest::newRow("plain text") << "poke"
                                    << "做了个动作 TA"
                                    << "做了个动作你";
    }
    void interaction_text() {
        QFETCH(QString, content);
        QFETCH(QString, own_text);
        QFETCH(QString, partner_text);
        // The flag tells whether the reader sent the interaction: true gives the wording about the
        // partner, false the wording addressed to the reader.
        QCOMPARE(lintor::interaction_text(content, true), own_text);
        QCOMPARE(lintor::interaction_text(content, false), partner_text);
    }

    void asset_id_data() {
        QTest::addColumn<Json>("value");
        QTest::addColumn<bool>("valid");
        // Letters of both cases, digits, underscore and hyphen are allowed, with a length from 1
        // to 64; the rows for 64 and 65 mark the upper end.
        QTest::newRow("mixed") << Json("Ab_9-z") << true;
        QTest::newRow("64") << Json(std::string(64, 'a')) << true;
        QTest::newRow("empty") << Json("") << false;
        QTest::newRow("65") << Json(std::string(65, 'a')) << false;
        QTest::newRow("dot") << Json("a.b") << false;
        QTest::newRow("slash") << Json("a/b") << false;
        QTest::newRow("number") << Json(12) << false;
        QTest::newRow("null") << Json() << false;
    }
    void asset_id() {
        QFETCH(Json, value);
        QFETCH(bool, valid);
        // Reaching the line after the call means the id was accepted, and landing in the handler
        // means it was refused. Each path checks the row, so neither outcome can pass unnoticed.
        try {
            lintor::asset_id(value);
            QVERIFY(valid);
        } catch (const ValueError &error) {
            QVERIFY(!valid);
            QCOMPARE(error.message(), QStringLiteral("附件 ID 无效"));
        }
    }

    void asset_download_path_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("valid");
        QTest::newRow("image") << "/api/images/abc_1" << true;
        // Exactly one id may follow the kind, so a further segment is refused, and so is a full
        // URL, which could name a different host.
        QTest::newRow("further segment") << "/api/images/abc/x" << false;
        QTest::newRow("files kind") << "/api/files/abc" << false;
        QTest::newRow("full url") << "http://h/api/images/abc" << false;
    }
    void asset_download_path() {
        QFETCH(QString, path);
        QFETCH(bool, valid);
        bool ok = true;
        try {
            // The second argument fixes the kind: with "images" a path under "files" is refused
            // even though its id is well formed.
            lintor::asset_download_path(Json(ustr(path)), "images");
        } catch (const ValueError &error) {
            ok = false;
            QCOMPARE(error.message(), QStringLiteral("附件下载地址无效"));
        }
        QCOMPARE(ok, valid);
    }

    void cache_account_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("kept");
        QTest::newRow("guest") << "guest" << true;
        QTest::newRow("plain") << "user_42" << true;
        QTest::newRow("email") << "a.b+c@d.e" << true;
        // Windows reserves device names such as CON and COM1, with or without an extension, so an
        // account of that name could not serve as a directory there.
        QTest::newRow("con.txt") << "con.txt" << false;
        QTest::newRow("COM1") << "COM1" << false;
        // Windows drops a dot at the end of a name, so "name." and "name" would share one
        // directory.
        QTest::newRow("trailing dot") << "name." << false;
        QTest::newRow("blank") << "a b" << false;
        QTest::newRow("dotdot") << ".." << false;
    }
    void cache_account() {
        QFETCH(QString, value);
        QFETCH(bool, kept);
        // A name that can be used as a directory comes back unchanged; otherwise the result is
        // "account-" with 24 lower-case hex digits, which is itself valid as a directory name.
        const QString result = lintor::cache_account(value);
        if (kept)
            QCOMPARE(result, value);
        else
            QVERIFY2(QRegularExpression("\\Aaccount-[0-9a-f]{24}\\z").match(result).hasMatch(),
                     qPrintable(result));
    }

    void is_web_url_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("web");
        QTest::newRow("https") << "https://example.test/a?b=1" << true;
        QTest::newRow("http") << "http://example.test" << true;
        QTest::newRow("ftp") << "ftp://example.test" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        // The third slash already starts the path, so the host is empty although the scheme is
        // right.
        QTest::newRow("no host") << "http:///path" << false;
        // A line break or tab makes the whole text unacceptable, even though the part before it
        // would pass on its own.
        QTest::newRow("line break") << "http://example.test/\nx" << false;
        QTest::newRow("tab") << "http://example.test/\tx" << false;
    }
    void is_web_url() {
        QFETCH(QString, value);
        QFETCH(bool, web);
        QCOMPARE(lintor::is_web_url(value), web);
    }
};

// No GUI application is created, so these tests also run where there is no display.
QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
