// The account website driven like a browser: register, hand the login to the desktop, pair by
// invitation code, unpair, log out and in again; forms from elsewhere are refused; every answer
// carries the security headers. (tst_website_browser.py drives the same pages in Chromium.)

#include "common/desktop_nonce.h"
#include "server_fixture.h"

using namespace lintor;
using namespace lintor::server;
using namespace lintor::server::testing;

namespace {

// What a hand-off page's link carries, already percent-decoded. `has_instance` tells a link
// without an instance part from one whose instance is empty, which `instance` alone could not.
struct Activation {
    QString grant;
    QString instance;
    bool has_instance = false;
};

// Reads the link out of the page's textarea, where "&" is written as "&amp;". Group 2 is the whole
// optional instance part and group 3 its value: "token=ab%2Dc&amp;instance=two" gives grant "ab-c"
// and instance "two". The closing tag must follow directly, so a link with further parameters
// doesn't match and yields nullopt, as does a page without a link.
std::optional<Activation> activation_in(const HttpResult &page) {
    static const QRegularExpression pattern(QStringLiteral(
        "<textarea[^>]*>kezu://login\\?token=([A-Za-z0-9_%-]+)(&amp;instance=([^<]*))?</textarea>"));
    const QRegularExpressionMatch match = pattern.match(page.text());
    if (!match.hasMatch())
        return std::nullopt;
    return Activation{QUrl::fromPercentEncoding(match.captured(1).toLatin1()),
                      QUrl::fromPercentEncoding(match.captured(3).toLatin1()), match.hasCaptured(2)};
}

// Gives an empty string when the page shows no code, so callers check the size or emptiness before
// relying on it.
QString invitation_code(const HttpResult &page) {
    static const QRegularExpression pattern(QStringLiteral("id=\"invite-code\">([A-Z0-9]+)<"));
    return pattern.match(page.text()).captured(1);
}

} // namespace

// Qt Test calls init and cleanup around each test function and each data row, and takes a slot
// ending in `_data` as the source of rows for the test of that name. Every row therefore starts
// with a new server and no accounts, and rows can reuse the same login names.
class TestServerWebsite : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pairing_end_to_end();
    void login_hands_over_to_desktop_data();
    void login_hands_over_to_desktop();
    void handoff_binds_the_grant_to_the_desktop_nonce_data();
    void handoff_binds_the_grant_to_the_desktop_nonce();
    void forms_from_elsewhere_are_refused_data();
    void forms_from_elsewhere_are_refused();
    void form_tokens_belong_to_their_session_data();
    void form_tokens_belong_to_their_session();
    void registration_mistakes_are_explained_data();
    void registration_mistakes_are_explained();
    void same_roles_cannot_pair();
    void unpairing_asks_for_the_password();
    void refusals_lead_back_data();
    void refusals_lead_back();
    void answers_carry_the_security_headers_data();
    void answers_carry_the_security_headers();
    void form_targets_answer_a_get_with_their_page();

private:
    // `path` must start with "/": mid(1) drops that slash because the website's base address
    // already ends in one.
    QString web(const QString &path) const { return m_fixture->server.website_url() + path.mid(1); }
    // Exchanges a grant for a desktop session token, sending the grant where other calls send
    // their token. Any status but 200 becomes an empty string, which the tests read as a refused
    // grant. A client of its own keeps the browser's cookies out of the exchange.
    QString desktop_session(const QString &grant) {
        HttpClient client;
        const HttpResult result =
            client.api("POST", m_fixture->server.api_url() + "/api/auth/desktop-session", grant);
        return result.status == 200 ? qstr(result.json()["token"].get<std::string>()) : QString();
    }
    // The status isn't checked, so with a refused token the caller gets whatever JSON came back.
    // Compare a member that a real account record fills, such as "id".
    Json me(const QString &token) {
        HttpClient client;
        return client.api("GET", m_fixture->server.api_url() + "/api/me", token).json();
    }
    // Fetches `page` and posts `fields` plus its form token to `action`.
    HttpResult submit(HttpClient &browser, const QString &page, const QString &action,
                      QList<QPair<QString, QString>> fields) {
        // The GET also leaves the form cookie in `browser`, and the POST has to send it back along
        // with the token. Both requests must therefore go through the same client.
        const HttpResult form = browser.request("GET", web(page));
        fields.append({QStringLiteral("form_token"), HttpClient::form_token(form)});
        return browser.post_form(web(action), fields);
    }

    // Held by pointer so that init can build a new server and cleanup can destroy it between
    // tests.
    std::unique_ptr<ServerFixture> m_fixture;
};

// When the check fails here, Qt Test skips the test function, so the tests may use m_fixture
// without looking.
void TestServerWebsite::init() {
    m_fixture = std::make_unique<ServerFixture>();
    QVERIFY(m_fixture->start());
}

// Also runs after a failed test, so its server is gone before the next one starts.
void TestServerWebsite::cleanup() {
    m_fixture.reset();
}

// Follows two accounts through one story in which later steps depend on earlier ones: the brown
// desktop token obtained at registration is used again to watch the pairing appear and to outlive
// the website's logout.
void TestServerWebsite::pairing_end_to_end() {
    HttpClient brown_browser, white_browser;

    // "source=desktop" is what asks for a hand-off, and "instance" says which desktop instance it
    // is meant for. The form has to post both again, since the registration answer is built from
    // the posted fields.
    const HttpResult register_page =
        brown_browser.request("GET", web("/register/?source=desktop&instance=two"));
    QCOMPARE(register_page.status, 200);
    // HttpOnly keeps page scripts from reading the cookie, and SameSite=Lax keeps browsers from
    // sending it with a post made by another site.
    const QByteArray form_cookie = register_page.header("Set-Cookie");
    QVERIFY(form_cookie.contains("HttpOnly"));
    QVERIFY(form_cookie.contains("SameSite=Lax"));
    QVERIFY(!HttpClient::form_token(register_page).isEmpty());

    // Posted directly instead of through `submit`, because the page has already been fetched for
    // the checks above and its token is used here.
    const HttpResult registered =
        brown_browser.post_form(web("/register/"), {{"login", "bubu"},
                                                    {"password", "secret-pass"},
                                                    {"password2", "secret-pass"},
                                                    {"role", "brown"},
                                                    {"source", "desktop"},
                                                    {"instance", "two"},
                                                    {"form_token", HttpClient::form_token(register_page)}});
    // A desktop registration answers 200 with the page that holds the link. The white account
    // below registers without a source and is redirected with 303 instead.
    QCOMPARE(registered.status, 200);
    const std::optional<Activation> activation = activation_in(registered);
    QVERIFY2(activation, registered.body.constData());
    QVERIFY(activation->has_instance);
    QCOMPARE(activation->instance, QStringLiteral("two"));
    const QString brown_token = desktop_session(activation->grant);
    QVERIFY(!brown_token.isEmpty());
    QVERIFY(desktop_session(activation->grant).isEmpty()); // one-time
    // Not paired yet. The same token is asked again after the invitation and must then show a
    // conversation.
    QVERIFY(me(brown_token)["conversation_id"].is_null());

    const HttpResult white_registered = submit(
        white_browser, "/register/", "/register/",
        {{"login", "yier"}, {"password", "other-pass"}, {"password2", "other-pass"}, {"role", "white"}});
    QCOMPARE(white_registered.status, 303);
    QCOMPARE(white_registered.header("Location"), QByteArray("/account/?welcome=new"));
    // The client reports the redirect rather than following it, so the test opens the target
    // itself.
    const QString greeting = white_browser.request("GET", web("/account/?welcome=new")).text();
    QVERIFY2(greeting.contains(QStringLiteral("欢迎加入，yier")), qPrintable(greeting));
    QVERIFY(!greeting.contains(QStringLiteral("欢迎回来")));

    const HttpResult invitation = submit(brown_browser, "/invite/", "/invite/create", {});
    QCOMPARE(invitation.status, 200);
    const QString code = invitation_code(invitation);
    QCOMPARE(code.size(), 8);

    // Typed by hand: lower case, with blanks.
    const QString typed =
        QStringLiteral(" ") + code.left(4).toLower() + QStringLiteral(" ") + code.mid(4) + " ";
    // A code "ABCDEFGH" is typed as " abcd EFGH ". The server has to drop the blanks, inside as
    // well as around it, and ignore case to find the invitation.
    const HttpResult accepted = submit(white_browser, "/invite/", "/invite/accept", {{"code", typed}});
    QCOMPARE(accepted.status, 200);
    QVERIFY2(accepted.text().contains(QStringLiteral("已经绑定啦")), accepted.body.constData());

    // The desktop's token dates from before the pairing, so the record shows the new partner
    // without a new sign-in.
    const Json record = me(brown_token);
    QVERIFY(record["conversation_id"].is_number_integer());
    QCOMPARE_JSON(record["partner_role"], "white");
    QCOMPARE_JSON(record["partner_account"], "yier");
    // The code is spent.
    HttpClient third;
    // The third account is white, the role that fits the brown inviter, so the refusal below can't
    // come from a clash of roles.
    submit(third, "/register/", "/register/",
           {{"login", "third"}, {"password", "third-pass"}, {"password2", "third-pass"}, {"role", "white"}});
    const HttpResult reused = submit(third, "/invite/", "/invite/accept", {{"code", code}});
    QCOMPARE(reused.status, 400);

    const HttpResult logged_out = submit(brown_browser, "/account/", "/logout/", {});
    QCOMPARE(logged_out.status, 303);
    // The redirect to the login page shows that the website session has really ended, beyond the
    // logout answering as expected.
    const HttpResult after = brown_browser.request("GET", web("/account/"));
    QCOMPARE(after.status, 303);
    QVERIFY(after.header("Location").startsWith("/login/"));
    // The website's logout leaves the desktop session alone.
    QVERIFY(!me(brown_token)["id"].is_null());
    // Signing in again greets a returning user.
    const HttpResult back =
        submit(brown_browser, "/login/", "/login/", {{"login", "bubu"}, {"password", "secret-pass"}});
    // No "welcome=new" in the address this time, which is what separates this greeting from the
    // one after registering.
    QCOMPARE(back.header("Location"), QByteArray("/account/"));
    QVERIFY(brown_browser.request("GET", web("/account/")).text().contains(QStringLiteral("欢迎回来，bubu")));
}

void TestServerWebsite::login_hands_over_to_desktop_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("has_instance");
    QTest::addColumn<QString>("instance");
    QTest::newRow("default instance") << "?source=desktop" << false << "";
    QTest::newRow("named instance") << "?source=desktop&instance=work" << true << "work";
    // An instance that is present but empty counts as none: the link must leave the part out
    // altogether.
    QTest::newRow("empty instance") << "?source=desktop&instance=" << false << "";
}

void TestServerWebsite::login_hands_over_to_desktop() {
    QFETCH(QString, query);
    QFETCH(bool, has_instance);
    QFETCH(QString, instance);
    // Created straight on the server, so the test doesn't depend on the registration form. The id
    // is kept to check at the end whose session the grant opens.
    const qint64 id = m_fixture->server.create_account(QStringLiteral("login_me"),
                                                       QStringLiteral("password-9"), QStringLiteral("white"));
    QVERIFY(id);
    HttpClient browser;
    const HttpResult page = browser.request("GET", web("/login/" + query));
    // The password is left out here and added per attempt, so the wrong and the right submission
    // share the other fields.
    QList<QPair<QString, QString>> fields = {
        {"login", "login_me"}, {"source", "desktop"}, {"form_token", HttpClient::form_token(page)}};
    // Follows the query and not the expected result: the "empty instance" row posts an empty
    // field, while the default row posts none.
    if (query.contains(QStringLiteral("instance=")))
        fields.append({QStringLiteral("instance"), instance});

    QList<QPair<QString, QString>> wrong = fields;
    wrong.append({QStringLiteral("password"), QStringLiteral("password-0")});
    // A wrong password must bring an explanation and no link; otherwise a grant would be handed
    // out without a sign-in.
    const HttpResult refused = browser.post_form(web("/login/"), wrong);
    QCOMPARE(refused.status, 400);
    QVERIFY(refused.text().contains(QStringLiteral("账号或密码不正确")));
    QVERIFY(!activation_in(refused));

    // A form token serves one submission: the refusal's page brings the next one.
    fields.removeIf([](const auto &field) { return field.first == QLatin1String("form_token"); });
    fields.append({QStringLiteral("form_token"), HttpClient::form_token(refused)});
    fields.append({QStringLiteral("password"), QStringLiteral("password-9")});
    const HttpResult accepted = browser.post_form(web("/login/"), fields);
    QCOMPARE(accepted.status, 200);
    // One login does both: it signs the browser in through the cookie and hands the desktop a
    // grant of its own.
    QVERIFY(accepted.header("Set-Cookie").contains("kezu_session="));
    const std::optional<Activation> activation = activation_in(accepted);
    QVERIFY2(activation, accepted.body.constData());
    QCOMPARE(activation->has_instance, has_instance);
    QCOMPARE(activation->instance, instance);
    // Follows the chain to its end: the grant becomes a session token, and that token must name
    // the account created above.
    QCOMPARE_JSON(me(desktop_session(activation->grant))["id"], id);
    // The page opens the link through the served script: nothing inline that the policy blocks.
    QVERIFY(accepted.text().contains(QStringLiteral("<script src=\"/static/handoff.js\"></script>")));
    // Matches a script tag without attributes, style elements and attributes, "on…" handlers and
    // "javascript:" addresses. The served script's tag has a src attribute and so doesn't match
    // "<script>".
    static const QRegularExpression inline_code(
        QStringLiteral("<script>|<style|\\sstyle=|\\son[a-z]+=|javascript:"));
    QVERIFY2(!inline_code.match(accepted.text()).hasMatch(), accepted.body.constData());

    // Signed in already, the login page offers a fresh hand-off.
    const HttpResult again = browser.request("GET", web("/login/" + query));
    QVERIFY(again.text().contains(QStringLiteral("在桌宠中登录")));
    // The browser's session stands in for the password here, so the form token is enough. The
    // grant must be a new one, as the first was spent by the exchange above.
    const HttpResult handed = browser.post_form(
        web("/login/desktop"), {{"source", "desktop"}, {"form_token", HttpClient::form_token(again)}});
    const std::optional<Activation> second = activation_in(handed);
    QVERIFY(second);
    QVERIFY(second->grant != activation->grant);
}

void TestServerWebsite::handoff_binds_the_grant_to_the_desktop_nonce_data() {
    QTest::addColumn<QString>("nonce"); // "desktop_nonce" in the address the desktop opened
    QTest::addColumn<bool>("bound");
    // Rows are built once, before the first of them runs, so the full digest and the shortened one
    // come from the same nonce.
    const DesktopNonce nonce = DesktopNonce::generate();
    QTest::newRow("a digest") << nonce.digest << true;
    // Only a digest's form is carried (it lands in links and forms); the grant is then bound to
    // nobody, as for a desktop that sent none.
    QTest::newRow("markup") << QStringLiteral("\"><b>x</b>") << false;
    QTest::newRow("one character short") << nonce.digest.left(42) << false;
}

void TestServerWebsite::handoff_binds_the_grant_to_the_desktop_nonce() {
    QFETCH(QString, nonce);
    QFETCH(bool, bound);
    QVERIFY(m_fixture->server.create_account(QStringLiteral("nonce_me"), QStringLiteral("password-9"),
                                             QStringLiteral("white")));
    // Percent-encoding carries the markup row through the address unharmed, so the server gets the
    // quotes and angle brackets exactly as written.
    const QString query = QStringLiteral("?source=desktop&desktop_nonce=") +
                          QString::fromLatin1(QUrl::toPercentEncoding(nonce));
    HttpClient browser;
    // The nonce travels twice, in the page's address and as a posted field. Posting it unfiltered
    // means the login handler has to judge its form too, even if the page had already dropped it.
    const HttpResult handed = submit(
        browser, "/login/" + query, "/login/",
        {{"login", "nonce_me"}, {"password", "password-9"}, {"source", "desktop"}, {"desktop_nonce", nonce}});
    // activation_in would not match a link that carries a desktop_nonce, so this pattern takes the
    // whole link and leaves the parameters to QUrlQuery.
    static const QRegularExpression pattern(QStringLiteral("<textarea[^>]*>(kezu://[^<]*)</textarea>"));
    // "&amp;" has to become "&" before parsing, or the second parameter would be split off under a
    // wrong name.
    const QUrlQuery link(QUrl(pattern.match(handed.text()).captured(1).replace("&amp;", "&")).query());
    const QString grant = link.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    QVERIFY2(!grant.isEmpty(), handed.body.constData());
    // For a missing parameter queryItemValue gives an empty string, so the unbound rows also check
    // that the rejected value isn't passed on.
    QCOMPARE(link.queryItemValue(QStringLiteral("desktop_nonce")), bound ? nonce : QString());
    // Bound, the grant alone signs nobody in (the desktop's own exchange with its secret is in
    // tst_desktop_handoff); unbound, it does.
    QCOMPARE(desktop_session(grant).isEmpty(), bound);
}

void TestServerWebsite::forms_from_elsewhere_are_refused_data() {
    // "page" and "planted" in this column, and "own" and "other-port" in the next, are
    // placeholders that the test replaces, since tokens and the port are known only at run time.
    // Other values are sent as written. An empty origin or fetch_site means that the header is
    // left out.
    QTest::addColumn<QString>("token");
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<QByteArray>("fetch_site");
    QTest::addColumn<int>("status");
    QTest::newRow("own page") << "page" << QByteArray() << QByteArray() << 303;
    QTest::newRow("own page, own origin") << "page" << QByteArray("own") << QByteArray("same-origin") << 303;
    QTest::newRow("no form token") << "" << QByteArray() << QByteArray() << 403;
    QTest::newRow("made-up token") << "made-up-made-up-made-up-made-up-made-up" << QByteArray()
                                   << QByteArray() << 403;
    QTest::newRow("other site") << "page" << QByteArray("http://evil.example") << QByteArray() << 403;
    // An origin includes the port, so the same host on another port counts as elsewhere even with
    // a good token.
    QTest::newRow("other port") << "page" << QByteArray("other-port") << QByteArray() << 403;
    QTest::newRow("cross-site fetch") << "page" << QByteArray() << QByteArray("cross-site") << 403;
    // "same-site" is not "same-origin": the request comes from a neighbouring origin, and a good
    // token doesn't make up for that.
    QTest::newRow("neighbouring site") << "page" << QByteArray() << QByteArray("same-site") << 403;
    QTest::newRow("typed by the user") << "page" << QByteArray() << QByteArray("none") << 303;
    // A strict referrer policy (or a sandboxed frame) makes the browser send "null": the token
    // decides.
    QTest::newRow("null origin, page token")
        << "page" << QByteArray("null") << QByteArray("same-origin") << 303;
    QTest::newRow("null origin, no token") << "" << QByteArray("null") << QByteArray() << 403;
    QTest::newRow("null origin, cross-site")
        << "page" << QByteArray("null") << QByteArray("cross-site") << 403;
    // A cookie planted from elsewhere with a token to match: the token must be our signature.
    QTest::newRow("planted cookie") << "planted" << QByteArray("null") << QByteArray() << 403;
}

// Uses the login form because its effect is easy to see: an accepted post sets the session cookie.
// Name and password are right in all rows, so a refusal comes from the token, the origin or the
// fetch site.
void TestServerWebsite::forms_from_elsewhere_are_refused() {
    QFETCH(QString, token);
    QFETCH(QByteArray, origin);
    QFETCH(QByteArray, fetch_site);
    QFETCH(int, status);
    QVERIFY(m_fixture->server.create_account(QStringLiteral("victim"), QStringLiteral("password-5"),
                                             QStringLiteral("brown")));
    HttpClient browser;
    const HttpResult page = browser.request("GET", web("/login/"));
    const QUrl site(web("/"));
    const QByteArray own = QStringLiteral("http://127.0.0.1:%1").arg(site.port()).toUtf8();
    if (origin == "own")
        origin = own;
    else if (origin == "other-port")
        origin = QStringLiteral("http://127.0.0.1:%1").arg(site.port() + 1).toUtf8();
    // Sent as both cookie and form token. A server that merely compared the two would accept the
    // pair.
    const QString planted = QStringLiteral("planted-planted-planted-planted-planted-pl");
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("login"), QStringLiteral("victim"));
    form.addQueryItem(QStringLiteral("password"), QStringLiteral("password-5"));
    form.addQueryItem(QStringLiteral("form_token"), token == QLatin1String("page")
                                                        ? HttpClient::form_token(page)
                                                    : token == QLatin1String("planted") ? planted
                                                                                        : token);
    // The body is built by hand to allow Origin and Sec-Fetch-Site among the headers, so the
    // content type has to be given here as well.
    QList<QPair<QByteArray, QByteArray>> headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    if (!origin.isEmpty())
        headers.append({"Origin", origin});
    if (!fetch_site.isEmpty())
        headers.append({"Sec-Fetch-Site", fetch_site});
    HttpClient planter;
    if (token == QLatin1String("planted"))
        headers.append({"Cookie", "kezu_form=" + planted.toUtf8()});
    // `browser` already holds a real form cookie from its GET. The planted row needs a client
    // without one, so that its handwritten Cookie header is the only form cookie sent.
    HttpClient &sender = token == QLatin1String("planted") ? planter : browser;
    const HttpResult result =
        sender.request("POST", web("/login/"), form.toString(QUrl::FullyEncoded).toUtf8(), headers);
    QCOMPARE(result.status, status);
    // The status alone isn't enough: a refusal must not have signed the browser in on the way.
    if (status == 403)
        QVERIFY(!result.header("Set-Cookie").contains("kezu_session="));
    else
        QVERIFY(result.header("Set-Cookie").contains("kezu_session="));
}

namespace {

// Takes the value up to the next semicolon or blank: "kezu_form=abc; HttpOnly" gives "abc", and a
// missing cookie gives an empty string. The name goes into the pattern unescaped, so it must hold
// no regular expression characters.
QString cookie_in(const HttpResult &result, const QByteArray &name) {
    const QRegularExpression pattern(QString::fromLatin1(name) + QStringLiteral("=([^;\\s]+)"));
    return pattern.match(QString::fromUtf8(result.header("Set-Cookie"))).captured(1);
}

} // namespace

// Someone fetches a form cookie and token for themselves and plants the pair in a signed-in
// victim's browser (cookies ignore ports: any page on the same host can set one), then has that
// browser post with `Origin: null`, which names no site. The token names the session it was shown
// to, so it signs nobody out but its own.
void TestServerWebsite::form_tokens_belong_to_their_session_data() {
    QTest::addColumn<QString>("token_of");
    QTest::addColumn<int>("status");
    QTest::newRow("the victim's own page") << "own" << 303;
    QTest::newRow("a signed-out page fetched elsewhere") << "signed out" << 403;
    QTest::newRow("another account's page") << "other account" << 403;
}

void TestServerWebsite::form_tokens_belong_to_their_session() {
    QFETCH(QString, token_of);
    QFETCH(int, status);
    // Both accounts exist in every row, though only "another account's page" signs the planter in.
    for (const char *login : {"victim", "planter"})
        QVERIFY(m_fixture->server.create_account(QString::fromLatin1(login), QStringLiteral("password-5"),
                                                 QStringLiteral("brown")));
    // Returns the session cookie, empty if the login failed, and writes the form cookie through
    // the pointer. That cookie is read from the first page, so `browser` should be a client that
    // has none yet.
    const auto sign_in = [&](HttpClient &browser, const QString &login, QString *form_cookie) {
        const HttpResult page = browser.request("GET", web("/login/"));
        *form_cookie = cookie_in(page, "kezu_form");
        const HttpResult signed_in = browser.post_form(
            web("/login/"),
            {{"login", login}, {"password", "password-5"}, {"form_token", HttpClient::form_token(page)}});
        return cookie_in(signed_in, "kezu_session");
    };
    HttpClient victim;
    QString victim_form;
    const QString victim_session = sign_in(victim, QStringLiteral("victim"), &victim_form);
    QVERIFY(!victim_session.isEmpty());

    HttpClient planter;
    // Starts as the victim's own cookie. The row with the victim's page keeps it, and the other
    // two replace it with the one their token was made with, so cookie and token match in all
    // three.
    QString form_cookie = victim_form;
    QString token;
    if (token_of == QLatin1String("own")) {
        // Fetched after signing in, because the token has to name the signed-in session. The token
        // used for the login itself came from a signed-out page.
        token = HttpClient::form_token(victim.request("GET", web("/account/")));
    } else if (token_of == QLatin1String("signed out")) {
        const HttpResult page = planter.request("GET", web("/login/"));
        form_cookie = cookie_in(page, "kezu_form");
        token = HttpClient::form_token(page);
    } else {
        // sign_in overwrites form_cookie with the planter's, and the token then comes from the
        // planter's signed-in page.
        QVERIFY(!sign_in(planter, QStringLiteral("planter"), &form_cookie).isEmpty());
        token = HttpClient::form_token(planter.request("GET", web("/account/")));
    }
    // Guards the 403 rows: an empty token would be refused as well, and the test would pass
    // without trying the planted pair.
    QVERIFY(!token.isEmpty() && !form_cookie.isEmpty());

    // A client with no cookies of its own plays the victim's browser, so the handwritten header
    // decides what is sent: the victim's session next to the form cookie under test.
    HttpClient victims_browser_as_planted;
    const HttpResult result = victims_browser_as_planted.request(
        "POST", web("/logout/"), "form_token=" + QUrl::toPercentEncoding(token),
        {{"Content-Type", "application/x-www-form-urlencoded"},
         {"Origin", "null"},
         {"Cookie", "kezu_form=" + form_cookie.toUtf8() + "; kezu_session=" + victim_session.toUtf8()}});
    QCOMPARE(result.status, status);
    // Still signed in unless the victim's own form asked to leave.
    QCOMPARE(victim.request("GET", web("/account/")).status, status == 403 ? 200 : 303);
}

void TestServerWebsite::registration_mistakes_are_explained_data() {
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("message");
    const QString good = QStringLiteral("password-1");
    QTest::newRow("taken") << "taken_name" << good << good << "brown"
                           << "该账号名已被注册";
    // Names are compared without regard to case, so "TAKEN_NAME" collides with the existing
    // "taken_name".
    QTest::newRow("taken, other case") << "TAKEN_NAME" << good << good << "brown"
                                       << "该账号名已被注册";
    QTest::newRow("mismatch") << "fresh" << good << "password-2"
                              << "brown"
                              << "两次输入的密码不一致";
    // Password and role are missing too, yet the message about the login is the one expected here.
    QTest::newRow("empty fields") << ""
                                  << ""
                                  << ""
                                  << ""
                                  << "请填写账号名";
    QTest::newRow("no password") << "fresh"
                                 << ""
                                 << ""
                                 << "brown"
                                 << "请填写密码";
    // The message gives the actual length, so the expected text depends on the row's input:
    // "short" has 5 characters.
    QTest::newRow("short password") << "fresh"
                                    << "short"
                                    << "short"
                                    << "white"
                                    << "密码需为 8 到 128 个字符，现在是 5 个";
    // One past the upper limit of 128. The logins of 2 and 33 characters below sit just outside
    // their limits of 3 and 32 in the same way.
    QTest::newRow("long password") << "fresh" << QString(129, QChar('p')) << QString(129, QChar('p'))
                                   << "white"
                                   << "密码需为 8 到 128 个字符，现在是 129 个";
    QTest::newRow("short login") << "ab" << good << good << "white"
                                 << "账号名需为 3 到 32 个字符，现在是 2 个";
    QTest::newRow("long login") << QString(33, QChar('a')) << good << good << "white"
                                << "账号名需为 3 到 32 个字符，现在是 33 个";
    QTest::newRow("blank in login") << "bu bu" << good << good << "white"
                                    << "账号名只能使用字母、数字和 _ . @ + -";
    // Three characters long and so within the length limits; what refuses it is the rule on
    // letters.
    QTest::newRow("Chinese login") << QStringLiteral("布布熊") << good << good << "white"
                                   << "账号名只能使用字母、数字和 _ . @ + -";
    QTest::newRow("unsafe login") << "../etc" << good << good << "white"
                                  << "账号名只能使用字母、数字和 _ . @ + -";
    // A dot is an allowed character, but not at the start, nor at the end as in the next row.
    QTest::newRow("leading dot") << ".bubu" << good << good << "white"
                                 << "账号名需以字母、数字或 _ 开头";
    QTest::newRow("ends in a dot") << "bubu." << good << good << "white"
                                   << "账号名不能以 . 结尾";
    QTest::newRow("no role") << "fresh" << good << good << ""
                             << "请选择角色";
}

// The form comes back with 400 and the reason, and no session cookie: a refused registration must
// not sign anyone in.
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

// Both accounts register as brown, so the invitation itself is sound and the role is all that
// stands in its way.
void TestServerWebsite::same_roles_cannot_pair() {
    HttpClient first, second;
    submit(first, "/register/", "/register/",
           {{"login", "first"}, {"password", "password-1"}, {"password2", "password-1"}, {"role", "brown"}});
    submit(second, "/register/", "/register/",
           {{"login", "second"}, {"password", "password-2"}, {"password2", "password-2"}, {"role", "brown"}});
    const QString code = invitation_code(submit(first, "/invite/", "/invite/create", {}));
    QVERIFY(!code.isEmpty());
    const HttpResult refused = submit(second, "/invite/", "/invite/accept", {{"code", code}});
    // The refusal must leave the code unspent, because the same one is accepted further down.
    QCOMPARE(refused.status, 400);
    QVERIFY(refused.text().contains(QStringLiteral("同一个角色")));

    // Switching the role on the account page lets the same code work.
    QCOMPARE(submit(second, "/account/", "/account/role", {{"role", "white"}}).status, 200);
    const HttpResult accepted = submit(second, "/invite/", "/invite/accept", {{"code", code}});
    QVERIFY(accepted.text().contains(QStringLiteral("已经绑定啦")));
}

void TestServerWebsite::unpairing_asks_for_the_password() {
    const Couple couple = make_couple(m_fixture->server, QStringLiteral("split"));
    HttpClient browser;
    // make_couple derives the logins from its prefix, here split_brown and split_white. Without a
    // desktop source the login redirects.
    QCOMPARE(
        submit(browser, "/login/", "/login/", {{"login", "split_brown"}, {"password", "password-1"}}).status,
        303);
    const HttpResult account = browser.request("GET", web("/account/"));
    QVERIFY(account.text().contains(QStringLiteral("解除绑定")));
    // Opening the page only asks, naming the partner. The link is cut by the post that carries the
    // password.
    const HttpResult confirm = browser.request("GET", web("/account/unpair"));
    QCOMPARE(confirm.status, 200);
    QVERIFY(confirm.text().contains(QStringLiteral("确定要和 split_white 解除绑定吗")));

    // An empty password and a wrong one get different messages. After each, the partner's record
    // is read with the partner's own token to show that the couple is still together.
    for (const auto &[password, message] :
         {std::pair{QString(), QStringLiteral("请输入密码确认解除绑定")},
          std::pair{QStringLiteral("password-2"), QStringLiteral("密码不正确")}}) {
        const HttpResult refused =
            submit(browser, "/account/unpair", "/account/unpair", {{"password", password}});
        QCOMPARE(refused.status, 400);
        QVERIFY2(refused.text().contains(message), qPrintable(message));
        QCOMPARE_JSON(me(couple.white_token)["partner_account"], "split_brown");
    }
    const HttpResult done =
        submit(browser, "/account/unpair", "/account/unpair", {{"password", "password-1"}});
    QCOMPARE(done.status, 200);
    QVERIFY(done.text().contains(QStringLiteral("已解除绑定")));
    // Json() is null. Unpairing by one side must clear the conversation for both.
    for (const QString &token : {couple.brown_token, couple.white_token})
        QCOMPARE_JSON(me(token)["conversation_id"], Json());
    // Nothing left to unpair: the page leads to the account page, whose role can change again.
    const HttpResult again = browser.request("GET", web("/account/unpair"));
    QCOMPARE(again.status, 303);
    QCOMPARE(again.header("Location"), QByteArray("/account/"));
    QCOMPARE(submit(browser, "/account/", "/account/role", {{"role", "white"}}).status, 200);
}

void TestServerWebsite::refusals_lead_back_data() {
    // `back` is written as it stands in the page's HTML, so "&" appears as "&amp;" while the "%20"
    // of the address is kept.
    QTest::addColumn<QString>("referer");
    QTest::addColumn<QString>("back");
    QTest::newRow("own page") << "/invite/?source=desktop&instance=a%20b"
                              << "/invite/?source=desktop&amp;instance=a%20b";
    // A form's target can still serve as a way back, because opening it with a GET redirects to
    // its page; form_targets_answer_a_get_with_their_page checks that.
    QTest::newRow("result page of a form") << "/invite/create"
                                           << "/invite/create";
    QTest::newRow("no referer") << ""
                                << "/login/";
    QTest::newRow("other site") << "http://evil.example/invite/"
                                << "/login/";
    // On the own site but not a page, so the link falls back to the login page, as it does for a
    // foreign address.
    QTest::newRow("unknown page") << "/static/site.css"
                                  << "/login/";
}

void TestServerWebsite::refusals_lead_back() {
    QFETCH(QString, referer);
    QFETCH(QString, back);
    HttpClient browser;
    // Gives the browser a form cookie first, so the post below arrives with a cookie but with a
    // token that no page handed out.
    browser.request("GET", web("/login/"));
    QList<QPair<QByteArray, QByteArray>> headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    // Rows starting with "/" become full addresses of the running server, as a browser would send
    // them. The foreign address goes out unchanged.
    if (!referer.isEmpty())
        headers.append({"Referer", (referer.startsWith(QChar('/')) ? web(referer) : referer).toUtf8()});
    const HttpResult refused = browser.request("POST", web("/invite/create"), "form_token=stale", headers);
    QCOMPARE(refused.status, 403);
    QVERIFY(refused.text().contains(QStringLiteral("表单已过期，请刷新页面后重试")));
    const QString link = QStringLiteral("id=\"back\" href=\"%1\">返回</a>").arg(back);
    QVERIFY2(refused.text().contains(link), qPrintable(refused.text()));
}

// The rows cover different kinds of answer, errors, redirects and static files included, since a
// header added only where pages are rendered would be missing from the rest.
void TestServerWebsite::answers_carry_the_security_headers_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::newRow("login page") << "GET"
                                << "/login/" << 200;
    QTest::newRow("register page") << "GET"
                                   << "/register/?source=desktop" << 200;
    // The browser isn't signed in, so the account page sends it away.
    QTest::newRow("redirect") << "GET"
                              << "/account/" << 303;
    QTest::newRow("missing page") << "GET"
                                  << "/nowhere" << 404;
    // Sent without a body and so without a form token, which is what gets it refused.
    QTest::newRow("refused form") << "POST"
                                  << "/login/" << 403;
    QTest::newRow("other method") << "DELETE"
                                  << "/login/" << 405;
    QTest::newRow("style sheet") << "GET"
                                 << "/static/site.css" << 200;
    QTest::newRow("hand-off script") << "GET"
                                     << "/static/handoff.js" << 200;
    QTest::newRow("icon") << "GET"
                          << "/static/icon.svg" << 200;
}

void TestServerWebsite::answers_carry_the_security_headers() {
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    HttpClient browser;
    const HttpResult result = browser.request(method.toUtf8(), web(path));
    QCOMPARE(result.status, status);
    QCOMPARE(result.header("X-Frame-Options"), QByteArray("DENY"));
    QCOMPARE(result.header("Referrer-Policy"), QByteArray("same-origin"));
    QCOMPARE(result.header("Cache-Control"), QByteArray("no-store"));
    // Plain http (a loopback server): no promise of https, and cookies a browser keeps on http.
    QVERIFY(result.header("Strict-Transport-Security").isEmpty());
    QVERIFY(!result.header("Set-Cookie").contains("Secure"));
    const QByteArray policy = result.header("Content-Security-Policy");
    // "default-src 'none'" blocks what no other directive allows, but form-action and
    // frame-ancestors don't fall back to it and have to be named themselves.
    for (const char *directive : {"default-src 'none'", "style-src 'self'", "script-src 'self'",
                                  "form-action 'self'", "frame-ancestors 'none'"})
        QVERIFY2(policy.contains(directive), directive);
    // Only pages are searched for inline code; the style sheet, the script and the icon are
    // answered as other types and skipped.
    if (result.header("Content-Type").startsWith("text/html")) {
        static const QRegularExpression inline_code(
            QStringLiteral("<script>|<style|\\sstyle=|\\son[a-z]+=|javascript:"));
        QVERIFY2(!inline_code.match(result.text()).hasMatch(), result.body.constData());
    }
    if (path.startsWith(QLatin1String("/static/"))) {
        QVERIFY(!result.body.isEmpty());
        QVERIFY(result.header("Set-Cookie").isEmpty()); // never races the page for the form cookie
    }
}

// The addresses that forms post to can also be opened with a GET, for example by reloading or
// through a link. The answer is then a redirect to the page holding the form, with the query kept:
// "/invite/create?source=desktop" leads to "/invite/?source=desktop".
void TestServerWebsite::form_targets_answer_a_get_with_their_page() {
    HttpClient browser;
    for (const auto &[target, page] : {std::pair{"/invite/create", "/invite/?source=desktop"},
                                       std::pair{"/invite/accept", "/invite/?source=desktop"},
                                       std::pair{"/account/role", "/account/?source=desktop"},
                                       std::pair{"/logout/", "/account/?source=desktop"},
                                       std::pair{"/login/desktop", "/login/?source=desktop"}}) {
        const HttpResult result =
            browser.request("GET", web(QString::fromLatin1(target) + "?source=desktop"));
        QCOMPARE(result.status, 303);
        QCOMPARE(result.header("Location"), QByteArray(page));
    }
}

// Runs the tests under a QCoreApplication, so there is an event loop for the network but no need
// for a display. The moc file has to be included after it because the Q_OBJECT class is defined in
// this source file.
QTEST_GUILESS_MAIN(TestServerWebsite)
#include "tst_server_website.moc"
