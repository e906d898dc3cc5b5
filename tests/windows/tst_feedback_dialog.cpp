// The feedback dialog as the user meets it, sending to the real local server: what send allows,
// what a screenshot becomes, the lock while a send runs, and what a failure shows. The server runs
// on this test's thread, so a request cannot be answered before the test returns to the event
// loop: what the dialog shows between the click and the answer is looked at deterministically.

#include "feedback_fixtures.h"

#include "windows/feedback_form.h"

#include <QBuffer>
#include <QImageReader>
#include <QKeyEvent>
#include <QLayout>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace lintor;
using namespace feedback_fixtures;

namespace {

// An upper bound: the wait ends as soon as the signal arrives, so just a failing run spends the
// full minute.
constexpr int PREPARE_WAIT_MS = 60000; // a 1600 px JPEG thrice under a sanitizer

// Takes a string, not a QChar, because an emoji fills two UTF-16 units: 2000 of them make a
// QString of length 4000.
QString repeated(const QString &piece, int times) {
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

} // namespace

// Every run, down to a single table row, gets a fresh server and client from init() and gives them
// back in cleanup(). Each test keeps its dialog on the stack, so the dialog is gone before the
// client it refers to is destroyed.
class TestFeedbackDialog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void send_follows_the_form_data();
    void send_follows_the_form();
    void refuses_bad_input_data();
    void refuses_bad_input();
    void sends_text_only_data();
    void sends_text_only();
    void sends_a_screenshot_enlarged_to_fit();
    void a_refused_screenshot_keeps_the_one_attached();
    void sending_locks_the_dialog();
    void a_failed_send_can_be_retried();

private:
    // The wait counts signals that arrive while it runs, so it relies on the dialog settling a
    // screenshot from the event loop, not inside attach_screenshot. The signal comes for a refused
    // picture too, so callers check the outcome themselves. A timeout marks the test as failed but
    // returns just from this helper.
    void attach(FeedbackDialog &dialog, const QString &path) {
        QSignalSpy settled(&dialog, &FeedbackDialog::screenshot_settled);
        dialog.attach_screenshot(path);
        QVERIFY(settled.wait(PREPARE_WAIT_MS));
    }
    // The spy may be created after the click, because no answer can come in before this wait runs
    // the event loop. The signal reports a failed send as well as a successful one.
    void wait_for_send(FeedbackDialog &dialog) {
        QSignalSpy settled(&dialog, &FeedbackDialog::send_settled);
        QVERIFY(settled.wait(30000));
    }

    QTemporaryDir m_data;
    // Lives as long as the test object, so pictures stay between tests; m_data is emptied after
    // each run instead.
    QTemporaryDir m_files;
    server::Server m_server;
    // Declared after the server, so it is also destroyed before it.
    std::unique_ptr<ApiClient> m_api;
};

// A failure here makes Qt Test skip the test function, so the tests can count on a running server.
void TestFeedbackDialog::init() {
    server::Server::Options options;
    options.data_dir = m_data.path();
    QString error;
    QVERIFY2(m_server.start(options, &error), qPrintable(error));
    // Created once the server runs, since its address is asked from the started server.
    m_api = std::make_unique<ApiClient>(m_server.api_url());
}

// The client goes before the server it talks to, and the server stops before its files are
// deleted.
void TestFeedbackDialog::cleanup() {
    m_api.reset();
    m_server.stop();
    // Stored feedback must not reach the next run, where tests expect exactly one entry. The
    // directory is made anew because the next init() hands the same path to the server.
    QDir(m_data.path()).removeRecursively();
    QDir().mkpath(m_data.path());
}

// Kind is the index in the selection box, and 3 is the website recommendation. The counter
// measures the text that would be sent, not what is typed in the field: ends are trimmed, and a
// website adds a heading line and the address. Sending needs at least 2 and at most 2000
// characters.
void TestFeedbackDialog::send_follows_the_form_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("website");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("one character") << 0 << ""
                                   << "好"
                                   << "1 / 2000" << false;
    QTest::newRow("two characters") << 0 << ""
                                    << "好用"
                                    << "2 / 2000" << true;
    QTest::newRow("white space counts nothing") << 1 << ""
                                                << "  \n\t  "
                                                << "0 / 2000" << false;
    QTest::newRow("trimmed ends") << 2 << ""
                                  << "  好用 \n"
                                  << "2 / 2000" << true;
    QTest::newRow("2000 characters") << 0 << "" << repeated("字", 2000) << "2000 / 2000" << true;
    // Text beyond the limit is neither cut nor blocked while typing: the counter goes past 2000
    // and send is disabled.
    QTest::newRow("2001 characters") << 0 << "" << repeated("字", 2001) << "2001 / 2000" << false;
    // Code points, not UTF-16 units: an emoji is one character.
    QTest::newRow("2000 emoji") << 0 << "" << repeated("😀", 2000) << "2000 / 2000" << true;
    // The heading 【素材网站推荐】 and its line break make 9 characters, the address 31, together 40. With
    // a valid address the text may stay empty.
    QTest::newRow("website alone") << 3 << "https://art.example.org/gallery"
                                   << ""
                                   << "40 / 2000" << true;
    // The website field holds an invalid address, yet kind 0 neither counts nor checks it.
    QTest::newRow("website ignored for a problem") << 0 << "ftp://x"
                                                   << "好用"
                                                   << "2 / 2000" << true;
    // The counter works for a refused address as well: 9 + 34 for the address, 1 for a line break
    // and 2 for the text make 46.
    QTest::newRow("website with a blank") << 3 << "https://art.example.org/my gallery"
                                          << "喜欢"
                                          << "46 / 2000" << false;
    QTest::newRow("website with a user") << 3 << "https://me@art.example.org/"
                                         << ""
                                         << "36 / 2000" << false;
    QTest::newRow("website with a password") << 3 << "https://me:pw@art.example.org/"
                                             << ""
                                             << "39 / 2000" << false;
    QTest::newRow("website over ftp") << 3 << "ftp://art.example.org/"
                                      << ""
                                      << "31 / 2000" << false;
    QTest::newRow("website without a host") << 3 << "https:///gallery"
                                            << ""
                                            << "25 / 2000" << false;
    QTest::newRow("website not a URL") << 3 << "art gallery"
                                       << ""
                                       << "20 / 2000" << false;
    // The heading still counts when the address is missing: 9 + 0 + 1 + 5 = 15. The text alone
    // would be long enough, so it is the empty address that disables send.
    QTest::newRow("website empty") << 3 << ""
                                   << "喜欢这些画"
                                   << "15 / 2000" << false;
}

void TestFeedbackDialog::send_follows_the_form() {
    QFETCH(int, kind);
    QFETCH(QString, website);
    QFETCH(QString, text);
    QFETCH(QString, counter);
    QFETCH(bool, enabled);
    FeedbackDialog dialog(*m_api);
    // Shown first, because a child of a hidden window never reports isVisible() and the checks
    // below would fail.
    dialog.show();
    DialogParts parts(dialog);
    QVERIFY(!parts.send->isEnabled());
    QCOMPARE(parts.counter->text(), QStringLiteral("0 / 2000"));
    QVERIFY(!parts.website->isVisible());
    parts.kind->setCurrentIndex(kind);
    QCOMPARE(parts.website->isVisible(), kind == 3);
    QCOMPARE(parts.website_note->isVisible(), kind == 3);
    // Every field keeps its room, the website's included: none is drawn over another.
    QCoreApplication::processEvents();
    // The layout has been redone by the events just processed; before that the geometry could
    // still be that of the dialog without the website field.
    QVERIFY(parts.text->height() >= 140);
    QVERIFY(parts.counter->geometry().top() > parts.text->geometry().bottom());
    QVERIFY(parts.contact->geometry().top() > parts.counter->geometry().bottom());
    QVERIFY(parts.send->geometry().bottom() < dialog.height());
    // Filled in for kinds that hide the field too, to show that what it holds has no effect on
    // them.
    parts.website->setText(website);
    parts.text->setPlainText(text);
    QCOMPARE(parts.counter->text(), counter);
    QCOMPARE(parts.send->isEnabled(), enabled);
    // Pressing a disabled send sends nothing.
    QTest::mouseClick(parts.send, Qt::LeftButton);
    // Looked at straight after the click: the server cannot have answered yet, so a started send
    // is still running.
    QCOMPARE(dialog.running_send() != nullptr, enabled);
    // Lets a started request finish before the dialog and the client are destroyed.
    if (enabled)
        wait_for_send(dialog);
}

// Send depends on the text alone: a refused screenshot shows a message but leaves send enabled,
// while a bad text disables it without any message in the status line.
void TestFeedbackDialog::refuses_bad_input_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("screenshot"); // what is chosen in the file dialog
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("enabled");
    const QString large = QStringLiteral("截图太大啦，请选择 10 MB 以内的图片。");
    const QString broken = QStringLiteral("这张图片没能打开，请换一张。");
    QTest::newRow("empty text") << ""
                                << ""
                                << "" << false;
    QTest::newRow("text beyond the limit") << repeated("长", 2001) << ""
                                           << "" << false;
    // Behind its first bytes this file is no picture either, so the message about the size shows
    // that the size is checked before decoding.
    QTest::newRow("12 MB screenshot") << "截图在这"
                                      << "12mb.png" << large << true;
    QTest::newRow("not a picture") << "截图在这"
                                   << "broken.png" << broken << true;
    QTest::newRow("a truncated PNG") << "截图在这"
                                     << "truncated.png" << broken << true;
    // The content decides, not the name: a GIF is refused although its name ends in .png.
    QTest::newRow("a GIF named .png") << "截图在这"
                                      << "animated.png" << broken << true;
    // The test never writes this file, as if it had vanished after being chosen.
    QTest::newRow("a missing file") << "截图在这"
                                    << "gone.png" << broken << true;
}

void TestFeedbackDialog::refuses_bad_input() {
    QFETCH(QString, text);
    QFETCH(QString, screenshot);
    QFETCH(QString, status);
    QFETCH(bool, enabled);
    const QDir dir(m_files.path());
    {
        // The block closes the files at its end, which writes out what is still buffered. The
        // dialog would otherwise read them incomplete.
        QFile big(dir.filePath("12mb.png"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write(QByteArray("\x89PNG\r\n\x1a\n", 8));
        // Extends the file to 12582912 bytes, beyond the limit of 10 MB, without building that
        // much data in memory.
        big.resize(12 * 1024 * 1024);
        QFile junk(dir.filePath("broken.png"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("this is no picture at all");
        QFile whole(write_screenshot(dir.filePath("whole.png"), QSize(400, 300)));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        QFile truncated(dir.filePath("truncated.png"));
        QVERIFY(truncated.open(QIODevice::WriteOnly));
        // The first third keeps the beginning of a valid PNG and lacks the end, so looking at the
        // start of the file is not enough to refuse it.
        truncated.write(whole.read(whole.size() / 3));
        // Qt writes no GIF: a 1 x 1 one, byte by byte.
        QFile gif(dir.filePath("animated.png"));
        QVERIFY(gif.open(QIODevice::WriteOnly));
        gif.write(QByteArray::fromHex(
            "47494638396101000100800000ff000000000021f90400000000002c00000000010001000002024401003b"));
    }

    FeedbackDialog dialog(*m_api);
    dialog.show();
    DialogParts parts(dialog);
    parts.text->setPlainText(text);
    if (!screenshot.isEmpty())
        attach(dialog, dir.filePath(screenshot));
    QCOMPARE(parts.status->text(), status);
    QCOMPARE(parts.send->isEnabled(), enabled);
    // The button offers to add a picture again, so the refused one does not count as attached.
    QCOMPARE(parts.add_screenshot->text(), QStringLiteral("添加截图"));
    QVERIFY(parts.add_screenshot->isEnabled());
    QVERIFY(!parts.remove_screenshot->isVisible());
    if (enabled) {
        // What is sent then carries no screenshot.
        QTest::mouseClick(parts.send, Qt::LeftButton);
        wait_for_send(dialog);
        // Exactly one entry arrives: the refusal neither stops the text from being sent nor leaves
        // part of the picture behind.
        QCOMPARE(m_server.feedback().size(), 1);
        QVERIFY(m_server.feedback()[0].screenshot.isEmpty());
    }
}

// The server gets a code, not the index: 0 is problem, 1 suggestion, 2 other. Kind 3 has no code
// of its own and travels as a suggestion whose first line is the heading.
void TestFeedbackDialog::sends_text_only_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("website");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kind_code");
    QTest::addColumn<QString>("content");
    QTest::newRow("problem") << 0 << ""
                             << "  截图后桌宠不见了\n"
                             << "problem"
                             << "截图后桌宠不见了";
    QTest::newRow("suggestion") << 1 << ""
                                << "想要更多贴贴动作"
                                << "suggestion"
                                << "想要更多贴贴动作";
    QTest::newRow("other") << 2 << ""
                           << "谢谢"
                           << "other"
                           << "谢谢";
    // The address is trimmed like the text, and a blank text adds no empty line after it.
    QTest::newRow("website without text") << 3 << " https://art.example.org/ "
                                          << "  "
                                          << "suggestion"
                                          << "【素材网站推荐】\nhttps://art.example.org/";
    QTest::newRow("website with text") << 3 << "https://art.example.org/"
                                       << "画风很可爱"
                                       << "suggestion"
                                       << "【素材网站推荐】\nhttps://art.example.org/\n画风很可爱";
}

void TestFeedbackDialog::sends_text_only() {
    QFETCH(int, kind);
    QFETCH(QString, website);
    QFETCH(QString, text);
    QFETCH(QString, kind_code);
    QFETCH(QString, content);
    FeedbackDialog dialog(*m_api);
    dialog.show();
    DialogParts parts(dialog);
    parts.kind->setCurrentIndex(kind);
    parts.website->setText(website);
    parts.text->setPlainText(text);
    parts.contact->setText(QStringLiteral("  wechat: kezu  "));
    QVERIFY(parts.send->isEnabled());
    QTest::mouseClick(parts.send, Qt::LeftButton);
    // Read before the event loop runs again, so this is the message of a send under way.
    QCOMPARE(parts.status->text(), QStringLiteral("正在送给Kezu…"));
    wait_for_send(dialog);

    QCOMPARE(parts.status->text(), QStringLiteral("收到啦，谢谢你帮Kezu变得更好。"));
    // After success send is hidden and the fields are locked, so the same feedback cannot go
    // twice, while the dialog stays open to show the thanks.
    QVERIFY(!parts.send->isVisible());
    // The type is spelled out because the fields are pointers to different widget classes, from
    // which a braced list cannot deduce a common one.
    for (QWidget *field : std::initializer_list<QWidget *>{parts.kind, parts.website, parts.text,
                                                           parts.contact, parts.add_screenshot})
        QVERIFY(!field->isEnabled());
    QVERIFY(dialog.isVisible());

    const QList<server::FeedbackStore::Entry> kept = m_server.feedback();
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept[0].kind, kind_code);
    QCOMPARE(kept[0].content, content);
    QCOMPARE(kept[0].contact, QStringLiteral("wechat: kezu"));
    // A literal that must change together with the version the client reports; the test of the
    // failed send holds it too.
    QCOMPARE(kept[0].client_version, QStringLiteral("0.9.7"));
    // Compared with the form's own function, so the test passes on whatever system it runs.
    QCOMPARE(kept[0].platform, FeedbackForm::platform());
    QVERIFY(kept[0].screenshot.isEmpty());
}

// A small picture is scaled up, not sent as it is: 200 x 100 becomes 1600 x 800, the longer side
// reaching 1600 and the proportions kept.
void TestFeedbackDialog::sends_a_screenshot_enlarged_to_fit() {
    FeedbackDialog dialog(*m_api);
    dialog.show();
    DialogParts parts(dialog);
    parts.text->setPlainText(QStringLiteral("按钮错位了，见截图"));
    attach(dialog, write_screenshot(QDir(m_files.path()).filePath("small.png"), QSize(200, 100)));
    QCOMPARE(parts.add_screenshot->text(), QStringLiteral("已添加截图"));
    QVERIFY(parts.remove_screenshot->isVisible());
    QCOMPARE(parts.status->text(), QString());

    // Removing and adding again: the same picture goes.
    QTest::mouseClick(parts.remove_screenshot, Qt::LeftButton);
    QCOMPARE(parts.add_screenshot->text(), QStringLiteral("添加截图"));
    QVERIFY(!parts.remove_screenshot->isVisible());
    // Adds the file written above once more, so removing a picture from the dialog must leave the
    // file in place.
    attach(dialog, QDir(m_files.path()).filePath("small.png"));

    QTest::mouseClick(parts.send, Qt::LeftButton);
    wait_for_send(dialog);
    const QList<server::FeedbackStore::Entry> kept = m_server.feedback();
    QCOMPARE(kept.size(), 1);
    // A copy that can be changed, as QBuffer takes a pointer to a non-const array. It has to
    // outlive the buffer and the reader.
    QByteArray jpeg = kept[0].screenshot;
    QVERIFY(jpeg.size() <= 512000);
    QBuffer buffer(&jpeg);
    QImageReader reader(&buffer);
    // No format is given to the reader, so it is recognised from the bytes: the PNG chosen was
    // sent as a JPEG.
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    QCOMPARE(reader.size(), QSize(1600, 800));
}

// A failed replacement must not cost the user the picture already attached.
void TestFeedbackDialog::a_refused_screenshot_keeps_the_one_attached() {
    FeedbackDialog dialog(*m_api);
    dialog.show();
    DialogParts parts(dialog);
    parts.text->setPlainText(QStringLiteral("两张截图"));
    attach(dialog, write_screenshot(QDir(m_files.path()).filePath("first.png"), QSize(800, 600)));
    QCOMPARE(parts.add_screenshot->text(), QStringLiteral("已添加截图"));
    // Noise hardly compresses, so its JPEG stays too large. The message differs from the one for a
    // file above 10 MB: here the content of the picture is the trouble.
    attach(dialog, write_noise(QDir(m_files.path()).filePath("noise.png"), QSize(1600, 1600)));
    QCOMPARE(parts.status->text(), QStringLiteral("截图内容较大，请裁剪后再添加。"));
    QCOMPARE(parts.add_screenshot->text(), QStringLiteral("已添加截图"));
    QVERIFY(parts.remove_screenshot->isVisible());

    QTest::mouseClick(parts.send, Qt::LeftButton);
    wait_for_send(dialog);
    QCOMPARE(m_server.feedback().size(), 1);
    QByteArray jpeg = m_server.feedback()[0].screenshot;
    QBuffer buffer(&jpeg);
    // The size tells which picture was sent: 800 x 600 is scaled to 1600 x 1200, while the noise
    // would be square.
    QCOMPARE(QImageReader(&buffer).size(), QSize(1600, 1200));
}

// Between the click and wait_for_send nothing may run the event loop, or the server could answer
// and the lock would be gone before it is checked.
void TestFeedbackDialog::sending_locks_the_dialog() {
    FeedbackDialog dialog(*m_api);
    dialog.show();
    DialogParts parts(dialog);
    parts.text->setPlainText(QStringLiteral("只送一次"));
    attach(dialog, write_screenshot(QDir(m_files.path()).filePath("lock.png"), QSize(300, 200)));
    QTest::mouseClick(parts.send, Qt::LeftButton);

    // Until the server answers: nothing changes what is sent, and nothing closes the dialog.
    QVERIFY(dialog.running_send());
    QVERIFY(!parts.send->isEnabled());
    QVERIFY(!parts.add_screenshot->isEnabled());
    QVERIFY(!parts.remove_screenshot->isEnabled());
    QTest::mouseClick(parts.send, Qt::LeftButton);
    // Called directly, not through attach(), whose wait would run the event loop and let the send
    // finish.
    dialog.attach_screenshot(QDir(m_files.path()).filePath("lock.png"));
    QVERIFY(!dialog.close());
    QVERIFY(dialog.isVisible());
    QCOMPARE(parts.status->text(), QStringLiteral("正在送出，请稍等一下。"));
    // Cleared so that the message found after Escape must come from Escape and not from the
    // refused close() above.
    parts.status->clear();
    // Escape needs its own check, as a QDialog handles it through reject() and not through
    // close().
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    QCOMPARE(parts.status->text(), QStringLiteral("正在送出，请稍等一下。"));
    // Typing meanwhile does not unlock send.
    parts.text->setPlainText(QStringLiteral("改一下"));
    // Changing the text makes the dialog judge the form again, and the new text is valid; the
    // running send must still keep the button disabled.
    QVERIFY(!parts.send->isEnabled());

    wait_for_send(dialog);
    QCOMPARE(parts.status->text(), QStringLiteral("收到啦，谢谢你帮Kezu变得更好。"));
    QVERIFY(!dialog.running_send());
    // One entry, although send was clicked twice.
    QCOMPARE(m_server.feedback().size(), 1);
    // The text as it was at the click: what was typed during the send does not reach the server.
    QCOMPARE(m_server.feedback()[0].content, QStringLiteral("只送一次"));
    QVERIFY(!m_server.feedback()[0].screenshot.isEmpty());
    // Once sent it closes like any window.
    QVERIFY(dialog.close());
}

// Uses a server and a client of its own, since the real server would answer. After the failure the
// dialog must be usable again with the text still in it.
void TestFeedbackDialog::a_failed_send_can_be_retried() {
    // A peer that reads the request and hangs up without an answer.
    QTcpServer silent;
    // Without a port given, the system picks a free one, which is then read back for the client's
    // address.
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QByteArray received;
    connect(&silent, &QTcpServer::newConnection, this, [&] {
        QTcpSocket *socket = silent.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [&received, socket] {
            // Collected over several calls, as a request may arrive in pieces. The empty line that
            // ends the HTTP headers is the sign to hang up, so the headers are complete for the
            // checks below.
            received += socket->readAll();
            if (received.contains("\r\n\r\n"))
                socket->abort();
        });
    });
    ApiClient unanswered(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
    FeedbackDialog dialog(unanswered);
    dialog.show();
    DialogParts parts(dialog);
    parts.text->setPlainText(QStringLiteral("再试一次"));
    QTest::mouseClick(parts.send, Qt::LeftButton);
    wait_for_send(dialog);

    // Compares the beginning alone: what follows the colon describes the network error and may
    // vary with the system.
    QVERIFY2(parts.status->text().startsWith(QStringLiteral("没能送达，请稍后重试。无法连接服务器：")),
             qPrintable(parts.status->text()));
    QVERIFY(parts.send->isEnabled());
    QVERIFY(parts.add_screenshot->isEnabled());
    QVERIFY(parts.text->isEnabled());
    // Feedback works signed out: no session travels with it.
    QVERIFY(received.startsWith("POST /api/feedback "));
    // Header names ignore case, hence the lower-case copy. The line break in front ties the match
    // to the start of a header line, so the same word within a value does not count.
    QVERIFY(!received.toLower().contains("\r\nauthorization:"));
    QVERIFY(received.contains("X-Client-Version: 0.9.7"));
    QVERIFY(dialog.close());
}

// Widgets need a full GUI application object, so the guiless variant would not do here.
QTEST_MAIN(TestFeedbackDialog)
#include "tst_feedback_dialog.moc"
