#include "common/json.h"
#include "common/protocol.h"
#include "common/validators.h"
#include "common/value_error.h"
#include "common/vocabulary.h"

#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

using namespace lintor;

class TestProtocol : public QObject {
    Q_OBJECT
private slots:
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

    void json_parse_failure_is_absent() {
        QVERIFY(!parse_json(std::string_view("{broken")).has_value());
        QVERIFY(parse_json(std::string_view("[1]")).has_value());
    }

    void message_id_and_time_form() {
        QVERIFY(QRegularExpression("\\A[0-9a-f]{32}\\z").match(new_message_id()).hasMatch());
        QVERIFY(new_message_id() != new_message_id());
        const QString now = utc_now_iso();
        QVERIFY2(QRegularExpression("\\A\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{6})?\\+00:00\\z")
                     .match(now)
                     .hasMatch(),
                 qPrintable(now));
        const QDateTime whole(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
        QCOMPARE(iso_from_datetime(whole), QStringLiteral("2026-01-02T03:04:05+00:00"));
        QCOMPARE(iso_from_datetime(whole.addMSecs(7)), QStringLiteral("2026-01-02T03:04:05.007000+00:00"));
    }

    void parse_iso_time_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("epoch_ms"); // -1: unreadable
        const qint64 base = QDateTime(QDate(2026, 5, 1), QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch();
        QTest::newRow("offset") << "2026-05-01T12:00:00+00:00" << base;
        QTest::newRow("zulu") << "2026-05-01T12:00:00Z" << base;
        QTest::newRow("naive is utc") << "2026-05-01T12:00:00" << base;
        QTest::newRow("micros") << "2026-05-01T12:00:00.250000+00:00" << base + 250;
        QTest::newRow("east offset") << "2026-05-01T20:00:00+08:00" << base;
        QTest::newRow("garbage") << "yesterday" << qint64(-1);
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
        QCOMPARE(lintor::interaction_text(content, true), own_text);
        QCOMPARE(lintor::interaction_text(content, false), partner_text);
    }

    void asset_id_data() {
        QTest::addColumn<Json>("value");
        QTest::addColumn<bool>("valid");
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
        QTest::newRow("further segment") << "/api/images/abc/x" << false;
        QTest::newRow("files kind") << "/api/files/abc" << false;
        QTest::newRow("full url") << "http://h/api/images/abc" << false;
    }
    void asset_download_path() {
        QFETCH(QString, path);
        QFETCH(bool, valid);
        bool ok = true;
        try {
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
        QTest::newRow("con.txt") << "con.txt" << false;
        QTest::newRow("COM1") << "COM1" << false;
        QTest::newRow("trailing dot") << "name." << false;
        QTest::newRow("blank") << "a b" << false;
        QTest::newRow("dotdot") << ".." << false;
    }
    void cache_account() {
        QFETCH(QString, value);
        QFETCH(bool, kept);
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
        QTest::newRow("no host") << "http:///path" << false;
        QTest::newRow("line break") << "http://example.test/\nx" << false;
        QTest::newRow("tab") << "http://example.test/\tx" << false;
    }
    void is_web_url() {
        QFETCH(QString, value);
        QFETCH(bool, web);
        QCOMPARE(lintor::is_web_url(value), web);
    }
};

QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
