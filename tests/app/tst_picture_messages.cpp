// Picture messages with a real controller signed in against the in-process server: what the pet
// and the chat page show of received pictures, opening a thumbnail, and logout with a transfer
// open. The server keeps no attachments, so every transfer that reaches it fails; the pictures
// these tests need are put in the account's cache first.
#include "app/application_controller.h"
#include "app/attachment_transfers.h"
#include "app/desktop.h"
#include "app/picture_messages.h"
#include "app/session.h"
#include "controller_probe.h"
#include "loopback_http_server.h"
#include "pet/image_preview.h"
#include "pet/pet_bubble.h"
#include "pet/pet_window.h"
#include "pet_probe.h"
#include "server/server.h"
#include "widgets/image_viewer.h"
#include "windows/chat_page.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <semaphore>

using namespace lintor;

namespace {

// Drives picture messages through one controller that is signed in once and shared by the test
// slots. A test's picture is a WebP file written into the account's cache under the id that the
// message's JSON names; the same JSON then goes to the chat page and to the picture code, and the
// test reads back the page's record, the pet and the open transfers. The slots run in the order
// they are declared, so one that replaces the session has to put it back, and the slot that ends
// it comes last.
QString image_content(const QString &id) {
    return dump_json_qstring(Json{{"image_id", ustr(id)}, {"attachment_id", ustr(id)}});
}

} // namespace

class TestPictureMessages : public QObject {
    Q_OBJECT

    QTemporaryDir m_server_dir;
    // Members are destroyed in reverse order, so both folders outlive the server and the
    // controller that work in them.
    QTemporaryDir m_client_dir;
    server::Server m_server;
    // Created in initTestCase and not with the fixture, because the server's address has to be in
    // the environment first.
    std::unique_ptr<ApplicationController> m_controller;

    // Asked of the controller on each call; neither helper can be used before initTestCase has
    // made it, and the page exists only once sign-in has got far enough.
    PictureMessages *pictures() const { return test::ControllerProbe(m_controller).pictures(); }
    ChatPage *page() const { return test::ControllerProbe(m_controller).chat_page(); }

    // Writes a one-colour picture where the picture code looks for a thumbnail: "pic1" becomes
    // <cache>/pic1.thumb.webp. Needs a signed-in account, since the cache folder is the account's
    // own. Tests tell pictures apart by size, as the colour is the same for all of them.
    QString cached_thumbnail(const QString &id, QSize size) {
        QDir().mkpath(pictures()->image_cache_dir());
        const QString path =
            pictures()->image_cache_dir() + QLatin1Char('/') + id + QStringLiteral(".thumb.webp");
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkYellow);
        image.save(path, "WEBP");
        return path;
    }

private slots:
    void initTestCase() {
        qputenv("LINTOR_INSTANCE_ID", QByteArray("test-pictures"));
        server::Server::Options options;
        options.data_dir = m_server_dir.path();
        QString error;
        QVERIFY2(m_server.start(options, &error), qPrintable(error));
        const auto pair = m_server.seed_demo();
        // The server has to be started by now, because its address is handed to the client through
        // the environment.
        qputenv("LINTOR_DATA_DIR", m_client_dir.path().toUtf8());
        qputenv("LINTOR_API_URL", m_server.api_url().toUtf8());
        m_controller = std::make_unique<ApplicationController>(qApp, ApplicationController::Options{});
        // Replaces the desktop's link opener with one that does nothing, so no test run starts a
        // real browser.
        test::ControllerProbe(m_controller).desktop()->open_url = [](const QString &) {
        };
        m_controller->handle_activation(pair[0].activation_link);
        // Sign-in finishes through the event loop, which this wait keeps running; the chat page
        // appearing is the sign that later slots can use page() and the account's cache.
        QTRY_VERIFY_WITH_TIMEOUT(test::ControllerProbe(m_controller).chat_page(), 15000);
    }

    // Ends the controller while the server is still up; the server itself goes later, with the
    // fixture.
    void cleanupTestCase() { m_controller.reset(); }

    // The cache is the account's own folder, never the guest's.
    void the_cache_belongs_to_the_account() {
        // The trailing slash demands a subfolder of image_cache. A guest's folder there would pass
        // this check too, hence the second one.
        QVERIFY(
            pictures()->image_cache_dir().startsWith(m_client_dir.path() + QStringLiteral("/image_cache/")));
        QVERIFY(!pictures()->image_cache_dir().endsWith(QStringLiteral("/guest")));
    }

    // The sizes are each other's transpose, 300x200 and 200x300, so the size the pet reports says
    // which picture it shows.
    void only_the_newest_of_two_pictures_is_previewed() {
        const QString first = cached_thumbnail(QStringLiteral("pic1"), QSize(300, 200));
        const QString second = cached_thumbnail(QStringLiteral("pic2"), QSize(200, 300));
        // Both messages are put on the page first, so that receive_image finds a record to give
        // the path to.
        page()->add_message(QStringLiteral("m1"), image_content(QStringLiteral("pic1")), false);
        page()->add_message(QStringLiteral("m2"), image_content(QStringLiteral("pic2")), false);
        pictures()->receive_image(QStringLiteral("m1"), image_content(QStringLiteral("pic1")), true);
        pictures()->receive_image(QStringLiteral("m2"), image_content(QStringLiteral("pic2")), true);
        QTRY_VERIFY(test::PetProbe(test::ControllerProbe(m_controller).pet()).picture_shown());
        QCOMPARE(test::PetProbe(test::ControllerProbe(m_controller).pet()).picture_size(), QSize(200, 300));
        // Being passed over for the preview costs the older picture nothing on the page: its
        // record still gets its own path.
        QCOMPARE(page()->message_record(QStringLiteral("m1"))->image_path, first);
        QCOMPARE(page()->message_record(QStringLiteral("m2"))->image_path, second);
        QCOMPARE(pictures()->latest_preview_image_message_id(), QStringLiteral("m2"));
        // This lookup goes by the message's content, not by its message id, and works for the
        // picture that was not previewed.
        QCOMPARE(pictures()->cached_image_path(image_content(QStringLiteral("pic1"))), first);
    }

    // Each row is a complete message content. The climbing id would leave the cache folder if it
    // were joined into a path as it stands, and the slash in "a/b" would add a path segment. The
    // row with a download_path has no attachment_id and so takes the older form of message.
    void hostile_image_contents_show_nothing_and_crash_nothing_data() {
        QTest::addColumn<QString>("content");
        QTest::newRow("not JSON") << "[图片]";
        QTest::newRow("an id that climbs")
            << dump_json_qstring(Json{{"image_id", "../../x"}, {"attachment_id", "a"}});
        QTest::newRow("an id of the wrong type") << dump_json_qstring(Json{{"image_id", 5}});
        QTest::newRow("an older image with a bad path")
            << dump_json_qstring(Json{{"image_id", "ok1"}, {"download_path", "/api/files/../../x"}});
        QTest::newRow("a bad attachment id")
            << dump_json_qstring(Json{{"image_id", "ok2"}, {"attachment_id", "a/b"}});
    }
    // Takes each content through receiving and through opening by click, and expects the same from
    // both: no path on the record, no cached file, no transfer.
    void hostile_image_contents_show_nothing_and_crash_nothing() {
        QFETCH(QString, content);
        page()->add_message(QStringLiteral("h1"), content, false);
        pictures()->receive_image(QStringLiteral("h1"), content, true);
        pictures()->open_attachment_image(content);
        QCOMPARE(page()->message_record(QStringLiteral("h1"))->image_path, QString());
        QCOMPARE(pictures()->cached_image_path(content), QString());
        // Gives work queued by the calls above time to run; without it, a transfer started a
        // little later would escape the check.
        QTest::qWait(50);
        QVERIFY(test::ControllerProbe(m_controller).transfers()->transfers().isEmpty());
    }

    // A transfer's result that arrives after the session it began in has ended is dropped, and the
    // end of a session is no cancel by the user.
    void a_result_after_the_session_ended_is_dropped() {
        // Starts at zero, so the transfer's work blocks until the test releases it. That fixes the
        // order: the session changes first, the result comes second. The work holds its own share
        // of the semaphore, which therefore lives as long as either side needs it.
        auto release = std::make_shared<std::binary_semaphore>(0);
        int completions = 0;
        int cancels = 0;
        // Copies, taken before begin() replaces the session, so that the first one can be restored
        // at the end.
        const std::optional<QString> token = test::ControllerProbe(m_controller).session()->token();
        const std::optional<Account> account = test::ControllerProbe(m_controller).session()->account();
        TransferDialog *dialog =
            test::ControllerProbe(m_controller)
                .transfers()
                ->start_attachment_transfer(
                    QStringLiteral("发送文件"),
                    [release](const TransferProgress &, const CancelToken &) {
                        release->acquire();
                        return TransferResult{};
                    },
                    [&](const TransferResult &) { ++completions; }, false, [&] { ++cancels; });
        // Watching starts before the work is released, so the signal cannot be missed.
        QSignalSpy settled(dialog, &TransferDialog::settled);
        // Another session takes over (as after a logout and a new sign-in).
        test::ControllerProbe(m_controller).session()->begin(QStringLiteral("another-session"), *account);
        release->release();
        QVERIFY(settled.wait(5000));
        QCOMPARE(completions, 0);
        QCOMPARE(cancels, 0);
        QTRY_VERIFY(test::ControllerProbe(m_controller).transfers()->transfers().isEmpty());
        // Back to the first session for the tests after this one.
        test::ControllerProbe(m_controller).session()->begin(*token, *account);
    }

    // A thumbnail opens at once; the sharp picture is asked for behind it (and fails here), and
    // logging out rejects the transfer that is still open.
    // A picture dragged from the web is fetched off the GUI thread and its failure reaches the
    // pet with the reason, the event loop running meanwhile.
    void a_web_page_dragged_in_is_refused_on_the_pet_data() {
        // Each row breaks one condition only: a good status with a type that is no image, then an
        // image type with a bad status. The notice therefore shows which of the two was refused.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QString>("notice");
        QTest::newRow("text page") << 200 << QByteArray("text/html")
                                   << QStringLiteral("远程图片读取失败：拖入的链接不是图片");
        QTest::newRow("missing") << 404 << QByteArray("image/png")
                                 << QStringLiteral("远程图片读取失败：服务器拒绝了请求");
    }

    void a_web_page_dragged_in_is_refused_on_the_pet() {
        QFETCH(int, status);
        QFETCH(QByteArray, type);
        QFETCH(QString, notice);
        // A proxy from the developer's environment could take the request away from the loopback
        // server.
        for (const char *name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
            qunsetenv(name);
        test::LoopbackHttpServer web([&](const test::LoopbackRequest &) {
            test::LoopbackReply reply;
            reply.status = status;
            reply.headers = {{"Content-Type", type}};
            reply.body = "<html></html>";
            return reply;
        });
        // The address ends in .png although the reply is HTML, so the name alone must not make it
        // count as a picture.
        pictures()->send_remote_image(web.url() + QStringLiteral("/picture.png"));
        QTRY_COMPARE_WITH_TIMEOUT(test::PetProbe(test::ControllerProbe(m_controller).pet()).notice(), notice,
                                  15000);
        // A refused reply is final: the picture is asked for once and not tried again.
        QCOMPARE(web.requests().size(), 1);
    }

    void opening_a_thumbnail_then_logging_out() {
        // An id no earlier slot has used, so nothing cached or previewed before can answer for it.
        const QString thumb = cached_thumbnail(QStringLiteral("pic3"), QSize(240, 160));
        pictures()->open_local_image(thumb);
        ImageViewer *viewer = test::ControllerProbe(m_controller).desktop()->image_viewer();
        QTRY_VERIFY(viewer->isVisible());
        QCOMPARE(viewer->current_path(), thumb);
        // The id comes from the file name alone: pic3.thumb.webp gives "pic3".
        QCOMPARE(pictures()->active_attachment_preview_id(), QStringLiteral("pic3"));
        QCOMPARE(test::ControllerProbe(m_controller).transfers()->transfers().size(), 1);
        TransferDialog *dialog = test::ControllerProbe(m_controller).transfers()->transfers().first();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("加载清晰图片"));
        // The server has no such attachment, so the transfer stops by failing. Its dialog stays
        // open and offers a retry, while the viewer keeps the thumbnail.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->running(), 15000);
        QVERIFY(!dialog->retry_button()->isHidden());
        QCOMPARE(viewer->current_path(), thumb);

        // Nothing signs in again after this, which is why this slot has to stay last.
        test::ControllerProbe(m_controller).session()->end();
        test::ControllerProbe(m_controller).transfers()->reject_all();
        QTRY_VERIFY(test::ControllerProbe(m_controller).transfers()->transfers().isEmpty());
    }
};

QTEST_MAIN(TestPictureMessages)
#include "tst_picture_messages.moc"
