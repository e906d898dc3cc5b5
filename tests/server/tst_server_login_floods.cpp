// Guessing through the website: password checks limited per login name and per address with
// lockouts that double, invitation codes alike, form tokens good for one submission, a full
// password queue answering at once, and a bounded login flood that leaves another couple's
// messages alone. The lockouts run on the fixture's clock, which only the test moves.

#include "server_fixture.h"

#include <QElapsedTimer>
#include <QTcpSocket>

#include <algorithm>

using namespace lintor;
using namespace lintor::server;
using namespace lintor::server::testing;

namespace {

const QString WRONG = QStringLiteral("账号或密码不正确");
const QString BUSY = QStringLiteral("服务器正忙，请稍后再试");

// The value below which `share` of the values lie (0.5: the median).
double quantile(QList<double> values, double share) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[qMin(values.size() - 1, qsizetype(double(values.size()) * share))];
}

QByteArray form_cookie(const HttpResult &page) {
    static const QRegularExpression pattern(QStringLiteral("kezu_form=([^;]+)"));
    for (const auto &[name, value] : page.headers) {
        if (name.compare("Set-Cookie", Qt::CaseInsensitive) == 0) {
            const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(value));
            if (match.hasMatch())
                return match.captured(1).toLatin1();
        }
    }
    return {};
}

// One visitor that signs in with a wrong password again and again over its own connection: a
// fresh login page for every try (form tokens are good once), then the POST; `tries` in all.
class Guesser : public QObject {
public:
    Guesser(const QString &site, QString login, int tries)
        : m_site(site), m_login(std::move(login)), m_left(tries) {
        next();
    }
    bool done() const { return m_left == 0 && !m_busy; }
    const QList<int> &statuses() const { return m_statuses; }

private:
    void next() {
        if (m_left == 0) {
            m_busy = false;
            return;
        }
        m_busy = true;
        QNetworkReply *page = m_manager.get(QNetworkRequest(QUrl(m_site + QStringLiteral("login/"))));
        connect(page, &QNetworkReply::finished, this, [this, page] {
            page->deleteLater();
            static const QRegularExpression pattern(QStringLiteral("name=\"form_token\" value=\"([^\"]+)\""));
            const QString token = pattern.match(QString::fromUtf8(page->readAll())).captured(1);
            QNetworkRequest request(QUrl(m_site + QStringLiteral("login/")));
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
            const QByteArray body = "login=" + QUrl::toPercentEncoding(m_login) +
                                    "&password=wrong-password&form_token=" + QUrl::toPercentEncoding(token);
            QNetworkReply *post = m_manager.post(request, body);
            connect(post, &QNetworkReply::finished, this, [this, post] {
                post->deleteLater();
                m_statuses.append(post->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
                --m_left;
                next();
            });
        });
    }

    QNetworkAccessManager m_manager;
    QString m_site;
    QString m_login;
    int m_left;
    bool m_busy = false;
    QList<int> m_statuses;
};

} // namespace

class TestServerLoginFloods : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void password_guesses_lock_out_for_longer_and_longer();
    void an_address_is_limited_across_names();
    void a_form_token_serves_one_submission_data();
    void a_form_token_serves_one_submission();
    void invitation_guesses_are_limited();
    void a_full_password_queue_answers_at_once();
    void a_login_flood_leaves_other_couples_alone();

private:
    void start(FixtureSettings settings = {}) {
        settings.clock = [this] {
            return m_now;
        };
        m_fixture = std::make_unique<ServerFixture>(settings);
        QVERIFY(m_fixture->start());
    }
    QString web(const QString &path) const { return m_fixture->server.website_url() + path.mid(1); }
    // Posts the login form of `page` (the last page this browser was shown) and keeps the answer,
    // whose own form the next try uses.
    HttpResult login(HttpClient &browser, HttpResult &page, const QString &name, const QString &password) {
        if (HttpClient::form_token(page).isEmpty())
            page = browser.request("GET", web("/login/"));
        const HttpResult answer = browser.post_form(
            web("/login/"),
            {{"login", name}, {"password", password}, {"form_token", HttpClient::form_token(page)}});
        page = answer.status == 303 ? HttpResult() : answer;
        return answer;
    }

    qint64 m_now = 1'800'000'000'000;
    std::unique_ptr<ServerFixture> m_fixture;
};

void TestServerLoginFloods::init() {
    m_now = 1'800'000'000'000;
}

void TestServerLoginFloods::cleanup() {
    m_fixture.reset();
}

void TestServerLoginFloods::password_guesses_lock_out_for_longer_and_longer() {
    start();
    QVERIFY(m_fixture->server.create_account("guarded", "password-9", "brown"));
    HttpClient browser;
    HttpResult page;
    for (int i = 0; i < 5; ++i) {
        const HttpResult refused = login(browser, page, "guarded", "password-0");
        QCOMPARE(refused.status, 400);
        QVERIFY(refused.text().contains(WRONG));
    }
    // Locked: not even the right password is checked, and the name's case does not matter.
    for (const QString &name : {QStringLiteral("guarded"), QStringLiteral("GUARDED")}) {
        const HttpResult locked = login(browser, page, name, "password-9");
        QCOMPARE(locked.status, 429);
        QVERIFY2(locked.text().contains(QStringLiteral("尝试次数太多，为保护账号安全，请 1 秒后再试")),
                 locked.body.constData());
        QCOMPARE(locked.header("Retry-After"), QByteArray("1"));
    }

    // Every further failure doubles the lockout, up to a quarter of an hour.
    qint64 lockout = 1000;
    for (int round = 0; round < 12; ++round) {
        m_now += lockout;
        QCOMPARE(login(browser, page, "guarded", "password-0").status, 400);
        lockout = qMin<qint64>(lockout * 2, 15 * 60 * 1000);
        m_now += lockout - 1;
        const HttpResult locked = login(browser, page, "guarded", "password-0");
        QCOMPARE(locked.status, 429);
        m_now += 1;
    }
    QCOMPARE(lockout, 15 * 60 * 1000);

    // Once it may try again, the right password signs in and forgives the name's failures: the
    // next mistakes are plain mistakes again, where the old count would lock for 15 minutes.
    m_now += lockout;
    QCOMPARE(login(browser, page, "guarded", "password-9").status, 303);
    HttpClient other;
    HttpResult other_page;
    for (int i = 0; i < 2; ++i)
        QCOMPARE(login(other, other_page, "guarded", "password-0").status, 400);
}

void TestServerLoginFloods::an_address_is_limited_across_names() {
    start();
    QVERIFY(m_fixture->server.create_account("mine", "password-9", "white"));
    HttpClient browser;
    HttpResult page;
    for (int i = 0; i < 20; ++i)
        QCOMPARE(login(browser, page, QStringLiteral("nobody_%1").arg(i), "password-0").status, 400);
    const HttpResult fresh_name = login(browser, page, "nobody_new", "password-0");
    QCOMPARE(fresh_name.status, 429);
    QVERIFY(fresh_name.text().contains(QStringLiteral("请 1 秒后再试")));
    QCOMPARE(login(browser, page, "mine", "password-9").status, 429);

    // A success of one's own account does not wipe the address's count: a guesser with an
    // account would reset it between guesses.
    m_now += 1000;
    QCOMPARE(login(browser, page, "mine", "password-9").status, 303);
    HttpClient next;
    HttpResult next_page;
    const HttpResult after = login(next, next_page, "nobody_more", "password-0");
    QCOMPARE(after.status, 429);
    QVERIFY(after.text().contains(QStringLiteral("请 2 秒后再试")));
}

void TestServerLoginFloods::a_form_token_serves_one_submission_data() {
    QTest::addColumn<QString>("second");
    QTest::addColumn<qint64>("later_ms");
    QTest::addColumn<int>("status");
    QTest::newRow("the same token again") << "same" << qint64(0) << 403;
    QTest::newRow("the refusal's own token") << "refusal" << qint64(0) << 400;
    QTest::newRow("a token of another browser") << "other" << qint64(0) << 403;
    QTest::newRow("a page shown a day ago") << "unused" << qint64(24 * 3600 * 1000 + 1) << 403;
    QTest::newRow("a page shown an hour ago") << "unused" << qint64(3600 * 1000) << 400;
}

void TestServerLoginFloods::a_form_token_serves_one_submission() {
    QFETCH(QString, second);
    QFETCH(qint64, later_ms);
    QFETCH(int, status);
    start();
    HttpClient browser;
    const HttpResult page = browser.request("GET", web("/login/"));
    const HttpResult unused = browser.request("GET", web("/login/"));
    const QString token = HttpClient::form_token(page);
    const HttpResult first = browser.post_form(
        web("/login/"), {{"login", "someone"}, {"password", "password-0"}, {"form_token", token}});
    QCOMPARE(first.status, 400);

    HttpClient other;
    QString again;
    if (second == QLatin1String("same"))
        again = token;
    else if (second == QLatin1String("refusal"))
        again = HttpClient::form_token(first);
    else if (second == QLatin1String("other"))
        again = HttpClient::form_token(other.request("GET", web("/login/")));
    else
        again = HttpClient::form_token(unused);
    m_now += later_ms;
    const HttpResult answer = browser.post_form(
        web("/login/"), {{"login", "someone"}, {"password", "password-0"}, {"form_token", again}});
    QCOMPARE(answer.status, status);
    if (status == 403)
        QVERIFY(answer.text().contains(QStringLiteral("表单已过期，请刷新页面后重试")));
}

void TestServerLoginFloods::invitation_guesses_are_limited() {
    start();
    Server &server = m_fixture->server;
    QVERIFY(server.create_account("inviter", "password-1", "brown"));
    QVERIFY(server.create_account("guesser", "password-2", "white"));
    HttpClient inviter;
    HttpResult inviter_page;
    QCOMPARE(login(inviter, inviter_page, "inviter", "password-1").status, 303);
    const HttpResult invite = inviter.request("GET", web("/invite/"));
    const HttpResult created =
        inviter.post_form(web("/invite/create"), {{"form_token", HttpClient::form_token(invite)}});
    static const QRegularExpression code_pattern(QStringLiteral("id=\"invite-code\">([A-Z0-9]+)<"));
    const QString code = code_pattern.match(created.text()).captured(1);
    QCOMPARE(code.size(), 8);

    HttpClient guesser;
    HttpResult guesser_page;
    QCOMPARE(login(guesser, guesser_page, "guesser", "password-2").status, 303);
    HttpResult form = guesser.request("GET", web("/invite/"));
    auto accept = [&](const QString &attempt) {
        const HttpResult answer = guesser.post_form(
            web("/invite/accept"), {{"code", attempt}, {"form_token", HttpClient::form_token(form)}});
        form = answer;
        return answer;
    };
    for (int i = 0; i < 5; ++i) {
        const HttpResult wrong = accept(QStringLiteral("WRONG%1XX").arg(i));
        QCOMPARE(wrong.status, 400);
        QVERIFY(wrong.text().contains(QStringLiteral("邀请码无效或已过期")));
    }
    const HttpResult locked = accept(code);
    QCOMPARE(locked.status, 429);
    QVERIFY2(locked.text().contains(QStringLiteral("邀请码输错次数太多，请 1 秒后再试")),
             locked.body.constData());

    m_now += 1000;
    const HttpResult paired = accept(code.toLower());
    QCOMPARE(paired.status, 200);
    QVERIFY2(paired.text().contains(QStringLiteral("已经绑定啦")), paired.body.constData());
}

void TestServerLoginFloods::a_full_password_queue_answers_at_once() {
    FixtureSettings settings;
    settings.password_workers = 1;
    settings.password_jobs = 1;
    start(settings);
    // Two visitors, each with its form cookie and token, post at the same moment: the second
    // finds the one job place taken and is told so at once.
    const QUrl site(m_fixture->server.website_url());
    QList<QByteArray> posts;
    for (int i = 0; i < 2; ++i) {
        HttpClient browser;
        const HttpResult page = browser.request("GET", web("/login/"));
        const QByteArray body = "login=someone&password=password-0&form_token=" +
                                QUrl::toPercentEncoding(HttpClient::form_token(page));
        posts.append("POST /login/ HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(site.port()) +
                     "\r\nCookie: kezu_form=" + form_cookie(page) +
                     "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < 2; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QHostAddress::LocalHost, quint16(site.port()));
        QVERIFY(sockets.back()->waitForConnected(5000));
    }
    for (int i = 0; i < 2; ++i) {
        sockets[size_t(i)]->write(posts[i]);
        sockets[size_t(i)]->flush();
    }
    QList<QByteArray> answers(2);
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (int i = 0; i < 2; ++i)
                answers[i] += sockets[size_t(i)]->readAll();
            return answers[0].contains("</html>") && answers[1].contains("</html>");
        },
        20000));
    QVERIFY2(answers[0].startsWith("HTTP/1.1 400"), answers[0].left(200).constData());
    QVERIFY2(answers[1].startsWith("HTTP/1.1 503"), answers[1].left(200).constData());
    QVERIFY(QString::fromUtf8(answers[1]).contains(BUSY));
}

void TestServerLoginFloods::a_login_flood_leaves_other_couples_alone() {
    // The calm couple's messages measure delivery, one after another as fast as each arrives:
    // faster than the send rate lets anyone type, which its own tests check.
    FixtureSettings settings;
    settings.send_limits = SendQuota::Limits{1000, 1000, qint64(16) << 20};
    start(settings);
    Server &server = m_fixture->server;
    const Couple couple = make_couple(server, QStringLiteral("calm"));
    WsClient brown;
    WsClient white;
    QVERIFY(brown.open(server.ws_url(), couple.brown_token));
    QVERIFY(white.open(server.ws_url(), couple.white_token));
    QVERIFY(white.take("presence.snapshot"));

    int sent = 0;
    auto deliver = [&]() -> double {
        const std::string id = "flood-check-" + std::to_string(++sent) + "-0123456789";
        QSignalSpy arrived(&white.socket(), &QWebSocket::textMessageReceived);
        QElapsedTimer timer;
        timer.start();
        brown.send(Json{{"type", "message.send"},
                        {"message_id", id},
                        {"conversation_id", couple.conversation},
                        {"client_sent_at", "2026-01-01T00:00:00Z"},
                        {"content_type", "text"},
                        {"content", "还在吗"}});
        for (;;) {
            const QList<Json> news = white.all("message.new");
            if (std::any_of(news.begin(), news.end(),
                            [&](const Json &frame) { return json_member(frame, "message_id") == id; }))
                return double(timer.nsecsElapsed()) / 1e6;
            if (!arrived.wait(10000))
                return -1;
        }
    };

    QList<double> calm;
    for (int i = 0; i < 30; ++i)
        calm.append(deliver());

    // Eight visitors, twelve wrong passwords each, against one account and names that do not
    // exist; the flood ends by itself.
    constexpr int VISITORS = 8;
    constexpr int TRIES = 12;
    std::vector<std::unique_ptr<Guesser>> guessers;
    for (int i = 0; i < VISITORS; ++i)
        guessers.push_back(std::make_unique<Guesser>(
            server.website_url(), i % 2 ? QStringLiteral("calm_brown") : QStringLiteral("ghost_%1").arg(i),
            TRIES));
    auto flooding = [&] {
        return std::any_of(guessers.begin(), guessers.end(),
                           [](const auto &guesser) { return !guesser->done(); });
    };
    QList<double> flooded;
    while (flooding() && flooded.size() < 200)
        flooded.append(deliver());
    QVERIFY(QTest::qWaitFor([&] { return !flooding(); }, 60000));

    qInfo("delivery to the other couple: median %.2f ms unloaded, %.2f ms under the flood; 90th percentile "
          "%.2f ms and %.2f ms (%lld rounds under the flood)",
          quantile(calm, 0.5), quantile(flooded, 0.5), quantile(calm, 0.9), quantile(flooded, 0.9),
          qlonglong(flooded.size()));
    QVERIFY(std::none_of(calm.begin(), calm.end(), [](double ms) { return ms < 0; }));
    QVERIFY(std::none_of(flooded.begin(), flooded.end(), [](double ms) { return ms < 0; }));
    QVERIFY(!flooded.isEmpty());

    // Every guess was answered; passwords were checked only as often as the limits allow: five
    // for the one account's name, and twenty for the address in all.
    int checked = 0;
    int limited = 0;
    for (const auto &guesser : guessers) {
        for (int status : guesser->statuses()) {
            QVERIFY2(status == 400 || status == 429 || status == 503, qPrintable(QString::number(status)));
            checked += status == 400;
            limited += status == 429;
        }
    }
    QCOMPARE(checked + limited, VISITORS * TRIES);
    QCOMPARE(checked, 20);
}

QTEST_GUILESS_MAIN(TestServerLoginFloods)
#include "tst_server_login_floods.moc"
