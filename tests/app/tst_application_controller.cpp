// The controller against the real local server, in-process on free ports: sign-in paths, the
// background check, sessions ended by the server, and two controllers talking.
#include "app/application_controller.h"
#include "app/main_window.h"
#include "common/json.h"
#include "net/api_client.h"
#include "net/realtime_worker.h"
#include "pet/pet_window.h"
#include "server/server.h"
#include "store/credential_store.h"
#include "store/local_store.h"
#include "widgets/kezu_kit_style.h"
#include "windows/chat_style_sheet.h"

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace lintor;

namespace {

// A client data folder with its own environment for one controller.
struct Client {
    QTemporaryDir dir;
    std::unique_ptr<ApplicationController> controller;

    void start(const QString &api_url, int check_ms = 30000, int ack_ms = 8000) {
        qputenv("LINTOR_DATA_DIR", dir.path().toUtf8());
        qputenv("LINTOR_API_URL", api_url.toUtf8());
        ApplicationController::Options options;
        options.session_check_interval_ms = check_ms;
        options.ack_timeout_ms = ack_ms;
        controller = std::make_unique<ApplicationController>(qApp, options);
        controller->open_url = [this](const QString &url) {
            opened << url;
        };
    }
    PetWindow *pet() const { return controller->pet(); }
    QString state() const { return pet()->account_state(); }
    QString notice() const { return pet()->bubble_text(); }
    QStringList opened;
};

void remember_token(const QString &data_dir, const QString &token) {
    LocalStore store(data_dir + "/client.db");
    CredentialStore credentials(data_dir, &store);
    credentials.save_token(token);
}

quint16 closed_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort(); // closed again when `probe` goes
}

} // namespace

class TestApplicationController : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_server_dir;
    server::Server m_server;

private slots:
    void initTestCase() {
        qputenv("LINTOR_INSTANCE_ID", QByteArray("test-controller"));
        server::Server::Options options;
        options.data_dir = m_server_dir.path();
        QString error;
        QVERIFY2(m_server.start(options, &error), qPrintable(error));
    }

    void starts_as_guest_without_session() {
        Client client;
        client.start(m_server.api_url());
        QCOMPARE(client.state(), STATE_GUEST);
        QCOMPARE(client.controller->tray_menu()->actions().at(1)->text(), QStringLiteral("登录Kezu"));
        client.controller->show_chat();
        QCOMPARE(client.opened.size(), 1);
        QVERIFY(client.opened[0].endsWith("/login/?source=desktop&instance=test-controller"));
    }

    void activation_logs_in_and_opens_the_conversation() {
        const auto pair = m_server.seed_demo();
        Client client;
        client.start(m_server.api_url());
        client.controller->handle_activation(pair[0].activation_link);
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), STATE_BOUND, 15000);
        QVERIFY(client.controller->chat_page());
        QVERIFY(client.controller->realtime());
        QCOMPARE(client.notice(), QStringLiteral("登录成功"));
        QCOMPARE(client.controller->tray_menu()->actions().at(1)->text(), QStringLiteral("打开Kezu"));
        QVERIFY(!client.controller->tray_menu()->actions().at(2)->isVisible());
    }

    void activation_failures_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("notice");
        QTest::newRow("no token") << "kezu://login?instance=x"
                                  << "官网授权信息无效";
        QTest::newRow("refused grant") << "kezu://login?token=not-a-grant"
                                       << "官网授权失败，请重新登录";
    }
    void activation_failures() {
        QFETCH(QString, link);
        QFETCH(QString, notice);
        Client client;
        client.start(m_server.api_url());
        QSignalSpy settled(client.controller.get(), &ApplicationController::session_settled);
        client.controller->handle_activation(link);
        if (notice != QStringLiteral("官网授权信息无效"))
            QVERIFY(settled.wait(10000));
        QCOMPARE(client.notice(), notice);
        QCOMPARE(client.state(), STATE_GUEST);
    }

    void restore_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("state");
        QTest::newRow("valid") << "valid" << STATE_BOUND;
        QTest::newRow("rejected") << "rejected" << STATE_GUEST;
        QTest::newRow("unreachable") << "unreachable" << STATE_GUEST;
    }
    void restore() {
        QFETCH(QString, kind);
        QFETCH(QString, state);
        const auto pair = m_server.seed_demo();
        Client client;
        const QString token =
            kind == "valid" ? m_server.create_session(pair[1].id) : QStringLiteral("stale-token");
        remember_token(client.dir.path(), token);
        const QString api = kind == "unreachable" ? QStringLiteral("http://127.0.0.1:%1").arg(closed_port())
                                                  : m_server.api_url();
        client.start(api);
        QSignalSpy settled(client.controller.get(), &ApplicationController::session_settled);
        QVERIFY(settled.wait(15000));
        QCOMPARE(client.state(), state);
        if (state == STATE_GUEST) {
            QCOMPARE(client.notice(), QStringLiteral("登录已失效，需要互动时请重新登录"));
            QVERIFY(!client.controller->token());
            LocalStore store(client.dir.path() + "/client.db");
            QVERIFY(!CredentialStore(client.dir.path(), &store).load_token());
        }
    }

    void pairing_is_noticed_by_the_periodic_check() {
        QString error;
        const QString suffix = QString::number(QDateTime::currentMSecsSinceEpoch());
        const qint64 first = m_server.create_account("p1" + suffix, "password-1", "brown", &error);
        const qint64 second = m_server.create_account("p2" + suffix, "password-2", "white", &error);
        QVERIFY2(first && second, qPrintable(error));
        Client client;
        client.start(m_server.api_url(), 200);
        client.controller->handle_activation(m_server.activation_link(first));
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), STATE_UNBOUND, 15000);
        QCOMPARE(client.controller->tray_menu()->actions().at(1)->text(), QStringLiteral("邀请 TA 来Kezu"));
        QVERIFY(m_server.pair_accounts(first, second, &error));
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), STATE_BOUND, 15000);
        QVERIFY(client.controller->chat_page());
    }

    void unpairing_on_the_website_is_noticed_by_both_desktops() {
        QString error;
        const QString suffix = QString::number(QDateTime::currentMSecsSinceEpoch());
        const qint64 first = m_server.create_account("u1" + suffix, "password-1", "brown", &error);
        const qint64 second = m_server.create_account("u2" + suffix, "password-2", "white", &error);
        QVERIFY2(first && second && m_server.pair_accounts(first, second, &error), qPrintable(error));
        Client brown, white;
        brown.start(m_server.api_url(), 200);
        white.start(m_server.api_url(), 200);
        brown.controller->handle_activation(m_server.activation_link(first));
        white.controller->handle_activation(m_server.activation_link(second));
        QTRY_COMPARE_WITH_TIMEOUT(brown.state(), STATE_BOUND, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(white.state(), STATE_BOUND, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(
            m_server.connection_count(first) > 0 && m_server.connection_count(second) > 0, 15000);

        QVERIFY2(m_server.unpair_account(first, &error), qPrintable(error));
        for (Client *side : {&brown, &white}) {
            QTRY_COMPARE_WITH_TIMEOUT(side->state(), STATE_UNBOUND, 15000);
            QVERIFY(!side->controller->chat_page());
            QVERIFY(side->controller->token()); // still signed in
        }
        QCOMPARE(m_server.connection_count(first) + m_server.connection_count(second), 0);

        // Paired again, the periodic check of each finds the new conversation.
        QVERIFY2(m_server.pair_accounts(first, second, &error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(brown.state(), STATE_BOUND, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(white.state(), STATE_BOUND, 15000);
        QVERIFY(brown.controller->chat_page());
    }

    void session_replaced_elsewhere_logs_out() {
        const auto pair = m_server.seed_demo();
        Client client;
        client.start(m_server.api_url());
        client.controller->handle_activation(pair[0].activation_link);
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), STATE_BOUND, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(m_server.connection_count(pair[0].id) > 0, 15000);
        m_server.create_session(pair[0].id);
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), STATE_GUEST, 10000);
        QCOMPARE(client.notice(), QStringLiteral("账号已在其他设备登录，请重新登录"));
        QVERIFY(!client.controller->chat_page());
    }

    void background_check_401_logs_out() {
        QString error;
        const QString login = "solo" + QString::number(QDateTime::currentMSecsSinceEpoch());
        const qint64 account = m_server.create_account(login, "password-1", "white", &error);
        QVERIFY2(account, qPrintable(error));
        Client client;
        client.start(m_server.api_url(), 200);
        client.controller->handle_activation(m_server.activation_link(account));
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), STATE_UNBOUND, 15000);
        m_server.create_session(account); // the client's session is replaced without a socket to tell it
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), STATE_GUEST, 10000);
        QCOMPARE(client.notice(), QStringLiteral("账号已在其他设备登录或授权已失效，请重新登录"));
    }

    void logout_elsewhere_expires_the_session() {
        const auto pair = m_server.seed_demo();
        Client client;
        client.start(m_server.api_url());
        client.controller->handle_activation(pair[1].activation_link);
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), STATE_BOUND, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(m_server.connection_count(pair[1].id) > 0, 15000);
        // The REST call blocks, and this thread serves the in-process server: call from another.
        ApiClient api(m_server.api_url());
        const QString token = *client.controller->token();
        std::unique_ptr<QThread> thread(
            QThread::create([&] { api.request("POST", "/api/auth/logout", token); }));
        thread->start();
        QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), STATE_GUEST, 10000);
        QCOMPARE(client.notice(), QStringLiteral("登录已失效，请重新登录"));
    }

    void quit_waits_for_a_validation_in_flight_and_runs_once() {
        // A server that takes the connection and never answers keeps the validation running.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        Client client;
        client.start(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
        QSignalSpy settled(client.controller.get(), &ApplicationController::session_settled);
        client.controller->handle_activation("kezu://login?token=slow-grant");
        int ready = 0;
        client.controller->_shutdown([&] { ++ready; });
        client.controller->_shutdown([&] { ++ready; });
        QVERIFY(client.controller->quitting());
        QVERIFY(!client.pet()->isVisible());
        QCOMPARE(ready, 0);
        QVERIFY(settled.wait(20000)); // the REST time-out ends the validation
        QTRY_COMPARE(ready, 1);
        QTest::qWait(200);
        QCOMPARE(ready, 1);
    }

    void notebook_refusal_abandons_the_quit() {
        Client client;
        client.start(m_server.api_url());
        bool saved = false;
        client.controller->notebook_shutdown = [&] {
            return saved;
        };
        int ready = 0;
        client.controller->_shutdown([&] { ++ready; });
        QVERIFY(!client.controller->quitting());
        QVERIFY(client.pet()->isVisible());
        saved = true;
        client.controller->_shutdown([&] { ++ready; });
        QTRY_COMPARE(ready, 1);
    }

    void partners_exchange_a_text() {
        const auto pair = m_server.seed_demo();
        Client brown, white;
        brown.start(m_server.api_url());
        white.start(m_server.api_url());
        brown.controller->handle_activation(pair[0].activation_link);
        white.controller->handle_activation(pair[1].activation_link);
        QTRY_COMPARE_WITH_TIMEOUT(brown.state(), STATE_BOUND, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(white.state(), STATE_BOUND, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(
            m_server.connection_count(pair[0].id) > 0 && m_server.connection_count(pair[1].id) > 0, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(brown.pet()->partner_online(), std::optional<bool>(true), 15000);

        const QString text = QStringLiteral("今晚一起吃饭吗 %1").arg(QDateTime::currentMSecsSinceEpoch());
        brown.controller->send_message(text);
        QTRY_COMPARE_WITH_TIMEOUT(white.pet()->last_message_text(), text, 15000);
        QCOMPARE(white.controller->unread(), 1);
        const auto rows = brown.controller->store()->history(
            json_text(json_member(brown.controller->user(), "conversation_id")));
        QVERIFY(!rows.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(brown.controller->store()
                                      ->message(rows.last().value("message_id").toString())
                                      ->value("status")
                                      .toString(),
                                  QStringLiteral("delivered"), 15000);
    }

    void unsent_messages_of_an_earlier_run_become_failed_after_catch_up() {
        const auto pair = m_server.seed_demo();
        Client client;
        client.start(m_server.api_url());
        client.controller->handle_activation(pair[0].activation_link);
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), STATE_BOUND, 15000);
        const QString conversation = json_text(json_member(client.controller->user(), "conversation_id"));
        const qint64 own_id = json_member(client.controller->user(), "id").get<qint64>();
        client.controller.reset();

        // An own message that never reached the server, left "sending" by a run that ended.
        const QString lost_id = QStringLiteral("0123456789abcdef0123456789abcdef");
        {
            LocalStore store(client.dir.path() + "/client.db");
            store.save_pending(lost_id, conversation, own_id, QStringLiteral("没送出去的话"),
                               QStringLiteral("2026-01-01T00:00:00+00:00"));
        }
        remember_token(client.dir.path(), m_server.create_session(pair[0].id));
        client.start(m_server.api_url());
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), STATE_BOUND, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(client.controller->store()->message(lost_id)->value("status").toString(),
                                  QStringLiteral("failed"), 10000);
    }

    // Not a check: with LINTOR_RENDER_DIR set, writes what a user sees after a short exchange.
    void renders_for_review() {
        const QString folder = qEnvironmentVariable("LINTOR_RENDER_DIR");
        if (folder.isEmpty())
            QSKIP("set LINTOR_RENDER_DIR to write the renders");
        qApp->setStyleSheet(with_kezu_kit_style(chat_style_sheet()));
        const auto pair = m_server.seed_demo();
        Client brown, white;
        brown.start(m_server.api_url());
        white.start(m_server.api_url());
        brown.controller->handle_activation(pair[0].activation_link);
        white.controller->handle_activation(pair[1].activation_link);
        QTRY_VERIFY_WITH_TIMEOUT(brown.controller->chat_page() && white.controller->chat_page(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(
            m_server.connection_count(pair[0].id) > 0 && m_server.connection_count(pair[1].id) > 0, 15000);
        brown.controller->send_message(QStringLiteral("下班一起去吃火锅吧？"));
        QTRY_COMPARE_WITH_TIMEOUT(white.pet()->last_message_text(), QStringLiteral("下班一起去吃火锅吧？"),
                                  15000);
        white.controller->send_message(QStringLiteral("好呀好呀，我想吃虾滑"));
        brown.controller->send_interaction(QStringLiteral("hug"));
        QTest::qWait(600);
        white.pet()->grab().save(folder + "/pet_white_received.png");
        brown.pet()->grab().save(folder + "/pet_brown.png");
        brown.controller->tray_menu()->grab().save(folder + "/tray_menu.png");
        brown.controller->show_chat();
        brown.controller->window()->resize(600, 800);
        QTest::qWait(300);
        brown.controller->window()->grab().save(folder + "/chat_window.png");
    }
};

QTEST_MAIN(TestApplicationController)
#include "tst_application_controller.moc"
