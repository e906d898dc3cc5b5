// The website's hand-off to the desktop through the real client and the real in-process server:
// the client opens the website with the digest of a secret of its own, a browser signs in there,
// and the kezu:// link the page hands back signs in only the desktop holding that secret, whoever
// else read the link off a command line. A link for another account than the signed-in one asks
// before it switches.
#include "../server/server_fixture.h"
#include "app/account_switch_prompt.h"
#include "app/application_controller.h"
#include "app/desktop.h"
#include "app/session.h"
#include "common/account_state.h"
#include "controller_probe.h"
#include "fake_keyring.h"
#include "pet/pet_window.h"
#include "pet_probe.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTextDocument>

using namespace lintor;
using namespace lintor::server::testing;
using test::FakeKeyring;

namespace {

struct Client {
    QTemporaryDir dir;
    QTemporaryDir places;
    std::unique_ptr<ApplicationController> controller;
    QStringList opened;

    void start(const server::Server &server) {
        qputenv("LINTOR_DATA_DIR", dir.path().toUtf8());
        qputenv("LINTOR_API_URL", server.api_url().toUtf8());
        qputenv("LINTOR_WEB_URL", server.website_url().toUtf8());
        ApplicationController::Options options;
        options.pet_places_dir = places.path();
        auto keyring = std::make_shared<FakeKeyring::State>();
        options.keyring = [keyring] {
            return std::make_unique<FakeKeyring>(keyring);
        };
        controller = std::make_unique<ApplicationController>(qApp, options);
        test::ControllerProbe(controller).desktop()->open_url = [this](const QString &url) {
            opened << url;
        };
    }
    Session *session() const { return test::ControllerProbe(controller).session(); }
    AccountSwitchPrompt *prompt() const { return test::ControllerProbe(controller).account_switch_prompt(); }
    QString state() const {
        return account_state_text(test::PetProbe(test::ControllerProbe(controller).pet()).account_state());
    }
    QString account() const { return session()->account() ? session()->account()->name : QString(); }
    QString notice() const { return test::PetProbe(test::ControllerProbe(controller).pet()).bubble_text(); }
    // Signs in with `link` and waits for the answer to be handled.
    void activate(const QString &link) {
        QSignalSpy settled(session(), &Session::settled);
        controller->handle_activation(link);
        QVERIFY(settled.wait(15000));
    }
};

QString query_value(const QString &url, const QString &key) {
    return QUrlQuery(QUrl(url).query()).queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace

class TestDesktopHandoff : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_server_dir;
    server::Server m_server;
    int m_accounts = 0;

    qint64 new_account(QString *login) {
        *login = QStringLiteral("handoff%1_%2").arg(QCoreApplication::applicationPid()).arg(++m_accounts);
        QString error;
        const qint64 id =
            m_server.create_account(*login, QStringLiteral("password-1"), QStringLiteral("brown"), &error);
        if (!id)
            qWarning("%s", qPrintable(error));
        return id;
    }

    // What a browser does with the address the desktop opened: the login form there, with every
    // hidden field the page put in it, and the kezu:// link of the hand-off page that answers.
    QString sign_in_on_website(const QString &address, const QString &login) {
        HttpClient browser;
        const HttpResult form = browser.request("GET", address);
        QList<QPair<QString, QString>> fields = {{QStringLiteral("login"), login},
                                                 {QStringLiteral("password"), QStringLiteral("password-1")}};
        static const QRegularExpression hidden(
            QStringLiteral("<input type=\"hidden\" name=\"([a-z_]+)\" value=\"([^\"]*)\">"));
        for (auto it = hidden.globalMatch(form.text()); it.hasNext();) {
            const QRegularExpressionMatch field = it.next();
            fields.append({field.captured(1), field.captured(2)});
        }
        const HttpResult handoff =
            browser.post_form(m_server.website_url() + QStringLiteral("login/"), fields);
        static const QRegularExpression link(QStringLiteral("<textarea[^>]*>(kezu://[^<]*)</textarea>"));
        QTextDocument unescaped;
        unescaped.setHtml(link.match(handoff.text()).captured(1));
        return unescaped.toPlainText();
    }
    int exchange_status(const QString &grant, const std::optional<Json> &body) {
        HttpClient thief;
        return thief
            .api("POST", m_server.api_url() + QStringLiteral("/api/auth/desktop-session"), grant, body)
            .status;
    }

private slots:
    void initTestCase() {
        qputenv("LINTOR_INSTANCE_ID", QByteArray("test-handoff"));
        server::Server::Options options;
        options.data_dir = m_server_dir.path();
        QString error;
        QVERIFY2(m_server.start(options, &error), qPrintable(error));
    }

    // Someone who read the link (the handler's command line) redeems its grant first, with what
    // the link and the website address show; the desktop that opened the website still signs in.
    void a_grant_read_off_the_link_is_useless_data() {
        QTest::addColumn<QString>("sent"); // what the thief sends as the secret
        QTest::newRow("no secret") << QString();
        QTest::newRow("the digest from the link") << QStringLiteral("digest");
        QTest::newRow("a secret of its own") << DesktopNonce::generate().secret;
    }
    void a_grant_read_off_the_link_is_useless() {
        QFETCH(QString, sent);
        QString login;
        const qint64 id = new_account(&login);
        QVERIFY(id);
        Client client;
        client.start(m_server);
        test::ControllerProbe(client.controller).desktop()->open_account_website(QStringLiteral("/login/"));
        QCOMPARE(client.opened.size(), 1);
        const QString digest = query_value(client.opened[0], QStringLiteral("desktop_nonce"));
        QVERIFY2(DesktopNonce::is_digest(digest), qPrintable(client.opened[0]));

        const QString link = sign_in_on_website(client.opened[0], login);
        QCOMPARE(query_value(link, QStringLiteral("desktop_nonce")), digest);
        const QString grant = query_value(link, QStringLiteral("token"));
        QVERIFY2(!grant.isEmpty(), qPrintable(link));
        if (sent == QLatin1String("digest"))
            sent = digest;
        QCOMPARE(exchange_status(grant, sent.isEmpty()
                                            ? std::nullopt
                                            : std::optional<Json>(Json{{"desktop_nonce", ustr(sent)}})),
                 401);
        QCOMPARE(m_server.desktop_session_count(id), 0);

        client.activate(link);
        QCOMPARE(client.state(), QStringLiteral("unbound"));
        QCOMPARE(client.account(), login);
        QCOMPARE(m_server.desktop_session_count(id), 1);
        // Spent, even for the secret's holder.
        const std::optional<QString> secret =
            test::ControllerProbe(client.controller).desktop()->website_nonces().secret_for(digest);
        QVERIFY(secret);
        QCOMPARE(exchange_status(grant, Json{{"desktop_nonce", ustr(*secret)}}), 401);
    }

    // Grants bound to nobody (the demo's, older websites') sign in as they always did, also on a
    // desktop that keeps secrets of its own; and the server says it binds grants.
    void an_unbound_grant_still_signs_in() {
        QString login;
        const qint64 id = new_account(&login);
        QVERIFY(id);
        HttpClient client;
        const HttpResult exchanged =
            client.api("POST", m_server.api_url() + QStringLiteral("/api/auth/desktop-session"),
                       m_server.issue_grant(id));
        QCOMPARE(exchanged.status, 200);
        QCOMPARE_JSON(exchanged.json()["grant_binding"], true);

        Client desktop;
        desktop.start(m_server);
        test::ControllerProbe(desktop.controller).desktop()->open_account_website(QStringLiteral("/login/"));
        desktop.activate(m_server.activation_link(id, QStringLiteral("test-handoff")));
        QCOMPARE(desktop.state(), QStringLiteral("unbound"));
        QCOMPARE(desktop.account(), login);
    }

    // A signed-in desktop asks before a link switches it to another account, and only then.
    void a_link_for_another_account_asks_first_data() {
        QTest::addColumn<bool>("other");
        QTest::addColumn<QString>("answer"); // "switch", "keep", "close"; empty: no question
        QTest::newRow("same account") << false << QString();
        QTest::newRow("other account, kept") << true << "keep";
        QTest::newRow("other account, closed") << true << "close";
        QTest::newRow("other account, switched") << true << "switch";
    }
    void a_link_for_another_account_asks_first() {
        QFETCH(bool, other);
        QFETCH(QString, answer);
        QString current, arriving;
        const qint64 current_id = new_account(&current);
        const qint64 arriving_id = other ? new_account(&arriving) : current_id;
        if (!other)
            arriving = current;
        QVERIFY(current_id && arriving_id);
        Client client;
        client.start(m_server);
        client.activate(m_server.activation_link(current_id));
        QCOMPARE(client.account(), current);
        const QString current_token = client.session()->token().value_or(QString());

        client.activate(m_server.activation_link(arriving_id));
        if (!other) {
            QVERIFY(!client.prompt()->is_open());
            QCOMPARE(client.account(), current);
            QVERIFY(client.session()->token() != current_token); // the link's own session
            QCOMPARE(client.notice(), QStringLiteral("登录成功"));
            return;
        }
        QVERIFY(client.prompt()->is_open());
        QCOMPARE(client.prompt()->text(),
                 QStringLiteral("要以 %1 的身份登录吗？当前是 %2").arg(arriving, current));
        // Nothing changed before the answer.
        QCOMPARE(client.account(), current);
        QCOMPARE(client.session()->token().value_or(QString()), current_token);

        if (answer == QLatin1String("switch")) {
            client.prompt()->switch_button()->click();
            QCOMPARE(client.account(), arriving);
            QCOMPARE(client.state(), QStringLiteral("unbound"));
            QCOMPARE(client.notice(), QStringLiteral("登录成功"));
            QCOMPARE(m_server.desktop_session_count(arriving_id), 1);
        } else {
            if (answer == QLatin1String("keep"))
                client.prompt()->keep_button()->click();
            else
                QVERIFY(QMetaObject::invokeMethod(client.prompt()->switch_button()->window(), "reject"));
            QCOMPARE(client.account(), current);
            QCOMPARE(client.session()->token().value_or(QString()), current_token);
            QCOMPARE(client.state(), QStringLiteral("unbound"));
            // The declined session is logged out on the server; the kept one lives on.
            QTRY_COMPARE_WITH_TIMEOUT(m_server.desktop_session_count(arriving_id), 0, 15000);
            QCOMPARE(m_server.desktop_session_count(current_id), 1);
        }
        QVERIFY(!client.prompt()->is_open());
    }
};

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    TestDesktopHandoff test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop_handoff.moc"
