// The account website driven like a browser: register, hand the login to the desktop, pair by
// invitation code, log out and in again; forms from elsewhere are refused.

#include "server_fixture.h"

using namespace lintor;
using namespace lintor::server;
using namespace lintor::server::testing;

namespace {

struct Activation {
    QString grant;
    QString instance;
    bool has_instance = false;
};

std::optional<Activation> activation_in(const HttpResult &page) {
    static const QRegularExpression pattern(QStringLiteral(
        "<textarea[^>]*>kezu://login\\?token=([A-Za-z0-9_%-]+)(&amp;instance=([^<]*))?</textarea>"));
    const QRegularExpressionMatch match = pattern.match(page.text());
    if (!match.hasMatch())
        return std::nullopt;
    return Activation{QUrl::fromPercentEncoding(match.captured(1).toLatin1()),
                      QUrl::fromPercentEncoding(match.captured(3).toLatin1()), match.hasCaptured(2)};
}

QString invitation_code(const HttpResult &page) {
    static const QRegularExpression pattern(QStringLiteral("id=\"invite-code\">([A-Z0-9]+)<"));
    return pattern.match(page.text()).captured(1);
}

} // namespace

class TestServerWebsite : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pairing_end_to_end();
    void login_hands_over_to_desktop_data();
    void login_hands_over_to_desktop();
    void forms_from_elsewhere_are_refused_data();
    void forms_from_elsewhere_are_refused();
    void registration_mistakes_are_explained_data();
    void registration_mistakes_are_explained();
    void same_roles_cannot_pair();

private:
    QString web(const QString &path) const { return m_fixture->server.website_url() + path.mid(1); }
    QString desktop_session(const QString &grant) {
        HttpClient client;
        const HttpResult result =
            client.api("POST", m_fixture->server.api_url() + "/api/auth/desktop-session", grant);
        return result.status == 200 ? qstr(result.json()["token"].get<std::string>()) : QString();
    }
    Json me(const QString &token) {
        HttpClient client;
        return client.api("GET", m_fixture->server.api_url() + "/api/me", token).json();
    }
    // Fetches `page` and posts `fields` plus its form token to `action`.
    HttpResult submit(HttpClient &browser, const QString &page, const QString &action,
                      QList<QPair<QString, QString>> fields) {
        const HttpResult form = browser.request("GET", web(page));
        fields.append({QStringLiteral("form_token"), HttpClient::form_token(form)});
        return browser.post_form(web(action), fields);
    }

    std::unique_ptr<ServerFixture> m_fixture;
};

void TestServerWebsite::init() {
    m_fixture = std::make_unique<ServerFixture>();
    QVERIFY(m_fixture->start());
}

void TestServerWebsite::cleanup() {
    m_fixture.reset();
}

void TestServerWebsite::pairing_end_to_end() {
    HttpClient brown_browser, white_browser;

    const HttpResult register_page =
        brown_browser.request("GET", web("/register/?source=desktop&instance=two"));
    QCOMPARE(register_page.status, 200);
    const QByteArray form_cookie = register_page.header("Set-Cookie");
    QVERIFY(form_cookie.contains("HttpOnly"));
    QVERIFY(form_cookie.contains("SameSite=Lax"));
    QVERIFY(!HttpClient::form_token(register_page).isEmpty());

    const HttpResult registered =
        brown_browser.post_form(web("/register/"), {{"login", "bubu"},
                                                    {"password", "secret-pass"},
                                                    {"password2", "secret-pass"},
                                                    {"role", "brown"},
                                                    {"source", "desktop"},
                                                    {"instance", "two"},
                                                    {"form_token", HttpClient::form_token(register_page)}});
    QCOMPARE(registered.status, 200);
    const std::optional<Activation> activation = activation_in(registered);
    QVERIFY2(activation, registered.body.constData());
    QVERIFY(activation->has_instance);
    QCOMPARE(activation->instance, QStringLiteral("two"));
    const QString brown_token = desktop_session(activation->grant);
    QVERIFY(!brown_token.isEmpty());
    QVERIFY(desktop_session(activation->grant).isEmpty()); // one-time
    QVERIFY(me(brown_token)["conversation_id"].is_null());

    const HttpResult white_registered = submit(
        white_browser, "/register/", "/register/",
        {{"login", "yier"}, {"password", "other-pass"}, {"password2", "other-pass"}, {"role", "white"}});
    QCOMPARE(white_registered.status, 303);
    QCOMPARE(white_registered.header("Location"), QByteArray("/account/"));
    QVERIFY(white_browser.request("GET", web("/account/")).text().contains("yier"));

    const HttpResult invitation = submit(brown_browser, "/invite/", "/invite/create", {});
    QCOMPARE(invitation.status, 200);
    const QString code = invitation_code(invitation);
    QCOMPARE(code.size(), 8);

    // Typed by hand: lower case, with blanks.
    const QString typed =
        QStringLiteral(" ") + code.left(4).toLower() + QStringLiteral(" ") + code.mid(4) + " ";
    const HttpResult accepted = submit(white_browser, "/invite/", "/invite/accept", {{"code", typed}});
    QCOMPARE(accepted.status, 200);
    QVERIFY2(accepted.text().contains(QStringLiteral("已经绑定啦")), accepted.body.constData());

    const Json record = me(brown_token);
    QVERIFY(record["conversation_id"].is_number_integer());
    QCOMPARE_JSON(record["partner_role"], "white");
    QCOMPARE_JSON(record["partner_account"], "yier");
    // The code is spent.
    HttpClient third;
    submit(third, "/register/", "/register/",
           {{"login", "third"}, {"password", "third-pass"}, {"password2", "third-pass"}, {"role", "white"}});
    const HttpResult reused = submit(third, "/invite/", "/invite/accept", {{"code", code}});
    QCOMPARE(reused.status, 400);

    const HttpResult logged_out = submit(brown_browser, "/account/", "/logout/", {});
    QCOMPARE(logged_out.status, 303);
    const HttpResult after = brown_browser.request("GET", web("/account/"));
    QCOMPARE(after.status, 303);
    QVERIFY(after.header("Location").startsWith("/login/"));
    // The website's logout leaves the desktop session alone.
    QVERIFY(!me(brown_token)["id"].is_null());
}

void TestServerWebsite::login_hands_over_to_desktop_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("has_instance");
    QTest::addColumn<QString>("instance");
    QTest::newRow("default instance") << "?source=desktop" << false << "";
    QTest::newRow("named instance") << "?source=desktop&instance=work" << true << "work";
    QTest::newRow("empty instance") << "?source=desktop&instance=" << false << "";
}

void TestServerWebsite::login_hands_over_to_desktop() {
    QFETCH(QString, query);
    QFETCH(bool, has_instance);
    QFETCH(QString, instance);
    const qint64 id = m_fixture->server.create_account(QStringLiteral("login_me"),
                                                       QStringLiteral("password-9"), QStringLiteral("white"));
    QVERIFY(id);
    HttpClient browser;
    const HttpResult page = browser.request("GET", web("/login/" + query));
    QList<QPair<QString, QString>> fields = {
        {"login", "login_me"}, {"source", "desktop"}, {"form_token", HttpClient::form_token(page)}};
    if (query.contains(QStringLiteral("instance=")))
        fields.append({QStringLiteral("instance"), instance});

    QList<QPair<QString, QString>> wrong = fields;
    wrong.append({QStringLiteral("password"), QStringLiteral("password-0")});
    const HttpResult refused = browser.post_form(web("/login/"), wrong);
    QCOMPARE(refused.status, 400);
    QVERIFY(refused.text().contains(QStringLiteral("账号或密码不正确")));
    QVERIFY(!activation_in(refused));

    fields.append({QStringLiteral("password"), QStringLiteral("password-9")});
    const HttpResult accepted = browser.post_form(web("/login/"), fields);
    QCOMPARE(accepted.status, 200);
    QVERIFY(accepted.header("Set-Cookie").contains("kezu_session="));
    const std::optional<Activation> activation = activation_in(accepted);
    QVERIFY2(activation, accepted.body.constData());
    QCOMPARE(activation->has_instance, has_instance);
    QCOMPARE(activation->instance, instance);
    QCOMPARE_JSON(me(desktop_session(activation->grant))["id"], id);

    // Signed in already, the login page offers a fresh hand-off.
    const HttpResult again = browser.request("GET", web("/login/" + query));
    QVERIFY(again.text().contains(QStringLiteral("在桌宠中登录")));
    const HttpResult handed = browser.post_form(
        web("/login/desktop"), {{"source", "desktop"}, {"form_token", HttpClient::form_token(again)}});
    const std::optional<Activation> second = activation_in(handed);
    QVERIFY(second);
    QVERIFY(second->grant != activation->grant);
}

void TestServerWebsite::forms_from_elsewhere_are_refused_data() {
    QTest::addColumn<QString>("token");
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<int>("status");
    QTest::newRow("own page") << "page" << QByteArray() << 303;
    QTest::newRow("no form token") << "" << QByteArray() << 403;
    QTest::newRow("made-up token") << "made-up-made-up-made-up-made-up-made-up" << QByteArray() << 403;
    QTest::newRow("other site") << "page" << QByteArray("http://evil.example") << 403;
}

void TestServerWebsite::forms_from_elsewhere_are_refused() {
    QFETCH(QString, token);
    QFETCH(QByteArray, origin);
    QFETCH(int, status);
    QVERIFY(m_fixture->server.create_account(QStringLiteral("victim"), QStringLiteral("password-5"),
                                             QStringLiteral("brown")));
    HttpClient browser;
    const HttpResult page = browser.request("GET", web("/login/"));
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("login"), QStringLiteral("victim"));
    form.addQueryItem(QStringLiteral("password"), QStringLiteral("password-5"));
    form.addQueryItem(QStringLiteral("form_token"),
                      token == QLatin1String("page") ? HttpClient::form_token(page) : token);
    QList<QPair<QByteArray, QByteArray>> headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    if (!origin.isEmpty())
        headers.append({"Origin", origin});
    const HttpResult result =
        browser.request("POST", web("/login/"), form.toString(QUrl::FullyEncoded).toUtf8(), headers);
    QCOMPARE(result.status, status);
    if (status == 403)
        QVERIFY(!result.header("Set-Cookie").contains("kezu_session="));
}

void TestServerWebsite::registration_mistakes_are_explained_data() {
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("message");
    QTest::newRow("taken") << "taken_name"
                           << "password-1"
                           << "password-1"
                           << "brown"
                           << "该账号名已被注册";
    QTest::newRow("taken, other case") << "TAKEN_NAME"
                                       << "password-1"
                                       << "password-1"
                                       << "brown"
                                       << "该账号名已被注册";
    QTest::newRow("mismatch") << "fresh"
                              << "password-1"
                              << "password-2"
                              << "brown"
                              << "两次输入的密码不一致";
    QTest::newRow("short password") << "fresh"
                                    << "short"
                                    << "short"
                                    << "white"
                                    << "密码需为 8 到 128 个字符";
    QTest::newRow("unsafe login") << "../etc"
                                  << "password-1"
                                  << "password-1"
                                  << "white"
                                  << "账号名需为";
    QTest::newRow("no role") << "fresh"
                             << "password-1"
                             << "password-1"
                             << ""
                             << "请选择角色";
}

void TestServerWebsite::registration_mistakes_are_explained() {
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(QString, repeat);
    QFETCH(QString, role);
    QFETCH(QString, message);
    QVERIFY(m_fixture->server.create_account(QStringLiteral("taken_name"), QStringLiteral("password-1"),
                                             QStringLiteral("brown")));
    HttpClient browser;
    const HttpResult result =
        submit(browser, "/register/", "/register/",
               {{"login", login}, {"password", password}, {"password2", repeat}, {"role", role}});
    QCOMPARE(result.status, 400);
    QVERIFY2(result.text().contains(message), qPrintable(message));
    QVERIFY(!result.header("Set-Cookie").contains("kezu_session="));
}

void TestServerWebsite::same_roles_cannot_pair() {
    HttpClient first, second;
    submit(first, "/register/", "/register/",
           {{"login", "first"}, {"password", "password-1"}, {"password2", "password-1"}, {"role", "brown"}});
    submit(second, "/register/", "/register/",
           {{"login", "second"}, {"password", "password-2"}, {"password2", "password-2"}, {"role", "brown"}});
    const QString code = invitation_code(submit(first, "/invite/", "/invite/create", {}));
    QVERIFY(!code.isEmpty());
    const HttpResult refused = submit(second, "/invite/", "/invite/accept", {{"code", code}});
    QCOMPARE(refused.status, 400);
    QVERIFY(refused.text().contains(QStringLiteral("同一个角色")));

    // Switching the role on the account page lets the same code work.
    QCOMPARE(submit(second, "/account/", "/account/role", {{"role", "white"}}).status, 200);
    const HttpResult accepted = submit(second, "/invite/", "/invite/accept", {{"code", code}});
    QVERIFY(accepted.text().contains(QStringLiteral("已经绑定啦")));
}

QTEST_GUILESS_MAIN(TestServerWebsite)
#include "tst_server_website.moc"
