// What the pet shows after the user sends from either window or drops something on it, with a
// real controller signed in against the in-process server.
#include "app/application_controller.h"
#include "app/attachment_transfers.h"
#include "app/desktop.h"
#include "app/lifecycle.h"
#include "app/message_pump.h"
#include "app/session.h"
#include "controller_probe.h"
#include "pet/pet_window.h"
#include "pet/quick_message_input.h"
#include "pet_probe.h"
#include "server/server.h"
#include "windows/chat_composer.h"
#include "windows/chat_page.h"
#include "windows/message_input.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace lintor;

namespace {

// This server has no object store, so every picture or file sent fails once it is tried.
const QString NOT_YET = QStringLiteral("暂时还不能发送图片和文件，先发句话吧");
const QString CANCELLED = QStringLiteral("已取消发送");

} // namespace

class TestControllerPetPoses : public QObject {
    Q_OBJECT

    QTemporaryDir m_server_dir;
    QTemporaryDir m_client_dir;
    QTemporaryDir m_files;
    server::Server m_server;
    std::unique_ptr<ApplicationController> m_controller;
    QString m_partner_link;

    PetWindow *pet() const { return test::ControllerProbe(m_controller).pet(); }

    // A click on the pet: opens the composer unless the pet is in a pose that ignores clicks.
    void click_pet() {
        const QPoint at = pet()->pos() + QPoint(130, 200);
        test::PetProbe(pet()).click_at(at);
    }

private slots:
    void initTestCase() {
        qputenv("LINTOR_INSTANCE_ID", QByteArray("test-poses"));
        server::Server::Options options;
        options.data_dir = m_server_dir.path();
        QString error;
        QVERIFY2(m_server.start(options, &error), qPrintable(error));
        const auto pair = m_server.seed_demo();
        m_partner_link = pair[1].activation_link;
        qputenv("LINTOR_DATA_DIR", m_client_dir.path().toUtf8());
        qputenv("LINTOR_API_URL", m_server.api_url().toUtf8());
        m_controller = std::make_unique<ApplicationController>(qApp, ApplicationController::Options{});
        test::ControllerProbe(m_controller).desktop()->open_url = [](const QString &) {
        };
        m_controller->handle_activation(pair[0].activation_link);
        QTRY_COMPARE_WITH_TIMEOUT(test::PetProbe(pet()).account_state(), AccountState::bound, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(test::ControllerProbe(m_controller).chat_page(), 15000);
    }

    void cleanupTestCase() { m_controller.reset(); }

    // Each test starts from the pet at rest, showing its base expression.
    void init() {
        test::PetProbe(pet()).close_composer();
        test::PetProbe(pet()).restore_base_state();
    }

    QString expression() const { return test::PetProbe(pet()).expression().text(); }

    void sending_from_the_chat_window_leaves_the_pet_out_of_typing() {
        const QString base = expression();
        ChatComposer *composer = test::ControllerProbe(m_controller).chat_page()->composer();
        composer->input()->setPlainText(QStringLiteral("在吗"));
        QVERIFY(!test::PetProbe(pet()).typing()); // typing in the chat window is not the pet's pose
        composer->submit();
        QVERIFY(composer->input()->toPlainText().isEmpty());
        QVERIFY(!test::PetProbe(pet()).typing());
        QCOMPARE(test::PetProbe(pet()).expression().text(), base);
    }

    void sending_from_the_pet_keeps_the_composer_open_without_typing() {
        const QString base = expression();
        click_pet();
        QuickMessageInput *input = test::PetProbe(pet()).quick_input();
        QVERIFY(!input->isHidden());
        input->setText(QStringLiteral("想你了"));
        QVERIFY(test::PetProbe(pet()).typing());
        QTest::keyClick(input, Qt::Key_Return);
        QVERIFY(!input->isHidden());
        QVERIFY(input->text().isEmpty());
        QVERIFY(!test::PetProbe(pet()).typing());
        QCOMPARE(expression(), base);
    }

    // The partner writes while the user is typing on the pet: the message shows above the open
    // composer, which keeps its text, its place on the screen and the focus; a reply puts the pet
    // back to its size.
    void a_partner_message_shows_above_the_open_composer() {
        QTemporaryDir partner_dir;
        qputenv("LINTOR_DATA_DIR", partner_dir.path().toUtf8());
        auto partner = std::make_unique<ApplicationController>(qApp, ApplicationController::Options{});
        partner->handle_activation(m_partner_link);
        PetWindow *partner_pet = test::ControllerProbe(partner).pet();
        QTRY_COMPARE_WITH_TIMEOUT(test::PetProbe(partner_pet).account_state(), AccountState::bound, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(pet()->partner_online(), std::optional<bool>(true), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(partner_pet->partner_online(), std::optional<bool>(true), 15000);

        const QSize rest_size = pet()->size();
        click_pet();
        QuickMessageInput *input = test::PetProbe(pet()).quick_input();
        QVERIFY(!input->isHidden());
        input->insert(QStringLiteral("还没写完"));
        input->setCursorPosition(2);
        const QPoint input_on_screen = input->mapToGlobal(QPoint(0, 0));

        test::ControllerProbe(partner).messages()->send_message(QStringLiteral("下班啦，来接你"));
        QTRY_COMPARE_WITH_TIMEOUT(test::PetProbe(pet()).last_message(), QStringLiteral("下班啦，来接你"),
                                  15000);
        QLabel *bubble = test::PetProbe(pet()).bubble_label();
        QTRY_VERIFY_WITH_TIMEOUT(bubble->isVisible(), 5000);
        QVERIFY(bubble->text().contains(QStringLiteral("下班啦，来接你")));
        QVERIFY2(bubble->geometry().bottom() < input->geometry().top(),
                 "the message is not above the composer");
        QVERIFY(!input->isHidden());
        QCOMPARE(input->text(), QStringLiteral("还没写完"));
        QCOMPARE(input->cursorPosition(), 2);
        QVERIFY(test::PetProbe(pet()).typing());
        QVERIFY(qAbs(input->mapToGlobal(QPoint(0, 0)).y() - input_on_screen.y()) <= 3);

        input->end(false);
        input->insert(QStringLiteral("，马上"));
        QTest::keyClick(input, Qt::Key_Return);
        QVERIFY(!input->isHidden());
        QVERIFY(bubble->isHidden());
        QCOMPARE(pet()->size(), rest_size);
        QTRY_COMPARE_WITH_TIMEOUT(test::PetProbe(partner_pet).last_message(),
                                  QStringLiteral("还没写完，马上"), 15000);
        partner.reset();
    }

    void a_drop_that_cannot_be_sent_ends_the_pose_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("picture file") << "picture";
        QTest::newRow("other file") << "file";
        QTest::newRow("web picture") << "web";
        QTest::newRow("raw picture data") << "data";
    }

    // The send fails (this server stores no attachments, a web picture cannot be fetched); the pet
    // must not stay in the picture pose, which ignores clicks, and says why.
    void a_drop_that_cannot_be_sent_ends_the_pose() {
        QFETCH(QString, kind);
        QMimeData data;
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(Qt::cyan);
        if (kind == QLatin1String("picture") || kind == QLatin1String("file")) {
            const QString path = m_files.filePath(kind == QLatin1String("picture") ? QStringLiteral("p.png")
                                                                                   : QStringLiteral("f.txt"));
            QVERIFY(picture.save(path, "PNG"));
            data.setUrls({QUrl::fromLocalFile(path)});
        } else if (kind == QLatin1String("web")) {
            data.setUrls({QUrl(QStringLiteral("http://127.0.0.1:1/a.webp"))});
        } else {
            data.setImageData(picture);
        }
        QWidget *surface = test::PetProbe(pet()).drop_target();
        QDragEnterEvent enter(QPoint(120, 150), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(surface, &enter);
        QCOMPARE(test::PetProbe(pet()).expression().text(), QStringLiteral("picture_receive"));
        QDropEvent drop(QPointF(120, 150), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(surface, &drop);
        QVERIFY(drop.isAccepted());
        // Ended by the attempt's own report, before the pose's time limit would end it silently.
        QTRY_VERIFY_WITH_TIMEOUT(test::PetProbe(pet()).expression().text() !=
                                     QLatin1String("picture_receive"),
                                 test::PetProbe::PICTURE_WAIT_LIMIT_MS / 2);
        QVERIFY(!test::PetProbe(pet()).notice().isEmpty());
        QVERIFY(test::PetProbe(pet()).notice() != NOT_YET);
        // The previous case's transfer, rejected by the test as a logout would, never reports a
        // cancel by the user.
        QVERIFY(test::PetProbe(pet()).notice() != CANCELLED);
        test::ControllerProbe(m_controller).transfers()->reject_all();
        click_pet();
        QVERIFY(!test::PetProbe(pet()).quick_input()->isHidden());
    }

    void a_picture_pasted_into_the_pet_composer_is_handed_over() {
        click_pet();
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(Qt::magenta);
        QApplication::clipboard()->setImage(picture);
        QTest::keySequence(test::PetProbe(pet()).quick_input(), QKeySequence::Paste);
        QVERIFY(!test::PetProbe(pet()).quick_input()->pending_picture().isNull());
        QTest::keyClick(test::PetProbe(pet()).quick_input(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(
            !test::PetProbe(pet()).notice().isEmpty() && test::PetProbe(pet()).notice() != NOT_YET, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(
            test::PetProbe(pet()).expression().text() != QLatin1String("picture_receive"), 20000);
        test::ControllerProbe(m_controller).transfers()->reject_all();
        click_pet();
        QVERIFY(!test::PetProbe(pet()).quick_input()->isHidden());
    }
};

QTEST_MAIN(TestControllerPetPoses)
#include "tst_controller_pet_poses.moc"
