/*
 * Checks the functions that turn stored chat rows and their JSON content into the text a chat
 * shows. Most checks are tables: a slot ending in _data adds the rows, and the slot of the same
 * name without that ending fetches one row per run and compares one call with the expected text.
 * The entry tests feed rows built by row() through chat_entry_from_row, where the sender's id
 * decides whose message it is. The tests share no state, so their order is free. Expected texts
 * are literals, save the clock time of a presence event, which depends on the machine's time zone.
 */
#include "common/protocol.h"
#include "windows/chat_entry.h"
#include "windows/chat_reference.h"
#include "windows/chat_texts.h"

#include <QTest>
#include <QTimeZone>

using namespace lintor;

namespace {

// Dereferences the parsed time unchecked, so iso must be a valid time. The result follows the zone
// of the machine: noon UTC reads 20:00 at UTC+8. An expected text with a fixed hour would pass in
// one zone and fail in the next.
QString local_text_of(const QString &iso) {
    // The times of these cases lie in an earlier year: shown with the whole date.
    return parse_iso_time(iso)->toLocalTime().toString(QStringLiteral("yyyy年MM月dd日 HH:mm"));
}

// Builds a stored message as the database columns would give it. The entry tests use 42 as the
// user's own id and 9 as the partner's, so the sender argument alone makes a row own or foreign.
QVariantMap row(const QString &type, const QString &content, qint64 sender,
                const QString &status = "delivered") {
    // The empty QVariants stand for columns without a value. With server_received_at empty, the
    // entry has to fall back on created_at; a test that wants the server's time or a reply fills
    // these keys itself.
    return {{"message_id", "m1"},
            {"conversation_id", "7"},
            {"sender_id", sender},
            {"server_seq", QVariant()},
            {"content", content},
            {"status", status},
            {"server_received_at", QVariant()},
            {"created_at", "2024-05-01T12:00:00+00:00"},
            {"content_type", type},
            {"reply_json", QVariant()}};
}

} // namespace

// QFETCH finds a column by name and type, so a local variable in a test must match the addColumn
// call of its _data slot in both. Renaming one side alone breaks the test at run time, not at
// compile time.
class TestChatTexts : public QObject {
    Q_OBJECT

private slots:
    // The current moment is passed in as a column instead of being read from the clock, so the
    // rows keep their meaning in later years.
    void separator_text_shortens_against_today_data() {
        QTest::addColumn<QDateTime>("local");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("expected");
        const QDateTime now(QDate(2026, 6, 15), QTime(18, 30));
        QTest::newRow("today") << QDateTime(QDate(2026, 6, 15), QTime(9, 5)) << now << "09:05";
        QTest::newRow("this year") << QDateTime(QDate(2026, 1, 3), QTime(7, 8)) << now << "01月03日 07:08";
        // This row and the one before lie just three days apart, both over five months before now.
        // One shows its year and the other does not: the calendar year decides, not the time
        // elapsed.
        QTest::newRow("earlier year")
            << QDateTime(QDate(2025, 12, 31), QTime(23, 59)) << now << "2025年12月31日 23:59";
    }
    void separator_text_shortens_against_today() {
        QFETCH(QDateTime, local);
        QFETCH(QDateTime, now);
        QFETCH(QString, expected);
        QCOMPARE(separator_text(local, now), expected);
    }

    // The limit of 300 seconds is inclusive: 299 keeps two messages together, 300 separates them.
    void pause_of_five_minutes_separates_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("separated");
        QTest::newRow("4 minutes") << 240 << false;
        QTest::newRow("just under") << 299 << false;
        QTest::newRow("5 minutes") << 300 << true;
        // The second time may lie before the first, for example when clocks disagree. The distance
        // counts without its sign: -240 stays together as 240 does, -360 separates as 360 would.
        QTest::newRow("backwards 4 minutes") << -240 << false;
        QTest::newRow("backwards 6 minutes") << -360 << true;
    }
    void pause_of_five_minutes_separates() {
        QFETCH(int, seconds);
        QFETCH(bool, separated);
        const QDateTime first(QDate(2026, 3, 1), QTime(10, 0));
        QCOMPARE(separated_by_pause(first, first.addSecs(seconds)), separated);
    }

    // Unreadable text gives an empty result, not an invalid date, so a caller has to test the
    // result before using it.
    void message_local_time_reads_iso_only() {
        QVERIFY(!message_local_time(QString()));
        QVERIFY(!message_local_time(QStringLiteral("yesterday")));
        const auto zulu = message_local_time(QStringLiteral("2024-05-01T12:00:00Z"));
        const auto naive = message_local_time(QStringLiteral("2024-05-01T12:00:00"));
        // Guards the dereferences below: a failed QVERIFY leaves the test here.
        QVERIFY(zulu && naive);
        // Compared as a moment in UTC, so the check holds in whatever zone the tests run.
        QCOMPARE(zulu->toUTC(), QDateTime(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc()));
        // A time without a zone is read as UTC, not as local time. Otherwise the two would differ
        // by the machine's offset from UTC.
        QCOMPARE(*naive, *zulu);
    }

    // Bytes are shown as they are below 1024, as whole KB below 1048576, and from there as MB with
    // one decimal. The rows sit on both sides of each limit.
    void file_summary_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("size");
        // The unit is chosen from the byte count before rounding. 1048575 / 1024 is 1023.999,
        // which rounds to 1024 KB; it does not move up to 1.0 MB.
        QTest::newRow("one byte short of a MiB")
            << R"({"file_id": "f", "file_name": "a.zip", "size": 1048575})"
            << "a.zip"
            << "1024 KB";
        QTest::newRow("exactly a MiB") << R"({"file_name": "a.zip", "size": 1048576})"
                                       << "a.zip"
                                       << "1.0 MB";
        QTest::newRow("ten bytes") << R"({"file_name": "a.zip", "size": 10})"
                                   << "a.zip"
                                   << "10 B";
        QTest::newRow("one byte short of a KiB") << R"({"file_name": "a.zip", "size": 1023})"
                                                 << "a.zip"
                                                 << "1023 B";
        QTest::newRow("exactly a KiB") << R"({"file_name": "a.zip", "size": 1024})"
                                       << "a.zip"
                                       << "1 KB";
        QTest::newRow("no size") << R"({"file_name": "a.zip"})"
                                 << "a.zip"
                                 << "0 B";
        // An empty size counts as zero, just like a missing one in the row above, and the name is
        // kept.
        QTest::newRow("empty size") << R"({"file_name": "a.zip", "size": ""})"
                                    << "a.zip"
                                    << "0 B";
        QTest::newRow("size as digits") << R"({"file_name": "a.zip", "size": "2048"})"
                                        << "a.zip"
                                        << "2 KB";
        // A size that cannot be read as a number discards the whole summary: the good name a.zip
        // gives way to the fallback 文件, and the size text is empty rather than 0 B.
        QTest::newRow("size not a number") << R"({"file_name": "a.zip", "size": "big"})"
                                           << "文件"
                                           << "";
        QTest::newRow("size a list") << R"({"file_name": "a.zip", "size": [1]})"
                                     << "文件"
                                     << "";
        QTest::newRow("not an object") << "plain text"
                                       << "文件"
                                       << "";
        // Here just the name falls back, as the size is readable: 5242880 / 1048576 = 5.0.
        QTest::newRow("missing name") << R"({"size": 5242880})"
                                      << "文件"
                                      << "5.0 MB";
        // After JSON unescaping the name is C:\docs\../报告.pdf. Both kinds of slash separate, and
        // the last part alone remains, whatever system the sender used.
        QTest::newRow("path in name") << R"({"file_name": "C:\\docs\\../报告.pdf", "size": 3})"
                                      << "报告.pdf"
                                      << "3 B";
    }
    void file_summary() {
        QFETCH(QString, content);
        QFETCH(QString, name);
        QFETCH(QString, size);
        // Qualified because the slot has the same name: inside the class the plain name would find
        // the slot, which takes no argument.
        const FileSummary summary = lintor::file_summary(content);
        QCOMPARE(summary.name, name);
        QCOMPARE(summary.size_text, size);
    }

    void reference_description_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("expected");
        QTest::newRow("image") << "image"
                               << R"({"image_id": "i"})"
                               << "[图片]";
        QTest::newRow("file") << "file"
                              << R"({"file_name": "旅行.pdf"})"
                              << "[文件] 旅行.pdf";
        // Readable content without a name shows the fallback name after the label, while the
        // unreadable content of the next row shows the bare label.
        QTest::newRow("file without name") << "file"
                                           << R"({"size": 3})"
                                           << "[文件] 文件";
        QTest::newRow("file not json") << "file"
                                       << "oops"
                                       << "[文件]";
        // The cut applies to the name, not to the whole text: of 130 letters 120 stay, and the
        // label comes on top of them.
        QTest::newRow("long name cut at 120")
            << "file" << QStringLiteral(R"({"file_name": "%1"})").arg(QString(130, QChar('a')))
            << QStringLiteral("[文件] ") + QString(120, QChar('a'));
    }
    void reference_description() {
        QFETCH(QString, type);
        QFETCH(QString, content);
        QFETCH(QString, expected);
        QCOMPARE(lintor::reference_description(type, content), expected);
    }

    // An accepted address comes back unchanged; a refused one comes back as an empty string.
    void link_url_accepts_web_urls_only_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("url");
        QTest::newRow("object") << R"({"url": "https://example.com/a?b=1"})"
                                << "https://example.com/a?b=1";
        // Content that is no JSON is taken as the address itself and must pass the same test of
        // its scheme.
        QTest::newRow("plain text is the url") << "http://example.com"
                                               << "http://example.com";
        // The raw string needs the delimiter x, since the content holds a closing bracket followed
        // by a quote, which would end a plain R"( literal early.
        QTest::newRow("other scheme") << R"x({"url": "javascript:alert(1)"})x"
                                      << "";
        QTest::newRow("ftp") << R"({"url": "ftp://example.com/f"})"
                             << "";
        // An object lacking url gives nothing: neither its other keys nor its raw text are tried
        // instead.
        QTest::newRow("missing url") << R"({"href": "https://example.com"})"
                                     << "";
        // An ordinary literal, so the JSON holds a backslash and an n, which parsing turns into a
        // real line break inside the address. The address is refused whole, not shortened or
        // joined.
        QTest::newRow("line break") << "{\"url\": \"https://example.com/\\nx\"}"
                                    << "";
    }
    void link_url_accepts_web_urls_only() {
        QFETCH(QString, content);
        QFETCH(QString, url);
        QCOMPARE(link_url(content), url);
    }

    // The address stands both in the href attribute and as the visible text, so quotes must be
    // escaped as well as angle brackets. A bare quote would end the attribute.
    void link_html_escapes_quotes_and_brackets() {
        const QString html = link_html(QStringLiteral("https://e.com/?q=\"a\"<b>&c='d'"));
        const QString escaped = QStringLiteral("https://e.com/?q=&quot;a&quot;&lt;b&gt;&amp;c=&#x27;d&#x27;");
        QCOMPARE(html, QStringLiteral("<a href=\"%1\">%1</a>").arg(escaped));
        // An empty address still yields a complete, empty anchor.
        QCOMPARE(link_html(QString()), QStringLiteral("<a href=\"\"></a>"));
    }

    // The flag tells whether the group is open: set, the text offers 收起, otherwise 展开.
    void event_group_text() {
        QCOMPARE(lintor::event_group_text(3, false), QStringLiteral("3 条互动动态 · 展开"));
        QCOMPARE(lintor::event_group_text(1, true), QStringLiteral("1 条互动动态 · 收起"));
    }

    // The subject comes first: 你 for an own event, otherwise 布布 for brown, 一二 for white and TA
    // when no role is given.
    void status_event_text_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("expected");
        const QString zulu = QStringLiteral("2024-05-01T12:00:00Z");
        QTest::newRow("built-in, brown partner") << "status"
                                                 << R"({"status_code": "missing"})" << false << "brown"
                                                 << ""
                                                 << "布布将状态改为「想你啦」";
        QTest::newRow("built-in, white partner") << "status"
                                                 << R"({"status_code": "missing"})" << false << "white"
                                                 << ""
                                                 << "一二将状态改为「想你啦」";
        QTest::newRow("partner without role") << "status"
                                              << R"({"status_code": "busy"})" << false << ""
                                              << ""
                                              << "TA将状态改为「忙碌中」";
        QTest::newRow("own custom with label")
            << "status"
            << R"({"status_code": "custom_0123456789abcdef", "status_label": "追剧"})" << true << "brown"
            << ""
            << "你将状态改为「追剧」";
        QTest::newRow("custom without label") << "status"
                                              << R"({"status_code": "custom_0123456789abcdef"})" << true << ""
                                              << ""
                                              << "你将状态改为「自定义状态」";
        QTest::newRow("cleared") << "status"
                                 << R"({"status_code": null})" << false << "white"
                                 << ""
                                 << "一二清除了状态";
        // Unreadable content reads like a null status_code, so the event still gets a sentence.
        QTest::newRow("unreadable status") << "status"
                                           << "{oops" << false << "brown"
                                           << ""
                                           << "布布清除了状态";
        QTest::newRow("online with time") << "presence"
                                          << R"({"online": true})" << false << "brown" << zulu
                                          << QStringLiteral("布布上线了  ") + local_text_of(zulu);
        // Just the JSON value true means online; the string "true" counts as offline.
        QTest::newRow("online text is not true") << "presence"
                                                 << R"({"online": "true"})" << false << "brown"
                                                 << ""
                                                 << "布布下线了";
        // A time that cannot be parsed is left out, along with the two spaces that would precede
        // it.
        QTest::newRow("unreadable presence, bad time") << "presence"
                                                       << "nope" << false << "white"
                                                       << "soon"
                                                       << "一二下线了";
    }
    void status_event_text() {
        QFETCH(QString, type);
        QFETCH(QString, content);
        QFETCH(bool, own);
        QFETCH(QString, role);
        QFETCH(QString, time);
        QFETCH(QString, expected);
        QCOMPARE(lintor::status_event_text(type, content, own, role, time), expected);
    }

    // Actions and status events have their JSON replaced by a finished sentence, while text,
    // image, meme and file rows keep their content as stored.
    void entry_from_row_data() {
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("image_path");
        QTest::newRow("own text") << row("text", "你好", 42) << true << "你好"
                                  << "";
        QTest::newRow("partner action")
            << row("action", R"({"action": "poke", "initiator_skin": "white"})", 9) << false << "戳了戳你"
            << "";
        QTest::newRow("own action") << row("action", R"({"action": "cuddle"})", 42) << true << "和TA贴了贴"
                                    << "";
        // The row names no role, so 一二 can come only from the role white in the ChatEntrySource of
        // the test.
        QTest::newRow("partner status")
            << row("status", R"({"status_code": "working"})", 9) << false << "一二将状态改为「上班中」"
            << "";
        QTest::newRow("image with cached picture")
            << row("image", R"({"image_id": "abc"})", 9) << false << R"({"image_id": "abc"})"
            << "/cache/image:abc";
        QTest::newRow("meme with cached asset")
            << row("meme", R"({"meme_id": "12"})", 42) << true << R"({"meme_id": "12"})"
            << "/cache/meme:12";
        // The lookup in the test would answer /cache/file:f for this row. The empty path shows
        // that a file gets no picture.
        QTest::newRow("file keeps content")
            << row("file", R"({"file_id": "f"})", 9) << false << R"({"file_id": "f"})"
            << "";
    }
    void entry_from_row() {
        QFETCH(QVariantMap, row);
        QFETCH(bool, own);
        QFETCH(QString, content);
        QFETCH(QString, image_path);
        const ChatEntrySource source{42, QStringLiteral("white"),
                                     [](const QString &type, const QString &text) {
                                         // Splits at the quotes: {"image_id": "abc"} has abc as
                                         // field 3, counted from 0. This works while the id is the
                                         // first value in the content and is itself a string.
                                         const auto id = text.section('"', 3, 3);
                                         return QStringLiteral("/cache/") + type + ':' + id;
                                     }};
        const ChatEntry entry = chat_entry_from_row(row, source);
        QCOMPARE(entry.message_id, QStringLiteral("m1"));
        QCOMPARE(entry.own, own);
        QCOMPARE(entry.content, content);
        QCOMPARE(entry.image_path, image_path);
        QCOMPARE(entry.content_type, row.value("content_type").toString());
    }

    void entry_time_prefers_server_time_and_reads_reply() {
        QVariantMap stored = row("text", "hi", 42, "sending");
        // No partner role and no picture lookup are given, as a text row needs neither.
        ChatEntry entry = chat_entry_from_row(stored, {42, {}, {}});
        QCOMPARE(entry.time_text, QStringLiteral("2024-05-01T12:00:00+00:00"));
        QCOMPARE(entry.status, MessageStatus::Sending);
        QVERIFY(!entry.reply);

        // Now both times are present, five seconds apart, and the server's wins. The text is kept
        // as written, not converted to local time.
        stored["server_received_at"] = "2024-05-01T12:00:05Z";
        stored["reply_json"] =
            R"({"message_id": "r1", "content_type": "image", "content": "{}", "own": true})";
        entry = chat_entry_from_row(stored, {42, {}, {}});
        QCOMPARE(entry.time_text, QStringLiteral("2024-05-01T12:00:05Z"));
        QVERIFY(entry.reply);
        QCOMPARE(entry.reply->message_id, QStringLiteral("r1"));
        // The reply carries its own flag, so the question can be answered without knowing the
        // user's id.
        QVERIFY(entry.reply->points_to_own(std::nullopt));

        // A damaged reply is dropped alone; the message around it still becomes an entry.
        stored["reply_json"] = "not json";
        QVERIFY(!chat_entry_from_row(stored, {42, {}, {}}).reply);
        stored["content_type"] = QVariant();
        QCOMPARE(chat_entry_from_row(stored, {42, {}, {}}).content_type, QStringLiteral("text"));
    }

    // A reference says whose message it points to in one of two ways: by sender_id, compared with
    // the user's id, or by a ready own flag. Writing it back keeps the form it was read in.
    void reference_forms_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("own_for_42");
        QTest::addColumn<QString>("written");
        QTest::newRow("server form, own sender")
            << R"({"message_id": "a", "sender_id": 42, "content_type": "file", "content": "{}"})" << true
            << true << R"({"message_id": "a", "sender_id": 42, "content_type": "file", "content": "{}"})";
        QTest::newRow("server form, partner")
            << R"({"message_id": "a", "sender_id": 9, "content_type": "image", "content": "x"})" << true
            << false << R"({"message_id": "a", "sender_id": 9, "content_type": "image", "content": "x"})";
        QTest::newRow("pending own form")
            << R"({"message_id": "a", "content_type": "file", "content": "c", "own": true})" << true << true
            << R"({"message_id": "a", "content_type": "file", "content": "c", "own": true})";
        QTest::newRow("pending form of a partner message")
            << R"({"message_id": "a", "content_type": "file", "content": "c", "own": false})" << true << false
            << R"({"message_id": "a", "content_type": "file", "content": "c", "own": false})";
        QTest::newRow("no id") << R"({"content_type": "file"})" << false << false << "";
        QTest::newRow("list") << "[1, 2]" << false << false << "";
    }
    void reference_forms() {
        QFETCH(QString, json);
        QFETCH(bool, valid);
        QFETCH(bool, own_for_42);
        QFETCH(QString, written);
        const auto reference = ChatReference::from_json_text(json);
        QCOMPARE(reference.has_value(), valid);
        // Invalid rows end here, as there is no reference to dereference.
        if (!reference)
            return;
        QCOMPARE(reference->points_to_own(42), own_for_42);
        // Compares text, not parsed values, so the order of the keys and the blanks after colons
        // and commas count too.
        QCOMPARE(dump_json_qstring(reference->to_json()), written);
    }
};

// Runs without a GUI application object, so a test added here must not create widgets.
QTEST_GUILESS_MAIN(TestChatTexts)
#include "tst_chat_texts.moc"
