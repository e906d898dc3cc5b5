// The controller against the real local server, in-process on free ports: sign-in paths, the
// background check, sessions ended by the server, and two controllers talking.
#include "app/application_controller.h"
#include "app/desktop.h"
#include "app/lifecycle.h"
#include "app/main_window.h"
#include "app/message_pump.h"
#include "app/screenshot_flow.h"
#include "app/session.h"
#include "common/json.h"
#include "controller_probe.h"
#include "fake_keyring.h"
#include "net/api_client.h"
#include "net/realtime_worker.h"
#include "pet/pet_window.h"
#include "pet_probe.h"
#include "reactions/reaction_cache.h"
#include "screenshot/screenshot_toolbar.h"
#include "server/server.h"
#include "store/credential_store.h"
#include "store/local_store.h"
#include "store/patient_keyring.h"
#include "widgets/kezu_kit_style.h"
#include "windows/chat_page.h"
#include "windows/chat_style_sheet.h"

#include <QApplication>
#include <QEventLoopLocker>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>

using namespace lintor;
using test::FakeKeyring;
using namespace std::chrono_literals;

namespace {

// A client data folder with its own environment for one controller.
struct Client {
    // Declared before the controller, so it is destroyed after it: the folder is still there while
    // the controller closes down.
    QTemporaryDir dir;
    std::unique_ptr<ApplicationController> controller;
    // Set before start(): a fake keyring instead of the platform's.
    std::shared_ptr<FakeKeyring::State> keyring;
    // Copied into the options by start(), so a test has to change it before that call.
    std::chrono::milliseconds keyring_patience{20000};

    // Sets process-wide variables and then builds the controller, so clients started one after
    // another each get their own folder and address. After controller.reset() it can be called
    // again on the same Client, which plays a second run on the same data. check_ms is the period
    // of the background session check: tests that depend on the check pass 200, the others keep 30
    // s.
    void start(const QString &api_url, int check_ms = 30000, int ack_ms = 8000) {
        qputenv("LINTOR_DATA_DIR", dir.path().toUtf8());
        qputenv("LINTOR_API_URL", api_url.toUtf8());
        ApplicationController::Options options;
        options.session_check_interval_ms = check_ms;
        options.ack_timeout_ms = ack_ms;
        options.pet_places_dir = places_dir();
        if (keyring)
            options.keyring = [state = keyring] {
                // The state is shared with the test, which can go on reading its counters and
                // entries while the controller owns the keyring object.
                return std::make_unique<FakeKeyring>(state);
            };
        options.keyring_patience = keyring_patience;
        controller = std::make_unique<ApplicationController>(qApp, options);
        // Addresses are collected here and no browser opens. The lambda holds `this`, so a Client
        // must stay where it is once started.
        test::ControllerProbe(controller).desktop()->open_url = [this](const QString &url) {
            opened << url;
        };
    }
    // One folder for every copy this test process runs, as the user's runtime folder would be.
    static QString places_dir() {
        // Made on first use and kept until the process ends. With a folder for each client, the
        // copies could not learn of each other's places and would open on the same spot.
        static QTemporaryDir dir;
        return dir.path();
    }
    PetWindow *pet() const { return test::ControllerProbe(controller).pet(); }
    // Asks the pet and not the session, so a wait on this text ends when the change has reached
    // what the user sees. The tests know three texts: "guest", "unbound" for signed in without a
    // partner, and "bound" for paired.
    QString state() const { return account_state_text(test::PetProbe(pet()).account_state()); }
    QString notice() const { return test::PetProbe(pet()).bubble_text(); }
    QStringList opened;
};

// Leaves a token in the folder as an earlier run would, through the same credential store. It has
// to come before start(), which is when a controller looks for a remembered session.
void remember_token(const QString &data_dir, const QString &token) {
    LocalStore store(data_dir + "/client.db");
    CredentialStore credentials(data_dir, &store);
    credentials.save_token(token);
    // Saving goes on after save_token() returns, so the store and credentials must live until it
    // is no longer busy. A failure here returns from this helper alone: the test is marked failed,
    // but its caller runs on.
    QVERIFY(QTest::qWaitFor([&] { return !credentials.busy(); }, 30000));
}

// The remembered token, as the next start would find it.
std::optional<QString> remembered_token(const QString &data_dir) {
    LocalStore store(data_dir + "/client.db");
    CredentialStore credentials(data_dir, &store);
    // The outer optional says whether an answer has come, the inner one whether it held a token.
    // Both empty cases are returned as nullopt, so a time-out differs from "no token" just by the
    // warning.
    std::optional<std::optional<QString>> answer;
    credentials.load_token([&](const std::optional<QString> &token) { answer = token; });
    // A warning and not QVERIFY, whose bare return does not compile in a function that returns a
    // value.
    if (!QTest::qWaitFor([&] { return answer.has_value(); }, 30000))
        qWarning("the keyring did not answer");
    return answer.value_or(std::nullopt);
}

// Listening on port 0 lets the system pick a free port. With nobody listening there afterwards, a
// connection is refused at once and does not have to time out.
quint16 closed_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort(); // closed again when `probe` goes
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the one it is named after. The server and the clients share this thread,
// so a test has to wait with QTRY macros, signal spies or qWait, which keep the event loop
// turning; a blocking call would stall both sides. The server lives through all tests and keeps
// its accounts, which is why tests that create some add the current time to the login.
class TestApplicationController : public QObject {
    Q_OBJECT
private:
    // Declared before the server, so the server is destroyed first and its data folder after it.
    QTemporaryDir m_server_dir;
    server::Server m_server;

private slots:
    void initTestCase() {
        // This id is expected in the web addresses and window titles checked below. A test that
        // sets another one has to put this one back.
        qputenv("LINTOR_INSTANCE_ID", QByteArray("test-controller"));
        server::Server::Options options;
        options.data_dir = m_server_dir.path();
        QString error;
        QVERIFY2(m_server.start(options, &error), qPrintable(error));
    }

    void starts_as_guest_without_session() {
        Client client;
        client.start(m_server.api_url());
        QCOMPARE(client.state(), QStringLiteral("guest"));
        // The second tray entry follows the account state: sign in for a guest, invite for an
        // account without a partner, open the chat for a pair. Later tests check the other two
        // texts at the same index.
        QCOMPARE(test::ControllerProbe(client.controller).desktop()->tray_menu()->actions().at(1)->text(),
                 QStringLiteral("登录Kezu"));
        // A guest has no conversation to show, so the same call leads to the login page. The check
        // ends at "desktop_nonce=" and leaves the value open.
        test::ControllerProbe(client.controller).desktop()->show_chat();
        QCOMPARE(client.opened.size(), 1);
        QVERIFY(client.opened[0].contains("/login/?source=desktop&instance=test-controller&desktop_nonce="));
    }

    // The tray's and the pet's screenshot entries start the tool, which a guest can copy or save
    // from but not send.
    void screenshot_entries_start_the_tool() {
        Client client;
        client.start(m_server.api_url());
        QAction *tray_entry = nullptr;
        for (QAction *action : test::ControllerProbe(client.controller).desktop()->tray_menu()->actions())
            if (action->text() == QStringLiteral("截图"))
                tray_entry = action;
        QVERIFY(tray_entry);
        tray_entry->trigger();
        // The tool counts as busy as soon as trigger() returns, but its overlay comes later, hence
        // the plain check here and the retried one below.
        QVERIFY(test::ControllerProbe(client.controller).screenshots()->busy());
        QTRY_VERIFY(test::ControllerProbe(client.controller).screenshots()->overlay());
        ScreenshotOverlay *overlay = test::ControllerProbe(client.controller).screenshots()->overlay();
        QVERIFY(overlay->toolbar()->send_button()->toolTip() == QStringLiteral("配对后可发送给 TA"));
        overlay->cancel();
        QVERIFY(!test::ControllerProbe(client.controller).screenshots()->busy());
        // Emitting the pet's signal stands for choosing the entry in its menu. This second start
        // also shows that cancel() left the tool ready for use, and this time the Escape key ends
        // it.
        emit test::ControllerProbe(client.controller).pet()->screenshot_requested();
        QTRY_VERIFY(test::ControllerProbe(client.controller).screenshots()->overlay());
        QTest::keyClick(test::ControllerProbe(client.controller).screenshots()->overlay(), Qt::Key_Escape);
        QVERIFY(!test::ControllerProbe(client.controller).screenshots()->overlay());
        QVERIFY(test::ControllerProbe(client.controller).pet()->isVisible());
    }

    // A second copy started by hand with its own instance id: it restores the same place as the
    // first (the same default corner here), so it opens beside it, and its windows say which copy
    // they belong to.
    void a_copy_with_its_own_instance_opens_beside_the_other() {
        Client first, second;
        first.start(m_server.api_url());
        // The other id is in force just while the second controller is built. The titles checked
        // below still carry it after the variable has been put back, so a controller has to take
        // its id at the start.
        qputenv("LINTOR_INSTANCE_ID", QByteArray("second"));
        second.start(m_server.api_url());
        qputenv("LINTOR_INSTANCE_ID", QByteArray("test-controller"));

        const QRect first_frame(first.pet()->pos(), first.pet()->size());
        const QRect second_frame(second.pet()->pos(), second.pet()->size());
        QVERIFY2(!first_frame.intersects(second_frame), qPrintable(QStringLiteral("%1,%2 and %3,%4")
                                                                       .arg(first_frame.x())
                                                                       .arg(first_frame.y())
                                                                       .arg(second_frame.x())
                                                                       .arg(second_frame.y())));
        // The second pet stands to the left at the same height with a gap of 12 pixels. If the
        // first is at x 1000 and the pet is 200 wide, the second is at 1000 - 212 = 788.
        QCOMPARE(second_frame.topLeft(), first_frame.topLeft() - QPoint(second_frame.width() + 12, 0));

        QCOMPARE(first.pet()->windowTitle(), QStringLiteral("Kezu桌宠 · test-controller"));
        QCOMPARE(second.pet()->windowTitle(), QStringLiteral("Kezu桌宠 · second"));
        QCOMPARE(test::ControllerProbe(second.controller).window()->windowTitle(),
                 QStringLiteral("Kezu桌宠 · second"));

        // Once the first copy has gone, its place is free again for the next start.
        first.controller.reset();
        Client third;
        qputenv("LINTOR_INSTANCE_ID", QByteArray("third"));
        third.start(m_server.api_url());
        qputenv("LINTOR_INSTANCE_ID", QByteArray("test-controller"));
        // The second copy is still running beside this spot, so the exact match shows that the
        // third one took the place the first had given up.
        QCOMPARE(third.pet()->pos(), first_frame.topLeft());
    }

    // Follows one sign-in from the link to the paired state, then checks that the parts of a
    // signed-in program are there: the chat page, the realtime connection and the tray entries.
    void activation_logs_in_and_opens_the_conversation() {
        const auto pair = m_server.seed_demo();
        Client client;
        client.start(m_server.api_url());
        // Read when the sign-in settles: the partner's presence may replace the notice right after.
        QString notice;
        connect(test::ControllerProbe(client.controller).session(), &Session::settled, this,
                [&] { notice = client.notice(); });
        // Returns before the sign-in is done. The grant is exchanged while the QTRY below keeps
        // the event loop running, so `notice` is filled during that wait.
        client.controller->handle_activation(pair[0].activation_link);
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QStringLiteral("bound"), 15000);
        QVERIFY(test::ControllerProbe(client.controller).chat_page());
        QVERIFY(test::ControllerProbe(client.controller).messages()->realtime());
        QCOMPARE(notice, QStringLiteral("登录成功"));
        QCOMPARE(test::ControllerProbe(client.controller).desktop()->tray_menu()->actions().at(1)->text(),
                 QStringLiteral("打开Kezu"));
        QVERIFY(
            !test::ControllerProbe(client.controller).desktop()->tray_menu()->actions().at(2)->isVisible());
    }

    // The first link lacks a token and is turned down without asking the server. The second
    // carries one, which the server has to refuse.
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
        // Attached before the activation, so a quick answer cannot slip past it.
        QSignalSpy settled(test::ControllerProbe(client.controller).session(), &Session::settled);
        client.controller->handle_activation(link);
        // The link without a token has its notice as soon as handle_activation() returns, so
        // waiting for `settled` is left to the row that asks the server.
        if (notice != QStringLiteral("官网授权信息无效"))
            QVERIFY(settled.wait(10000));
        QCOMPARE(client.notice(), notice);
        QCOMPARE(client.state(), QStringLiteral("guest"));
    }

    // The three outcomes of a start with a remembered token. Both failures end as a guest, but
    // they differ in what is kept: a token the server rejects is forgotten, while one that could
    // not be checked stays for later.
    void restore_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("state");
        QTest::newRow("valid") << "valid" << QStringLiteral("bound");
        QTest::newRow("rejected") << "rejected" << QStringLiteral("guest");
        QTest::newRow("unreachable") << "unreachable" << QStringLiteral("guest");
    }
    void restore() {
        QFETCH(QString, kind);
        QFETCH(QString, state);
        const auto pair = m_server.seed_demo();
        Client client;
        // The server never issued "stale-token". The rejected row sends it to the running server;
        // the unreachable row uses the same token with an address where nobody listens, so the
        // difference in outcome comes from the server's answer alone.
        const QString token =
            kind == "valid" ? m_server.create_session(pair[1].id) : QStringLiteral("stale-token");
        remember_token(client.dir.path(), token);
        const QString api = kind == "unreachable" ? QStringLiteral("http://127.0.0.1:%1").arg(closed_port())
                                                  : m_server.api_url();
        client.start(api);
        // The spy can be attached after start() because the restore settles later, from the event
        // loop.
        QSignalSpy settled(test::ControllerProbe(client.controller).session(), &Session::settled);
        QVERIFY(settled.wait(15000));
        QCOMPARE(client.state(), state);
        if (kind == "rejected") {
            QCOMPARE(client.notice(), QStringLiteral("登录已失效，需要互动时请重新登录"));
            QVERIFY(!test::ControllerProbe(client.controller).session()->token());
            // The session dropping its token does not show what is on disk, so the store is read
            // again as the next start would read it.
            QVERIFY(!remembered_token(client.dir.path()));
        }
        if (kind == "unreachable") {
            // The network may simply not be up yet: signed out for now, the session kept.
            QVERIFY(client.notice() != QStringLiteral("登录已失效，需要互动时请重新登录"));
            QVERIFY(!test::ControllerProbe(client.controller).session()->token());
            QCOMPARE(remembered_token(client.dir.path()), std::optional<QString>(token));
        }
    }

    // The server comes up after the client: the periodic check restores the kept session.
    void kept_session_is_restored_once_the_server_answers() {
        QTemporaryDir server_dir;
        server::Server::Options options;
        options.data_dir = server_dir.path();
        // This first run creates the accounts and the session and finds a free port. The data
        // folder outlives it, so the token is still valid when a second server opens the same
        // folder.
        auto late_server = std::make_unique<server::Server>();
        QString error;
        QVERIFY2(late_server->start(options, &error), qPrintable(error));
        const auto pair = late_server->seed_demo();
        const QString token = late_server->create_session(pair[0].id);
        const QString api = late_server->api_url();
        // The client is given its address once, so the server has to come back on the same port.
        options.api_port = quint16(QUrl(api).port());
        late_server.reset(); // the port is closed until the server starts again

        Client client;
        remember_token(client.dir.path(), token);
        // The start fails against the closed port. After that the check comes round every 200 ms,
        // so it runs soon after the server is back.
        client.start(api, 200);
        QSignalSpy settled(test::ControllerProbe(client.controller).session(), &Session::settled);
        QVERIFY(settled.wait(15000));
        QCOMPARE(client.state(), QStringLiteral("guest"));

        late_server = std::make_unique<server::Server>();
        QVERIFY2(late_server->start(options, &error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QStringLiteral("bound"), 15000);
        // The same token as before the restart shows that the kept session was restored and no new
        // one was made.
        QCOMPARE(*test::ControllerProbe(client.controller).session()->token(), token);
    }

    // A keyring that never answers (locked, its prompt unseen) holds up nothing: the pet is there
    // at once and sign-in goes online with the token in memory. The patience is far longer than
    // any wait below, so a sign-in that waited for the keyring could not pass.
    void silent_keyring_holds_up_nothing() {
        const auto pair = m_server.seed_demo();
        Client client;
        // Neither reading nor writing gets an answer, so both the search for a remembered session
        // at the start and the saving of the new token stay open for the whole test.
        client.keyring = FakeKeyring::state(FakeKeyring::Mode::Silent, FakeKeyring::Mode::Silent);
        client.keyring_patience = 10min;
        client.start(m_server.api_url());
        QVERIFY(client.pet()->isVisible());
        client.controller->handle_activation(pair[0].activation_link);
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QStringLiteral("bound"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(m_server.connection_count(pair[0].id) > 0, 15000);
        // Whether the partner is online does not matter here. That the pet knows it at all shows
        // that the realtime connection is delivering presence.
        QTRY_COMPARE_WITH_TIMEOUT(client.pet()->partner_online().has_value(), true, 15000);
        // The token was offered to the keyring once, and the sign-in went through without a reply
        // to that write.
        QCOMPARE(client.keyring->writes_asked, 1);
    }

    // The remembered session comes back when the keyring answers, however late.
    void late_keyring_restores_the_session() {
        // The patience runs out after 100 ms and the keyring answers after 1500 ms. The session
        // has to come back from that late answer, with no activation link and no new start.
        const auto pair = m_server.seed_demo();
        Client client;
        client.keyring = FakeKeyring::state(FakeKeyring::Mode::Late, FakeKeyring::Mode::Answers);
        client.keyring->late_ms = 1500;
        client.keyring_patience = 100ms;
        // Placed in the fake directly, as an earlier run would have left it. The key is derived
        // from the data folder, so it has to be this client's folder.
        client.keyring->entries[CredentialStore::entry_key(client.dir.path())] =
            m_server.create_session(pair[1].id);
        client.start(m_server.api_url());
        QVERIFY(client.pet()->isVisible());
        QCOMPARE(client.state(), QStringLiteral("guest"));
        // A moment between the two times, after the patience of 100 ms and before the answer at
        // 1500 ms.
        QTest::qWait(500);
        QCOMPARE(client.state(), QStringLiteral("guest")); // past the patience: still waiting, not forgotten
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QStringLiteral("bound"), 15000);
    }

    // Whatever the keyring answers, the program runs on: a refusal sends the token to the file,
    // and a desktop component ending its work (the keyring prompt's) does not end the program.
    void keyring_answers_never_end_the_program_data() {
        QTest::addColumn<FakeKeyring::Mode>("changes");
        QTest::newRow("keyring refuses") << FakeKeyring::Mode::Refuses;
        QTest::newRow("keyring answers") << FakeKeyring::Mode::Answers;
    }
    // Runs the application's real event loop, because the question is whether exec() returns too
    // early. The exit code tells the endings apart: 42 for a finished sign-in with a keyring
    // write, 1 for the time-out, and 0 if something else made the program quit.
    void keyring_answers_never_end_the_program() {
        QFETCH(FakeKeyring::Mode, changes);
        const auto pair = m_server.seed_demo();
        Client client;
        client.keyring = FakeKeyring::state(FakeKeyring::Mode::Answers, changes);
        client.start(m_server.api_url());
        // The zero timers fire once exec() is running, so the sign-in and the locker below both
        // happen inside the loop under test.
        QTimer::singleShot(0, client.controller.get(),
                           [&] { client.controller->handle_activation(pair[0].activation_link); });
        // When the last QEventLoopLocker goes, Qt quits the application if its quit lock is
        // enabled. The locker dies as soon as it is made, so exec() would return 0 here if the
        // program left that in force.
        QTimer::singleShot(0, qApp, [] { QEventLoopLocker released_at_once; });
        QTimer check;
        connect(&check, &QTimer::timeout, qApp, [&] {
            // Waiting for the write as well makes sure the keyring has been asked by the time the
            // files are checked.
            if (client.state() == QStringLiteral("bound") && client.keyring->writes_asked > 0)
                qApp->exit(42);
        });
        check.start(100);
        QTimer give_up;
        give_up.setSingleShot(true);
        connect(&give_up, &QTimer::timeout, qApp, [] { qApp->exit(1); });
        give_up.start(15000);
        QCOMPARE(qApp->exec(), 42);
        // The file is the fallback: it has to exist in the row where the keyring refuses and be
        // absent where the keyring took the token.
        QCOMPARE(QFile::exists(client.dir.filePath("credentials.json")),
                 changes == FakeKeyring::Mode::Refuses);
        // The reaction cache's key went to the keyring too, where it answered, and not beside the cache.
        const bool cache_key_in_keyring =
            client.keyring->entries.count(cache_key_entry(default_reaction_cache_dir())) > 0;
        QCOMPARE(cache_key_in_keyring, changes == FakeKeyring::Mode::Answers);
        // Reads as "if the key is in the keyring, there is no key file beside the cache". In the
        // refusing row the second half is true, so a file may be there or not.
        QVERIFY(!QFile::exists(QDir(default_reaction_cache_dir()).filePath(".dev-cache-key")) ||
                !cache_key_in_keyring);
    }

    // Pairs two accounts on the server while one of them is signed in and alone. The client gets
    // no link and no restart, so the change has to come from its own check.
    void pairing_is_noticed_by_the_periodic_check() {
        QString error;
        // The server is shared by the tests, so the time in milliseconds keeps these logins apart
        // from those of other tests and rows.
        const QString suffix = QString::number(QDateTime::currentMSecsSinceEpoch());
        const qint64 first = m_server.create_account("p1" + suffix, "password-1", "brown", &error);
        const qint64 second = m_server.create_account("p2" + suffix, "password-2", "white", &error);
        QVERIFY2(first && second, qPrintable(error));
        Client client;
        // At 200 ms the check runs many times within the 15 s wait. With the default of 30 s, its
        // first run could come after the wait had already failed.
        client.start(m_server.api_url(), 200);
        client.controller->handle_activation(m_server.activation_link(first));
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QStringLiteral("unbound"), 15000);
        QCOMPARE(test::ControllerProbe(client.controller).desktop()->tray_menu()->actions().at(1)->text(),
                 QStringLiteral("邀请 TA 来Kezu"));
        QVERIFY(m_server.pair_accounts(first, second, &error));
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QStringLiteral("bound"), 15000);
        QVERIFY(test::ControllerProbe(client.controller).chat_page());
    }

    // "账号中心" opens the account page in every state; the hint under it names what is left to do
    // on the website, and a paired user has nothing left.
    void account_page_hint_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("hint"); // empty: neither hint shows
        QTest::newRow("guest") << QStringLiteral("guest") << "请在官网登录或注册";
        QTest::newRow("unpaired") << QStringLiteral("unbound") << "请在官网邀请 TA 并完成绑定";
        QTest::newRow("paired") << QStringLiteral("bound") << QString();
    }
    void account_page_hint() {
        QFETCH(QString, state);
        QFETCH(QString, hint);
        Client client;
        client.start(m_server.api_url());
        // The guest row needs neither branch: a fresh client is already a guest, and the wait
        // below ends at once.
        if (state == QStringLiteral("bound")) {
            client.controller->handle_activation(m_server.seed_demo()[0].activation_link);
        } else if (state == QStringLiteral("unbound")) {
            QString error;
            const qint64 account = m_server.create_account(
                "hint" + QString::number(QDateTime::currentMSecsSinceEpoch()), "password-1", "brown", &error);
            QVERIFY2(account, qPrintable(error));
            client.controller->handle_activation(m_server.activation_link(account));
        }
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), state, 15000);
        emit client.pet()->account_requested();
        // Exactly one address: signing in by link opens no page, so this one comes from the
        // account entry.
        QCOMPARE(client.opened.size(), 1);
        QVERIFY2(
            client.opened[0].contains("/account/?source=desktop&instance=test-controller&desktop_nonce="),
            qPrintable(client.opened[0]));
        // A paired pet may be showing some other notice, such as one about the sign-in, so this
        // row rules out the two hints and does not ask for an empty bubble.
        if (hint.isEmpty()) {
            QVERIFY2(client.notice() != QStringLiteral("请在官网邀请 TA 并完成绑定") &&
                         client.notice() != QStringLiteral("请在官网登录或注册"),
                     qPrintable(client.notice()));
        } else {
            QCOMPARE(client.notice(), hint);
        }
    }

    // Takes one pair through bound, unbound and bound again while both clients keep running.
    // Losing the partner must close the chat and the realtime connection without signing anyone
    // out.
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
        QTRY_COMPARE_WITH_TIMEOUT(brown.state(), QStringLiteral("bound"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(white.state(), QStringLiteral("bound"), 15000);
        // A client can be "bound" before its socket is open. Waiting for both connections gives
        // the count of 0 further down its meaning: these connections were there and have gone.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_server.connection_count(first) > 0 && m_server.connection_count(second) > 0, 15000);

        // One account is named, but the pairing ends for both, so the loop expects the same of
        // each side.
        QVERIFY2(m_server.unpair_account(first, &error), qPrintable(error));
        for (Client *side : {&brown, &white}) {
            QTRY_COMPARE_WITH_TIMEOUT(side->state(), QStringLiteral("unbound"), 15000);
            QVERIFY(!test::ControllerProbe(side->controller).chat_page());
            QVERIFY(test::ControllerProbe(side->controller).session()->token()); // still signed in
        }
        QCOMPARE(m_server.connection_count(first) + m_server.connection_count(second), 0);

        // Paired again, the periodic check of each finds the new conversation.
        QVERIFY2(m_server.pair_accounts(first, second, &error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(brown.state(), QStringLiteral("bound"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(white.state(), QStringLiteral("bound"), 15000);
        QVERIFY(test::ControllerProbe(brown.controller).chat_page());
    }

    // An account has one session at a time: a new one made on the server puts this client out, and
    // the pet has to say why.
    void session_replaced_elsewhere_logs_out() {
        const auto pair = m_server.seed_demo();
        Client client;
        client.start(m_server.api_url());
        client.controller->handle_activation(pair[0].activation_link);
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QStringLiteral("bound"), 15000);
        // The socket has to be open before the session is replaced, since it is the way the client
        // hears of it.
        QTRY_VERIFY_WITH_TIMEOUT(m_server.connection_count(pair[0].id) > 0, 15000);
        m_server.create_session(pair[0].id);
        // The wait of 10 s is shorter than the 30 s between background checks, so the news has to
        // come over the realtime connection.
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QStringLiteral("guest"), 10000);
        QCOMPARE(client.notice(), QStringLiteral("账号已在其他设备登录，请重新登录"));
        QVERIFY(!test::ControllerProbe(client.controller).chat_page());
    }

    void background_check_401_logs_out() {
        QString error;
        const QString login = "solo" + QString::number(QDateTime::currentMSecsSinceEpoch());
        const qint64 account = m_server.create_account(login, "password-1", "white", &error);
        QVERIFY2(account, qPrintable(error));
        Client client;
        // An account without a partner has no realtime connection, which leaves the background
        // check as the way to find out. At 200 ms it runs well within the waits below.
        client.start(m_server.api_url(), 200);
        client.controller->handle_activation(m_server.activation_link(account));
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QStringLiteral("unbound"), 15000);
        m_server.create_session(account); // the client's session is replaced without a socket to tell it
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QStringLiteral("guest"), 10000);
        // The check names two possible causes, another device or an expired authorisation, where
        // the realtime path in the test above names the other device alone. The wording therefore
        // also shows which path ended the session.
        QCOMPARE(client.notice(), QStringLiteral("账号已在其他设备登录或授权已失效，请重新登录"));
    }

    // Ends the session through the REST call another program would make with the same token. The
    // client under test does not log out itself and has to learn of it from the server.
    void logout_elsewhere_expires_the_session() {
        const auto pair = m_server.seed_demo();
        Client client;
        client.start(m_server.api_url());
        client.controller->handle_activation(pair[1].activation_link);
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QStringLiteral("bound"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(m_server.connection_count(pair[1].id) > 0, 15000);
        // The REST call blocks, and this thread serves the in-process server: call from another.
        ApiClient api(m_server.api_url());
        // Copied on this thread before the worker starts, so the worker does not reach into the
        // session object.
        const QString token = *test::ControllerProbe(client.controller).session()->token();
        std::unique_ptr<QThread> thread(
            QThread::create([&] { api.request("POST", "/api/auth/logout", token); }));
        thread->start();
        // This wait keeps the event loop running, which lets the server answer the request.
        // Joining the thread with wait() would block the server, and the request could not finish.
        QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QStringLiteral("guest"), 10000);
        QCOMPARE(client.notice(), QStringLiteral("登录已失效，请重新登录"));
    }

    // Quitting has to hide the pet at once but hold its callback back until the running validation
    // has ended. Two requests to quit must still lead to one callback.
    void quit_waits_for_a_validation_in_flight_and_runs_once() {
        // A server that takes the connection and never answers keeps the validation running.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        Client client;
        client.start(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
        QSignalSpy settled(test::ControllerProbe(client.controller).session(), &Session::settled);
        client.controller->handle_activation("kezu://login?token=slow-grant");
        int ready = 0;
        // Both callbacks raise the same counter, so a final 1 means that one of the two requests
        // was answered and the other was not.
        test::ControllerProbe(client.controller).lifecycle()->shutdown([&] { ++ready; });
        test::ControllerProbe(client.controller).lifecycle()->shutdown([&] { ++ready; });
        QVERIFY(test::ControllerProbe(client.controller).lifecycle()->quitting());
        QVERIFY(!client.pet()->isVisible());
        QCOMPARE(ready, 0);
        QVERIFY(settled.wait(20000)); // the REST time-out ends the validation
        QTRY_COMPARE(ready, 1);
        // Gives a second callback time to arrive late before the count is checked again.
        QTest::qWait(200);
        QCOMPARE(ready, 1);
    }

    // A sign-in that finishes while the program quits starts nothing.
    void validation_finishing_during_quit_signs_nothing_in() {
        const auto pair = m_server.seed_demo();
        Client client;
        client.start(m_server.api_url());
        QSignalSpy settled(test::ControllerProbe(client.controller).session(), &Session::settled);
        // The event loop does not run between this call and shutdown(), so the server's answer
        // cannot have been handled yet when the quit begins.
        client.controller->handle_activation(pair[0].activation_link);
        int ready = 0;
        test::ControllerProbe(client.controller).lifecycle()->shutdown([&] { ++ready; });
        QTRY_COMPARE_WITH_TIMEOUT(ready, 1, 15000);
        // The validation is carried to its end and settles once. The checks below show that its
        // result is then dropped: no connection, no chat page and no token.
        QCOMPARE(settled.size(), 1);
        QVERIFY(!test::ControllerProbe(client.controller).messages()->realtime());
        QVERIFY(!test::ControllerProbe(client.controller).chat_page());
        QVERIFY(!test::ControllerProbe(client.controller).session()->token());
    }

    // Sends one message between two complete clients and follows it at both ends: the receiver's
    // pet and unread count, then the status in the sender's store.
    void partners_exchange_a_text() {
        const auto pair = m_server.seed_demo();
        Client brown, white;
        brown.start(m_server.api_url());
        white.start(m_server.api_url());
        brown.controller->handle_activation(pair[0].activation_link);
        white.controller->handle_activation(pair[1].activation_link);
        QTRY_COMPARE_WITH_TIMEOUT(brown.state(), QStringLiteral("bound"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(white.state(), QStringLiteral("bound"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(
            m_server.connection_count(pair[0].id) > 0 && m_server.connection_count(pair[1].id) > 0, 15000);
        // Waits until brown has heard that white is there, so the message goes to a partner who is
        // connected.
        QTRY_COMPARE_WITH_TIMEOUT(brown.pet()->partner_online(), std::optional<bool>(true), 15000);

        // The time makes the text unique, so a message left on the shared server by an earlier
        // test cannot satisfy the wait.
        const QString text = QStringLiteral("今晚一起吃饭吗 %1").arg(QDateTime::currentMSecsSinceEpoch());
        test::ControllerProbe(brown.controller).messages()->send_message(text);
        QTRY_COMPARE_WITH_TIMEOUT(test::PetProbe(white.pet()).last_message(), text, 15000);
        QCOMPARE(test::ControllerProbe(white.controller).messages()->unread(), 1);
        const auto rows =
            test::ControllerProbe(brown.controller)
                .store()
                ->history(test::ControllerProbe(brown.controller).session()->account()->conversation_key());
        QVERIFY(!rows.isEmpty());
        // Asks the store again on each try. The copy in `rows` would keep the status it had when
        // it was read; it serves just to name the message.
        QTRY_COMPARE_WITH_TIMEOUT(test::ControllerProbe(brown.controller)
                                      .store()
                                      ->message(rows.last().value("message_id").toString())
                                      ->value("status")
                                      .toString(),
                                  QStringLiteral("delivered"), 15000);
    }

    // What the server refuses of a burst. Refused for speed, a message goes again when the server
    // says and is delivered like the others; refused for a daily quota, it fails at once and the
    // pet says why, while the ones before it stay delivered.
    void refused_sends_data() {
        // Each row leaves one limit out of play. In the first the burst is 4 for 12 messages and
        // the quota of 16 MiB is far off, so all 12 arrive in the end. In the second a burst of 30
        // covers all 12, but 112 bytes hold four messages of 28, so 4 arrive and 8 fail.
        QTest::addColumn<double>("burst");
        QTest::addColumn<qint64>("bytes_per_day");
        QTest::addColumn<int>("delivered");
        QTest::addColumn<QString>("notice");
        QTest::newRow("too fast") << 4.0 << (qint64(16) << 20) << 12 << QString();
        QTest::newRow("over the quota")
            << 30.0 << qint64(112) << 4 << QStringLiteral("今天发送的内容已达上限");
    }
    void refused_sends() {
        QFETCH(double, burst);
        QFETCH(qint64, bytes_per_day);
        QFETCH(int, delivered);
        QFETCH(QString, notice);
        QTemporaryDir server_dir;
        // A server of its own, because the limits are set at its start and would otherwise hold
        // for the other tests too.
        server::Server limited;
        server::Server::Options options;
        options.data_dir = server_dir.path();
        options.send_limits = server::SendQuota::Limits{burst, 20, bytes_per_day};
        QString error;
        QVERIFY2(limited.start(options, &error), qPrintable(error));
        const auto pair = limited.seed_demo();
        Client brown;
        brown.start(limited.api_url());
        brown.controller->handle_activation(pair[0].activation_link);
        QTRY_COMPARE_WITH_TIMEOUT(brown.state(), QStringLiteral("bound"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(limited.connection_count(pair[0].id) > 0, 15000);

        // 28 UTF-8 bytes each: four fit into a quota of 112.
        for (int i = 0; i < 12; ++i)
            test::ControllerProbe(brown.controller)
                .messages()
                ->send_message(QStringLiteral("第 %1 句话：早点回家").arg(i, 2, 10, QChar('0')));
        const QString conversation =
            test::ControllerProbe(brown.controller).session()->account()->conversation_key();
        // Reads the sender's store afresh on each call. Rows of another content type are left out,
        // so the numbers refer to the 12 texts alone.
        const auto count = [&](const QString &status) {
            int n = 0;
            for (const auto &row : test::ControllerProbe(brown.controller).store()->history(conversation))
                n += row.value("content_type").toString() == QLatin1String("text") &&
                     row.value("status").toString() == status;
            return n;
        };
        // Waits for the sum, which reaches 12 once each message has been either delivered or
        // failed. Waiting for 4 delivered would also pass halfway through a burst, before the rest
        // had been decided.
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("delivered")) + count(QStringLiteral("failed")), 12,
                                  20000);
        QCOMPARE(count(QStringLiteral("delivered")), delivered);
        if (!notice.isEmpty())
            QVERIFY2(brown.notice().contains(notice), qPrintable(brown.notice()));
    }

    // Both pets stop claiming the partner is there as soon as the server is gone, the chat window
    // says in words what fails, and all of it comes back with the server.
    void a_server_that_goes_away_shows_on_both_pets() {
        QTemporaryDir folder;
        server::Server server;
        server::Server::Options options;
        options.data_dir = folder.path();
        QString error;
        QVERIFY2(server.start(options, &error), qPrintable(error));
        const auto pair = server.seed_demo();
        Client brown, white;
        brown.start(server.api_url());
        white.start(server.api_url());
        brown.controller->handle_activation(pair[0].activation_link);
        white.controller->handle_activation(pair[1].activation_link);
        for (Client *client : {&brown, &white})
            QTRY_COMPARE_WITH_TIMEOUT(client->pet()->partner_online(), std::optional<bool>(true), 15000);

        // The clients keep the address they were started with, so the server has to return on this
        // port. The options also keep the data folder, so the accounts and sessions are still
        // there and nobody has to sign in again.
        options.api_port = server.api_port();
        server.stop();
        for (Client *client : {&brown, &white}) {
            // A few seconds at most: the drop is seen when the socket closes, not by a later check.
            QTRY_COMPARE_WITH_TIMEOUT(client->pet()->partner_online(), std::nullopt, 5000);
            // These three checks are not retried: the marker and the expression have to change
            // together with the partner's state. The chat window's text may follow later and has
            // its own wait.
            QCOMPARE(test::PetProbe(client->pet()).presence_marker()->toolTip(), QStringLiteral("连接中断"));
            QVERIFY(test::PetProbe(client->pet()).presence_marker()->isVisibleTo(client->pet()));
            QCOMPARE(test::PetProbe(client->pet()).expression().text(), QStringLiteral("sleep"));
            QTRY_COMPARE_WITH_TIMEOUT(
                test::ControllerProbe(client->controller).chat_page()->connection_text(),
                QStringLiteral("陪伴连接失败：无法连接服务器"), 10000);
        }

        QVERIFY2(server.start(options, &error), qPrintable(error));
        for (Client *client : {&brown, &white}) {
            QTRY_COMPARE_WITH_TIMEOUT(client->pet()->partner_online(), std::optional<bool>(true), 20000);
            // Checked without a retry as well, so the marker and the chat window have to be right
            // by the time the pet shows the partner as online.
            QCOMPARE(test::PetProbe(client->pet()).presence_marker()->toolTip(), QStringLiteral("对方在线"));
            QCOMPARE(test::ControllerProbe(client->controller).chat_page()->connection_text(),
                     QStringLiteral("已连接"));
        }
    }

    // Uses two runs of one client on the same folder, with a message written into the store
    // between them. The second run finds it pending and, since the server does not know it, has to
    // mark it as failed.
    void unsent_messages_of_an_earlier_run_become_failed_after_catch_up() {
        const auto pair = m_server.seed_demo();
        Client client;
        client.start(m_server.api_url());
        client.controller->handle_activation(pair[0].activation_link);
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QStringLiteral("bound"), 15000);
        // The key and the account id are read while the first run is alive, because they go with
        // its controller. The row written below has to belong to this conversation and this sender
        // to be found.
        const QString conversation =
            test::ControllerProbe(client.controller).session()->account()->conversation_key();
        const qint64 own_id = *test::ControllerProbe(client.controller).session()->account()->own.id;
        client.controller.reset();

        // An own message that never reached the server, left "sending" by a run that ended.
        const QString lost_id = QStringLiteral("0123456789abcdef0123456789abcdef");
        {
            LocalStore store(client.dir.path() + "/client.db");
            store.save_pending(lost_id, conversation, own_id, QStringLiteral("没送出去的话"),
                               QStringLiteral("2026-01-01T00:00:00+00:00"));
        }
        // A new session for an account replaces its earlier one, so the token is made here, after
        // the first run has ended, and saved for the second to find.
        remember_token(client.dir.path(), m_server.create_session(pair[0].id));
        client.start(m_server.api_url());
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QStringLiteral("bound"), 15000);
        // The status is settled some time after the sign-in, so the row is read from the store on
        // each try.
        QTRY_COMPARE_WITH_TIMEOUT(
            test::ControllerProbe(client.controller).store()->message(lost_id)->value("status").toString(),
            QStringLiteral("failed"), 10000);
    }

    // Not a check: with LINTOR_RENDER_DIR set, writes what a user sees after a short exchange.
    void renders_for_review() {
        const QString folder = qEnvironmentVariable("LINTOR_RENDER_DIR");
        if (folder.isEmpty())
            QSKIP("set LINTOR_RENDER_DIR to write the renders");
        // The style sheet is set on the whole application and stays there. A test added after this
        // one would run with it whenever the render folder is set.
        qApp->setStyleSheet(with_kezu_kit_style(chat_style_sheet()));
        const auto pair = m_server.seed_demo();
        Client brown, white;
        brown.start(m_server.api_url());
        white.start(m_server.api_url());
        brown.controller->handle_activation(pair[0].activation_link);
        white.controller->handle_activation(pair[1].activation_link);
        QTRY_VERIFY_WITH_TIMEOUT(test::ControllerProbe(brown.controller).chat_page() &&
                                     test::ControllerProbe(white.controller).chat_page(),
                                 15000);
        // Both sockets have to be open before anything is sent, so that the pictures show a live
        // exchange.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_server.connection_count(pair[0].id) > 0 && m_server.connection_count(pair[1].id) > 0, 15000);
        test::ControllerProbe(brown.controller)
            .messages()
            ->send_message(QStringLiteral("下班一起去吃火锅吧？"));
        QTRY_COMPARE_WITH_TIMEOUT(test::PetProbe(white.pet()).last_message(),
                                  QStringLiteral("下班一起去吃火锅吧？"), 15000);
        test::ControllerProbe(white.controller)
            .messages()
            ->send_message(QStringLiteral("好呀好呀，我想吃虾滑"));
        test::ControllerProbe(brown.controller).messages()->send_interaction(QStringLiteral("hug"));
        // A short pause with the event loop running, so the reply and the hug can arrive and be
        // drawn before the pictures are taken.
        QTest::qWait(600);
        // grab() paints the widget into a pixmap, so other windows lying over it do not show.
        white.pet()->grab().save(folder + "/pet_white_received.png");
        brown.pet()->grab().save(folder + "/pet_brown.png");
        test::ControllerProbe(brown.controller)
            .desktop()
            ->tray_menu()
            ->grab()
            .save(folder + "/tray_menu.png");
        // For a paired account this opens the chat window, where a guest is sent to the login
        // page.
        test::ControllerProbe(brown.controller).desktop()->show_chat();
        test::ControllerProbe(brown.controller).window()->resize(600, 800);
        QTest::qWait(300);
        test::ControllerProbe(brown.controller).window()->grab().save(folder + "/chat_window.png");
    }
};

// Makes the QApplication that the clients receive as qApp and runs the slots on it. The include
// after it is needed because a class with Q_OBJECT is defined in a .cpp file, so its generated
// code has to be compiled here.
QTEST_MAIN(TestApplicationController)
#include "tst_application_controller.moc"
