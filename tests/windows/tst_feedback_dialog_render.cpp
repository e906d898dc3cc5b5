/*
 * Drives the feedback dialog against a server the test starts itself and saves a picture of the
 * window at each stage. Client and server are shared by both tests, while the failed send gets a
 * client of its own. The pictures are compared with nothing: a test fails only when a stage is not
 * reached in time or its picture cannot be written, so judging the look is left to whoever views
 * them.
 */
#include "chat_fixtures.h"
#include "feedback_fixtures.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace lintor;
using namespace feedback_fixtures;

// Renders the feedback dialog in the states the user goes through, with the application's look,
// into LINTOR_RENDER_DIR (or the working folder): empty, a website recommendation with a
// screenshot, sending, sent, a refused screenshot and a failed send.
class TestFeedbackDialogRender : public QObject {
    Q_OBJECT

    QTemporaryDir m_data;
    QTemporaryDir m_files;
    server::Server m_server;
    std::unique_ptr<ApiClient> m_api;

    // Pending events run first, so that queued layout and repaint work is in the picture. A
    // QVERIFY that fails in here marks the test as failed but returns only from save, and the
    // calling test goes on.
    void save(QWidget &widget, const QString &name) {
        QCoreApplication::processEvents();
        const QImage picture = widget.grab().toImage();
        QVERIFY(!picture.isNull());
        const QString dir = qEnvironmentVariable("LINTOR_RENDER_DIR", QDir::currentPath());
        QDir().mkpath(dir);
        const QString path = QDir(dir).filePath(name);
        QVERIFY(picture.save(path));
        qInfo("rendered %s", qPrintable(path));
    }

private slots:
    void initTestCase() {
        chat_fixtures::apply_chat_look();
        server::Server::Options options;
        options.data_dir = m_data.path();
        QVERIFY(m_server.start(options));
        m_api = std::make_unique<ApiClient>(m_server.api_url());
    }

    void cleanupTestCase() {
        // The client goes before the server it talks to is stopped.
        m_api.reset();
        m_server.stop();
    }

    void states() {
        FeedbackDialog dialog(*m_api);
        dialog.show();
        DialogParts parts(dialog);
        save(dialog, QStringLiteral("feedback_empty.png"));

        // The entry is picked by position, so reordering the kinds changes what is pictured.
        parts.kind->setCurrentIndex(3);
        parts.website->setText(QStringLiteral("https://art.example.org/bubu-yier"));
        parts.text->setPlainText(QStringLiteral("这里有很多一二和布布的表情，画风很可爱。"));
        parts.contact->setText(QStringLiteral("kezu@example.org"));
        QSignalSpy prepared(&dialog, &FeedbackDialog::screenshot_settled);
        dialog.attach_screenshot(
            write_screenshot(QDir(m_files.path()).filePath("shot.png"), QSize(640, 400)));
        QVERIFY(prepared.wait(60000));
        save(dialog, QStringLiteral("feedback_website_with_screenshot.png"));

        QSignalSpy sent(&dialog, &FeedbackDialog::send_settled);
        QTest::mouseClick(parts.send, Qt::LeftButton);
        // Closing right after the click must not end the dialog's work: the same object still has
        // to report the send, and grab can draw it while hidden.
        dialog.close();
        save(dialog, QStringLiteral("feedback_sending.png"));
        QVERIFY(sent.wait(30000));
        save(dialog, QStringLiteral("feedback_sent.png"));
    }

    void refusals() {
        FeedbackDialog dialog(*m_api);
        dialog.show();
        DialogParts parts(dialog);
        parts.text->setPlainText(QStringLiteral("好"));
        QFile junk(QDir(m_files.path()).filePath("junk.png"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("no picture");
        junk.close();
        QSignalSpy prepared(&dialog, &FeedbackDialog::screenshot_settled);
        dialog.attach_screenshot(junk.fileName());
        QVERIFY(prepared.wait(60000));
        save(dialog, QStringLiteral("feedback_refused_screenshot.png"));

        // Nothing is expected to listen on this local port, so the send fails without any outside
        // network.
        ApiClient unreachable(QStringLiteral("http://127.0.0.1:9"));
        FeedbackDialog failing(unreachable);
        failing.show();
        DialogParts failing_parts(failing);
        failing_parts.text->setPlainText(QStringLiteral("桌宠点不动了"));
        QSignalSpy settled(&failing, &FeedbackDialog::send_settled);
        QTest::mouseClick(failing_parts.send, Qt::LeftButton);
        QVERIFY(settled.wait(30000));
        save(failing, QStringLiteral("feedback_failed.png"));
    }
};

QTEST_MAIN(TestFeedbackDialogRender)
#include "tst_feedback_dialog_render.moc"
