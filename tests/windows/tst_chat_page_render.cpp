/*
 * Builds chat pages in fixed scenes and writes each one to a PNG for a person to look at. The
 * checks cover only set-up, window exposure, a non-null grab and a written file, so a page that
 * looks wrong still passes. Each scene makes its own ChatPage on the stack, fills it, shows it,
 * waits for exposure and ends in save(), so no rows carry over from one scene to the next. What
 * the scenes share is the look applied once in initTestCase() and the temporary folder that holds
 * the sample pictures.
 */
#include "chat_fixtures.h"

#include "common/protocol.h"
#include "windows/chat_composer.h"
#include "windows/chat_page.h"
#include "windows/chat_timeline.h"
#include "windows/inline_transfer_row.h"
#include "windows/message_input.h"
#include "windows/pending_picture_bar.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace lintor;

// Renders the chat page with every kind of row and delivery state, as users see it with the
// application's style sheet, into LINTOR_RENDER_DIR (or the working folder).
class TestChatPageRender : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // The current folder is used only when the variable is unset. The result of mkpath() is not
    // checked here; a folder that could not be made shows up as a failed picture.save() in save().
    QString render_dir() const {
        const QString dir = qEnvironmentVariable("LINTOR_RENDER_DIR", QDir::currentPath());
        QDir().mkpath(dir);
        return dir;
    }

    // Declared outside the private slots, so Qt Test does not run it as a test of its own. A
    // failing QVERIFY marks the running test as failed but returns only from this function, not
    // from the caller, which is why the scenes call it last.
    void save(QWidget &widget, const QString &name) {
        QCoreApplication::processEvents();
        // Keeps the event loop running for another 20 ms, so that layout and repaint work queued
        // by the first pass can finish before the grab.
        QTest::qWait(20);
        const QImage picture = widget.grab().toImage();
        QVERIFY(!picture.isNull());
        const QString path = QDir(render_dir()).filePath(name);
        // No format is passed, so Qt picks it from the suffix of the name; a name without a known
        // image suffix would fail here.
        QVERIFY(picture.save(path));
        qInfo("rendered %s", qPrintable(path));
    }

private slots:
    // Qt Test runs this once before the other slots, and a failure here skips them all. The sample
    // pictures of conversation() need the temporary folder, which is removed when the test object
    // is destroyed.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        chat_fixtures::apply_chat_look();
    }

    void conversation() {
        const QDir dir(m_dir.path());
        const QString photo =
            chat_fixtures::write_picture(dir, "photo.png", QSize(640, 420), QColor(0xBFE3F2));
        const QString reaction =
            chat_fixtures::write_picture(dir, "meme.webp", QSize(300, 220), QColor(0xFFE9A8), "webp");

        ChatPage page;
        page.set_own_user_id(42);
        // grab() paints the widget at its own size, so rows scrolled out of view would be missing
        // from the picture. The great height is there to make room for the long list.
        page.resize(760, 2450);
        // Row times count from this moment one day ago, e.g. at(31) is 1860 seconds after it. The
        // base is the current time of day, so a run shortly before midnight spreads these rows
        // over two dates.
        const QDateTime earlier = QDateTime::currentDateTime().addDays(-1);
        const auto at = [&earlier](int minutes) {
            return iso_from_datetime(earlier.addSecs(minutes * 60));
        };

        page.add_message("p1", "布布上线了  " + earlier.toString("yyyy-MM-dd HH:mm:ss"), false,
                         MessageStatus::Delivered, "presence", {}, at(0));
        page.add_message("a1", "戳了戳你", false, MessageStatus::Delivered, "action", {}, at(0));
        page.add_message("s1", "布布将状态改为「想你啦」", false, MessageStatus::Delivered, "status", {},
                         at(1));
        page.add_message("t1", "早呀！今天也要开开心心的 ☀️", false, MessageStatus::Delivered,
                         "text", {}, at(2));
        page.add_message("t2", "早～我已经到公司啦\n中午一起吃饭吗？", true, MessageStatus::Delivered, "text",
                         {}, at(3));
        page.add_message("i1", R"({"image_id": "photo1", "attachment_id": "photo1"})", false,
                         MessageStatus::Delivered, "image", photo, at(10));
        // This reply names the earlier row i1 in reference JSON written out here, while t4 below
        // gets its JSON from the fixture helper; both go through ChatReference::from_json_text().
        page.add_message(
            "t3", "好可爱！这是哪里？", true, MessageStatus::Sending, "text", {}, at(11),
            ChatReference::from_json_text(
                R"({"message_id": "i1", "content_type": "image", "content": "{}", "own": false})"));
        page.add_message("f1", R"({"file_id": "f1", "file_name": "周末旅行计划.pdf", "size": 2621440})",
                         false, MessageStatus::Delivered, "file", {}, at(12));
        page.add_message("t4", "收到，我晚上看看", true, MessageStatus::Failed, "text", {}, at(13),
                         ChatReference::from_json_text(chat_fixtures::server_reference(
                             "f1", 9, "file", R"({"file_name": "周末旅行计划.pdf"})")));
        page.add_message("l1", chat_fixtures::link_content("https://example.com/travel?city=杭州&days=2"),
                         false, MessageStatus::Delivered, "link", {}, at(30));
        page.add_message("l2", chat_fixtures::link_content("https://example.com/menu"), true,
                         MessageStatus::Delivered, "link", {}, at(30));
        page.add_message("l3",
                         chat_fixtures::link_content(
                             "https://example.com/photos/2024/trip/hangzhou/west-lake/day-two/sunset.html"),
                         false, MessageStatus::Delivered, "link", {}, at(30));
        // The address is 20 characters plus 120 times "a", so 140 in a row with no space or slash
        // in the long part to wrap at. It shows whether a link row keeps within the page width.
        page.add_message("l4", chat_fixtures::link_content("https://example.com/" + QString(120, QChar('a'))),
                         true, MessageStatus::Delivered, "link", {}, at(30));
        page.add_message("f2", R"({"file_id": "f2", "file_name": "菜单.docx", "size": 52000})", true,
                         MessageStatus::Delivered, "file", {}, at(30));
        page.add_message("t6", "这家店的菜单 https://example.com/menu?day=sat 看看，周六去？", false,
                         MessageStatus::Delivered, "text", {}, at(30));
        // Mixes a web address with a javascript: text that the message itself says is not a link.
        // Nothing asserts how either is treated; only the picture shows it.
        page.add_message("t7", "好呀 https://example.com/booking 已经订好了。javascript:alert(1) 不是链接",
                         true, MessageStatus::Delivered, "text", {}, at(30));
        page.add_message("m1", R"({"meme_id": "12"})", true, MessageStatus::Delivered, "meme", reaction,
                         at(31));
        // Unlike m1 and i1, this row and i2 get no picture path, so the image shows how such rows
        // look without a local file.
        page.add_message("m2", R"({"meme_id": "13"})", false, MessageStatus::Delivered, "meme", {}, at(32));
        page.add_message("i2", R"({"image_id": "photo2"})", true, MessageStatus::Sending, "image", {},
                         at(33));
        page.add_message("a2", "抱了抱 TA", true, MessageStatus::Delivered, "action", {}, at(34));
        page.add_message("a3", "牵起了TA的手", true, MessageStatus::Delivered, "action", {}, at(34));
        // One minute before now, so about a day after the rows above, while the times still rise
        // in the order of adding.
        page.add_message("t5", QString("这是一条很长的消息，用来看看气泡在宽度受限时怎样换行。").repeated(3),
                         false, MessageStatus::Delivered, "text", {},
                         QDateTime::currentDateTime().addSecs(-60).toString(Qt::ISODate));
        page.set_connection_text("已连接");
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Done after exposure, so it acts on rows already on screen; save() then runs the event
        // loop before it grabs the result.
        page.timeline()->toggle_event_group(1);
        save(page, "chat_page_conversation.png");
    }

    // Delivery states changed on shown rows: each must look as if it had been built that way.
    // Event lines at the narrowest page: each on one line, today's with the time only.
    void narrow_event_lines() {
        ChatPage page;
        // Read once, so the time written in a row's text and the time passed for that row cannot
        // fall in different minutes.
        const QDateTime now = QDateTime::currentDateTime();
        page.add_message("p1", QStringLiteral("布布上线了  ") + now.toString("HH:mm"), false,
                         MessageStatus::Delivered, "presence", {}, iso_from_datetime(now));
        page.add_message("s1", "布布将状态改为「想你啦」", false, MessageStatus::Delivered, "status", {},
                         iso_from_datetime(now));
        // Forty days back, the text carries month and day as well as the time, which makes it
        // longer than the line for today and the harder one to fit.
        page.add_message("p2", QStringLiteral("一二下线了  ") + now.addDays(-40).toString("MM月dd日 HH:mm"),
                         true, MessageStatus::Delivered, "presence", {}, iso_from_datetime(now.addDays(-40)));
        // The width is asked for after the rows are added, so whatever they contribute to the
        // minimum is already counted.
        page.resize(page.minimumSizeHint().width(), 420);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.timeline()->toggle_event_group(0);
        save(page, "chat_page_narrow_events.png");
    }

    // Covers three changes: "d" goes from sending to delivered, "f" from delivered to failed, and
    // "s" from failed back to sending as in a retry. Row "p" stays untouched for comparison. The
    // updates must come after the exposure wait; made earlier, they would change rows that had
    // never been shown.
    void status_changes() {
        ChatPage page;
        page.resize(560, 700);
        page.add_message("d", "这条会送达", true, MessageStatus::Sending, "text");
        page.add_message("f", "这条会失败", true, MessageStatus::Delivered, "text");
        page.add_message("s", "这条失败后又在重试", true, MessageStatus::Failed, "text");
        page.add_message("p", "好的～", false, MessageStatus::Delivered, "text");
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.update_message_status("d", MessageStatus::Delivered);
        page.update_message_status("f", MessageStatus::Failed);
        page.update_message_status("s", MessageStatus::Sending);
        QTest::qWait(50);
        save(page, "chat_page_status_changes.png");
    }

    // Puts several states into one picture: a chosen reference, a running and a failed transfer,
    // typed text and a reconnecting notice. The reference uses the id of the file row added just
    // before it.
    void composer_states() {
        ChatPage page;
        page.resize(760, 640);
        page.add_message("f1", R"({"file_id": "f1", "file_name": "合照.zip", "size": 10485760})", false,
                         MessageStatus::Delivered, "file", {}, utc_now_iso());
        page.add_message("a1", "和你贴了贴", false, MessageStatus::Delivered, "action", {}, utc_now_iso());
        page.add_message("a2", "戳了戳你", false, MessageStatus::Delivered, "action", {}, utc_now_iso());
        page.select_reference("f1");
        InlineTransferRow *uploading = page.add_inline_transfer();
        // No later call moves this transfer on, so it is still at 62 when the picture is taken,
        // next to one that failed without any progress.
        uploading->set_progress(62, "正在上传…");
        InlineTransferRow *failed = page.add_inline_transfer();
        failed->set_failed("上传失败，请重试");
        page.composer()->input()->setPlainText("这个压缩包我下载好了");
        page.set_connection_text("正在重连…");
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        save(page, "chat_page_composer.png");
    }

    // Hands the image straight to the pending picture bar, so the result does not depend on the
    // system clipboard.
    void pasted_picture_waiting() {
        ChatPage page;
        page.resize(760, 640);
        page.add_message("t1", "下班了吗", false, MessageStatus::Delivered, "text", {}, utc_now_iso());
        QImage pasted(320, 200, QImage::Format_RGB32);
        // A QImage made from a size and format starts with undefined pixels, so without the fill
        // the preview could differ from run to run.
        pasted.fill(QColor(0x9C, 0xC8, 0xE8));
        page.composer()->pending_picture_bar()->show_picture(pasted);
        page.composer()->input()->setPlainText("刚拍的");
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        save(page, "chat_page_pasted_picture.png");
    }

    // The only scene with no rows, and with sending switched off before the page is first shown.
    void empty_page() {
        ChatPage page;
        page.resize(760, 520);
        page.set_sending_enabled(false);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        save(page, "chat_page_empty.png");
    }
};

// Supplies main() with the application object that widgets need. The class with Q_OBJECT is
// defined in this source file and not in a header, so the generated moc code has to be included
// below it, where the full definition is visible.
QTEST_MAIN(TestChatPageRender)
#include "tst_chat_page_render.moc"
