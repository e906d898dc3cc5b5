// The REST endpoints: the account record, grants, status, avatar and status-animation settings,
// and the shape of every refusal.

#include "server_fixture.h"

#include "common/vocabulary.h"

#include <QFile>

using namespace lintor;
using namespace lintor::server;
using namespace lintor::server::testing;

// Sends real HTTP requests to a server running in this process and compares the status codes and
// JSON answers. init builds a new server for each test function and each data row, with a brown
// and a white account that are not yet paired and a session for brown, so one row cannot disturb
// the next. A function ending in _data fills a table, and its namesake without the suffix fetches
// one row by column name. Many tests read /api/me after a write, because the account record shows
// what was stored and not only what was answered.
class TestServerApi : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void record_has_every_key();
    void grant_is_one_time();
    void expired_grant_and_session_are_refused();
    void refusals_are_json_data();
    void refusals_are_json();
    void status_codes_are_checked_data();
    void status_codes_are_checked();
    void avatar_choices_are_checked_data();
    void avatar_choices_are_checked();
    void state_animation_configuration();
    void state_animation_answers_data();
    void state_animation_answers();
    void saved_animations_are_checked_data();
    void saved_animations_are_checked();
    void offered_animations_are_the_skins_own();
    void custom_statuses();
    void serves_https_and_wss();

private:
    QString url(const QString &path) const { return m_fixture->server.api_url() + path; }
    // Only "white" is told apart: for other text this returns brown's session from init. White has
    // no stored token, so each call opens another session for it; callers that need one session
    // throughout must keep the returned value.
    QString token_of(const QString &role) {
        return role == QLatin1String("white") ? m_fixture->server.create_session(m_white) : m_token;
    }

    // Held by pointer so that cleanup can destroy the whole server and init can build another.
    // init registers the same two account names each time, which works only because a new fixture
    // starts without accounts.
    std::unique_ptr<ServerFixture> m_fixture;
    // Outlives the fixtures and is used against one server after another. It holds no base
    // address; url() asks the current server for it at each call.
    HttpClient m_http;
    // Account ids stay valid only for the current fixture. Zero stands for an account that was not
    // created, which is what init checks for.
    qint64 m_brown = 0;
    qint64 m_white = 0;
    QString m_token;
};

// Qt Test runs this before each test function and before each row of a data table. If a check in
// here fails, Qt skips the test function, so the tests may rely on both accounts and the token
// being there.
void TestServerApi::init() {
    m_fixture = std::make_unique<ServerFixture>();
    QVERIFY(m_fixture->start());
    m_brown = m_fixture->server.create_account(QStringLiteral("brown_one"), QStringLiteral("password-1"),
                                               QStringLiteral("brown"));
    m_white = m_fixture->server.create_account(QStringLiteral("white_one"), QStringLiteral("password-2"),
                                               QStringLiteral("white"));
    QVERIFY(m_brown && m_white);
    // This is the moment brown's session starts to age, and expired_grant_and_session_are_refused
    // counts its seconds from here.
    m_token = m_fixture->server.create_session(m_brown);
}

void TestServerApi::cleanup() {
    m_fixture.reset();
}

// Reads the record twice, before and after pairing. The key list is checked on the unpaired
// account because that is where the partner fields have no value: contains() accepts a key that
// holds null, so a client can read each field without first asking whether it exists.
void TestServerApi::record_has_every_key() {
    const Json unpaired = m_http.api("GET", url("/api/me"), m_token).json();
    for (const char *key : {"id", "account", "conversation_id", "own_role", "partner_role", "own_status",
                            "partner_status", "own_state_gifs", "partner_state_gifs", "own_custom_statuses",
                            "partner_custom_statuses", "own_avatar", "partner_avatar"})
        QVERIFY2(unpaired.contains(key), key);
    QCOMPARE_JSON(unpaired["id"], m_brown);
    QCOMPARE_JSON(unpaired["account"], "brown_one");
    QVERIFY(unpaired["conversation_id"].is_null());
    QCOMPARE_JSON(unpaired["own_role"], "brown");
    QVERIFY(unpaired["partner_role"].is_null());
    QCOMPARE_JSON(unpaired["own_state_gifs"], Json::object());

    // The same token is used for the second read, so pairing must show up in a session that was
    // opened before it.
    const qint64 conversation = m_fixture->server.pair_accounts(m_brown, m_white);
    QVERIFY(conversation > 0);
    const Json paired = m_http.api("GET", url("/api/me"), m_token).json();
    QCOMPARE_JSON(paired["conversation_id"], conversation);
    QCOMPARE_JSON(paired["partner_role"], "white");
}

// Exchanges a grant for a session token, proves the token by reading white's record, then offers
// the spent grant again. The last two checks swap the two kinds of credential and expect 401 both
// ways.
void TestServerApi::grant_is_one_time() {
    const QString grant = m_fixture->server.issue_grant(m_white);
    const HttpResult first = m_http.api("POST", url("/api/auth/desktop-session"), grant);
    QCOMPARE(first.status, 200);
    const QString token = qstr(first.json()["token"].get<std::string>());
    QCOMPARE_JSON(m_http.api("GET", url("/api/me"), token).json()["id"], m_white);
    const HttpResult again = m_http.api("POST", url("/api/auth/desktop-session"), grant);
    QCOMPARE(again.status, 401);
    QVERIFY(again.json()["detail"].is_string());
    // A grant is no session, and a session is no grant.
    QCOMPARE(m_http.api("GET", url("/api/me"), m_fixture->server.issue_grant(m_white)).status, 401);
    // The token was accepted as a session a few lines above, so this 401 comes from its kind and
    // not from a bad or expired value.
    QCOMPARE(m_http.api("POST", url("/api/auth/desktop-session"), token).status, 401);
}

// An activation grant and a desktop session last their lifetime, and not a second longer.
void TestServerApi::expired_grant_and_session_are_refused() {
    constexpr qint64 GRANT_LIFETIME = 300;                 // FixtureSettings' default
    constexpr qint64 SESSION_LIFETIME = 180LL * 24 * 3600; // a desktop session's
    const QString in_time = m_fixture->server.issue_grant(m_white);
    // The grant is 299 seconds old when it is exchanged, the last whole second at which it counts.
    m_fixture->advance_clock(std::chrono::seconds(GRANT_LIFETIME - 1));
    QCOMPARE(m_http.api("POST", url("/api/auth/desktop-session"), in_time).status, 200);
    const QString late = m_fixture->server.issue_grant(m_white);
    // The second grant was issued at second 299 and is offered at second 599, so its age is
    // exactly 300 and it is refused. The limit itself is already too late here, unlike the
    // attachment grants, which still work at exactly their lifetime.
    m_fixture->advance_clock(std::chrono::seconds(GRANT_LIFETIME));
    QCOMPARE(m_http.api("POST", url("/api/auth/desktop-session"), late).status, 401);

    // Brown's session began when the test did, 2 * GRANT_LIFETIME - 1 seconds ago.
    m_fixture->advance_clock(std::chrono::seconds(SESSION_LIFETIME - 2 * GRANT_LIFETIME));
    // The session is now 599 + 15,552,000 - 600 = 15,551,999 seconds old, one short of 180 days.
    // One more second reaches the lifetime and turns the 200 into 401.
    QCOMPARE(m_http.api("GET", url("/api/me"), m_token).status, 200);
    m_fixture->advance_clock(std::chrono::seconds(1));
    QCOMPARE(m_http.api("GET", url("/api/me"), m_token).status, 401);
}

// Rows without a session expect 401 whatever the endpoint. The signed-in rows get past that check
// and so reach the later refusals: 404 for a path or state that does not exist, 405 for a known
// path with the wrong method, 400 for a body of the wrong shape.
void TestServerApi::refusals_are_json_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("signed_in");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("me without token") << QByteArray("GET") << "/api/me" << false << 401 << QByteArray("{}");
    QTest::newRow("status without token")
        << QByteArray("PUT") << "/api/me/status" << false << 401 << QByteArray("{}");
    QTest::newRow("state gifs without token")
        << QByteArray("GET") << "/api/me/state-gifs" << false << 401 << QByteArray("{}");
    QTest::newRow("logout without token")
        << QByteArray("POST") << "/api/auth/logout" << false << 401 << QByteArray("{}");
    QTest::newRow("session without grant")
        << QByteArray("POST") << "/api/auth/desktop-session" << false << 401 << QByteArray("{}");
    QTest::newRow("unknown endpoint")
        << QByteArray("GET") << "/api/nothing" << true << 404 << QByteArray("{}");
    QTest::newRow("unknown state") << QByteArray("PUT") << "/api/me/state-gifs/sleeping" << true << 404
                                   << QByteArray("{}");
    // "idle" is a real state, so this row fails if the server matches only the start of the path
    // and ignores the extra segment.
    QTest::newRow("nested state path")
        << QByteArray("PUT") << "/api/me/state-gifs/idle/x" << true << 404 << QByteArray("{}");
    QTest::newRow("wrong method") << QByteArray("POST") << "/api/me" << true << 405 << QByteArray("{}");
    // The body is valid JSON but an array. It must be refused as such before a field is looked up
    // in it.
    QTest::newRow("body not an object")
        << QByteArray("PUT") << "/api/me/status" << true << 400 << QByteArray("[1, 2]");
}

// Uses request() with its own header list instead of api(), so that a row can send a raw body and
// leave the Authorization header out altogether.
void TestServerApi::refusals_are_json() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(bool, signed_in);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    const HttpResult result = m_http.request(
        method, url(path), body,
        signed_in ? QList<QPair<QByteArray, QByteArray>>{{"Authorization", "Bearer " + m_token.toUtf8()}}
                  : QList<QPair<QByteArray, QByteArray>>{});
    QCOMPARE(result.status, status);
    // Only the start is compared, which leaves room for a charset after the type.
    QVERIFY(result.header("Content-Type").startsWith("application/json"));
    QVERIFY2(result.json()["detail"].is_string(), result.body.constData());
}

// "stored" is what own_status must hold afterwards, with null for a refused code. The last row
// separates two refusals: a code with the form of a custom status that this account does not own
// gives 404, while a word outside the list gives 400.
void TestServerApi::status_codes_are_checked_data() {
    QTest::addColumn<Json>("code");
    QTest::addColumn<int>("status");
    QTest::addColumn<Json>("stored");
    QTest::newRow("built-in") << Json("busy") << 200 << Json("busy");
    QTest::newRow("blanks around") << Json(" working ") << 200 << Json("working");
    QTest::newRow("unlisted word") << Json("sleeping") << 400 << Json();
    QTest::newRow("upper case") << Json("BUSY") << 400 << Json();
    QTest::newRow("number") << Json(5) << 400 << Json();
    QTest::newRow("custom not owned") << Json("custom_0123456789abcdef") << 404 << Json();
}

void TestServerApi::status_codes_are_checked() {
    QFETCH(Json, code);
    QFETCH(int, status);
    QFETCH(Json, stored);
    const HttpResult result = m_http.api("PUT", url("/api/me/status"), m_token, Json{{"status_code", code}});
    QCOMPARE(result.status, status);
    if (status == 200)
        QCOMPARE_JSON(result.json()["own_status"], stored);
    else
        QVERIFY(result.json()["detail"].is_string());
    // Read for refused codes too: the account is new in each row, so null proves that the refusal
    // wrote nothing.
    QCOMPARE_JSON(m_http.api("GET", url("/api/me"), m_token).json()["own_status"], stored);
    // After a refused row there is no status to clear, and the DELETE must still answer with a
    // null own_status instead of failing.
    QCOMPARE_JSON(m_http.api("DELETE", url("/api/me/status"), m_token).json()["own_status"], Json());
}

// Presets are chosen by avatar_id and reactions by meme_id. A bad preset id, a path among them,
// gives 400, a reaction that cannot be found gives 404, and a listed preset without its picture
// gives 500 because the request itself was valid.
void TestServerApi::avatar_choices_are_checked_data() {
    QTest::addColumn<Json>("body");
    QTest::addColumn<int>("status");
    QTest::newRow("preset") << Json{{"avatar_id", "brown_bow"}} << 200;
    QTest::newRow("preset of the other role") << Json{{"avatar_id", "white_tiger"}} << 400;
    QTest::newRow("unknown preset") << Json{{"avatar_id", "nobody"}} << 400;
    QTest::newRow("path instead of id") << Json{{"avatar_id", "../../server.db"}} << 400;
    QTest::newRow("not text") << Json{{"avatar_id", 3}} << 400;
    QTest::newRow("reaction the library lacks") << Json{{"meme_id", "123"}} << 404;
    QTest::newRow("preset whose picture is missing") << Json{{"avatar_id", "brown_pig"}} << 500;
}

// A successful answer and the record must name the same avatar. After a refusal the record must
// still hold null, which for the 500 row means that the choice is not saved before its picture has
// been found.
void TestServerApi::avatar_choices_are_checked() {
    QFETCH(Json, body);
    QFETCH(int, status);
    const HttpResult result = m_http.api("PUT", url("/api/me/avatar"), m_token, body);
    QCOMPARE(result.status, status);
    const Json own = m_http.api("GET", url("/api/me"), m_token).json()["own_avatar"];
    if (status == 200) {
        QVERIFY(result.json()["avatar"].is_string());
        QCOMPARE_JSON(own, result.json()["avatar"]);
    } else {
        QVERIFY(result.json()["detail"].is_string());
        QVERIFY(own.is_null());
    }
}

// Walks one account through reading the configuration, saving an override, two refused saves and a
// reset. The counts and the positions 8 and 0 are fixed on purpose: adding, removing or reordering
// options or states changes what the client receives and must be followed here.
void TestServerApi::state_animation_configuration() {
    const Json configuration = m_http.api("GET", url("/api/me/state-gifs"), m_token).json();
    QCOMPARE_JSON(configuration["role"], "brown");
    QCOMPARE(configuration["options"].size(), size_t(14));
    QCOMPARE_JSON(configuration["options"][8]["id"], "state_pick_brown_2918");
    QCOMPARE_JSON(configuration["options"][8]["states"], Json::array({"status_working", "typing"}));
    QCOMPARE(configuration["states"].size(), size_t(8));
    QCOMPARE_JSON(
        configuration["states"][0],
        (Json{{"key", "idle"}, {"label", "在线默认"}, {"default_meme_id", "brown_speechless_0003"}}));

    const HttpResult builtin = m_http.api("PUT", url("/api/me/state-gifs/typing"), m_token,
                                          Json{{"meme_id", "state_pick_brown_2918"}, {"activate", true}});
    QCOMPARE(builtin.status, 200);
    QCOMPARE_JSON(builtin.json()["overrides"]["typing"], "state_pick_brown_2918");
    QCOMPARE_JSON(builtin.json()["activated"], false); // typing is no status
    QCOMPARE(
        m_http.api("PUT", url("/api/me/state-gifs/idle"), m_token, Json{{"meme_id", "state_pick_white_130"}})
            .status,
        400); // another skin's pick
    // The prefix is that of a reaction, but dots and a slash are not accepted in the id behind it.
    QCOMPARE(
        m_http.api("PUT", url("/api/me/state-gifs/idle"), m_token, Json{{"meme_id", "meme:../x"}}).status,
        400);
    const Json reset = m_http.api("DELETE", url("/api/me/state-gifs/typing"), m_token).json();
    QVERIFY(!reset["overrides"].contains("typing"));
    // An empty object shows two things at once: the reset removed "typing", and neither of the
    // refused saves left an "idle" entry.
    QCOMPARE_JSON(m_http.api("GET", url("/api/me"), m_token).json()["own_state_gifs"], Json::object());
}

// The configuration answer, byte for byte as the client has always received it for each skin.
void TestServerApi::state_animation_answers_data() {
    QTest::addColumn<QString>("role");
    QTest::newRow("brown") << "brown";
    QTest::newRow("white") << "white";
}

// Compares raw bytes, so key order and spacing count as well as values. Only the expected file is
// trimmed; a stray newline at the end of the server's answer would fail the test.
void TestServerApi::state_animation_answers() {
    QFETCH(QString, role);
    QFile expected(QStringLiteral(LINTOR_TEST_DATA_DIR "/state_gifs/%1.json").arg(role));
    QVERIFY2(expected.open(QIODevice::ReadOnly), qPrintable(expected.fileName()));
    const HttpResult answer = m_http.api("GET", url("/api/me/state-gifs"), token_of(role));
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.body, expected.readAll().trimmed());
}

// Each row saves one id for the idle state. A null "stored" means that nothing may be saved. The
// accepted rows cover a skin's defaults, its picks and reactions; the refused ones change one
// aspect at a time, such as the skin, the case, the type or the length.
void TestServerApi::saved_animations_are_checked_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<Json>("reaction_id");
    QTest::addColumn<int>("status");
    QTest::addColumn<Json>("stored");
    QTest::newRow("own default") << "brown" << Json("brown_speechless_0003") << 200
                                 << Json("brown_speechless_0003");
    QTest::newRow("own status default")
        << "brown" << Json("brown_status_busy") << 200 << Json("brown_status_busy");
    QTest::newRow("own pick") << "brown" << Json("state_pick_brown_869") << 200
                              << Json("state_pick_brown_869");
    QTest::newRow("blanks around") << "brown" << Json(" brown_typing_0001\n") << 200
                                   << Json("brown_typing_0001");
    QTest::newRow("reaction") << "brown" << Json("meme:abc-1_Z") << 200 << Json("meme:abc-1_Z");
    QTest::newRow("white own default")
        << "white" << Json("white_speechless_0001") << 200 << Json("white_speechless_0001");
    QTest::newRow("white own pick") << "white" << Json("state_pick_white_471") << 200
                                    << Json("state_pick_white_471");
    QTest::newRow("other skin's default") << "brown" << Json("white_speechless_0001") << 400 << Json();
    QTest::newRow("other skin's idle name") << "white" << Json("white_speechless_0003") << 400 << Json();
    QTest::newRow("other skin's status default") << "white" << Json("brown_status_busy") << 400 << Json();
    QTest::newRow("other skin's pick") << "brown" << Json("state_pick_white_471") << 400 << Json();
    // The number 471 is a valid pick for white, as a row above shows, but not under brown's name.
    // Skin and number are checked as a pair.
    QTest::newRow("other skin's source") << "brown" << Json("state_pick_brown_471") << 400 << Json();
    QTest::newRow("unlisted source") << "white" << Json("state_pick_white_9999") << 400 << Json();
    QTest::newRow("unlisted status") << "brown" << Json("brown_status_sleeping") << 400 << Json();
    QTest::newRow("custom status default")
        << "brown" << Json("brown_status_custom_0123456789abcdef") << 400 << Json();
    QTest::newRow("upper case") << "brown" << Json("BROWN_STATUS_BUSY") << 400 << Json();
    QTest::newRow("file path") << "brown" << Json("pets/state_recommendations/2918.webp") << 400 << Json();
    QTest::newRow("empty") << "brown" << Json("") << 400 << Json();
    QTest::newRow("bare reaction prefix") << "brown" << Json("meme:") << 400 << Json();
    QTest::newRow("reaction id too long") << "brown" << Json("meme:" + std::string(65, 'a')) << 400 << Json();
    QTest::newRow("not text") << "brown" << Json(2918) << 400 << Json();
    QTest::newRow("null") << "white" << Json() << 400 << Json();
}

// All refused ids must give exactly the same object, so the answer does not tell which check
// failed and carries no further key.
void TestServerApi::saved_animations_are_checked() {
    QFETCH(QString, role);
    QFETCH(Json, reaction_id);
    QFETCH(int, status);
    QFETCH(Json, stored);
    const QString token = token_of(role);
    const HttpResult result =
        m_http.api("PUT", url("/api/me/state-gifs/idle"), token, Json{{"meme_id", reaction_id}});
    QCOMPARE(result.status, status);
    if (status != 200)
        QCOMPARE_JSON(result.json(), (Json{{"detail", "请选择有效的表情"}}));
    const Json own = m_http.api("GET", url("/api/me"), token).json()["own_state_gifs"];
    // Turns the row into the whole expected map: null becomes an empty object, and any other value
    // becomes the single entry "idle".
    const Json expected = stored.is_null() ? Json::object() : Json{{"idle", stored}};
    QCOMPARE_JSON(own, expected);
}

// Whatever a skin is offered can be saved for any of its states, and nothing of the other skin's.
void TestServerApi::offered_animations_are_the_skins_own() {
    // For each role, each offered id is saved for each state, once by its owner and once by the
    // other account. The "states" an option lists are therefore suggestions only: it must be
    // accepted outside them too.
    const QStringList roles = {QStringLiteral("brown"), QStringLiteral("white")};
    for (const QString &role : roles) {
        const QString token = token_of(role);
        const QString other = token_of(role == roles[0] ? roles[1] : roles[0]);
        const Json configuration = m_http.api("GET", url("/api/me/state-gifs"), token).json();
        // Without this check an empty list would let the loops below pass without a single
        // request.
        QVERIFY(configuration["options"].is_array() && !configuration["options"].empty());
        for (const Json &state : configuration["states"]) {
            const QString path = url("/api/me/state-gifs/") + qstr(state["key"].get<std::string>());
            for (const Json &option : configuration["options"]) {
                const Json body{{"meme_id", option["id"]}};
                QVERIFY2(m_http.api("PUT", path, token, body).status == 200, option.dump().c_str());
                QVERIFY2(m_http.api("PUT", path, other, body).status == 400, option.dump().c_str());
            }
        }
    }
}

// Follows one custom status through creation, use, renaming and deletion, then fills the account
// up to its limit. Two names are in play: the state key, under which the animation is saved, and
// the shorter code, which serves as status value and in the paths.
void TestServerApi::custom_statuses() {
    const HttpResult created =
        m_http.api("POST", url("/api/me/state-gifs/custom"), m_token,
                   Json{{"label", "赶稿中"}, {"meme_id", "meme:77"}, {"activate", true}});
    QCOMPARE(created.status, 200);
    const QString key = qstr(created.json()["saved_state"].get<std::string>());
    // Drops the seven characters of "status_" from the key and leaves the code. The next line
    // checks that what remains is a well-formed custom code, so a changed prefix fails there and
    // not somewhere further down.
    const QString code = key.mid(7);
    QVERIFY2(normalize_status(code) == code && is_custom_status(code), qPrintable(key));
    QCOMPARE_JSON(created.json()["activated"], true);
    QCOMPARE_JSON(created.json()["active_status"], ustr(code));
    QCOMPARE_JSON(created.json()["custom_statuses"][ustr(code)], "赶稿中");
    QCOMPARE_JSON(created.json()["overrides"][ustr(key)], "meme:77");
    QCOMPARE_JSON(created.json()["states"].back()["key"], ustr(key));

    // Now owned, the code is a valid status of this account and no other.
    QCOMPARE(m_http.api("PUT", url("/api/me/status"), m_token, Json{{"status_code", ustr(code)}}).status,
             200);
    const QString other = m_fixture->server.create_session(m_white);
    QCOMPARE(m_http.api("PUT", url("/api/me/status"), other, Json{{"status_code", ustr(code)}}).status, 404);

    // The code stays the same when the label changes, so an account using this status does not
    // lose it by renaming.
    const HttpResult renamed = m_http.api("PUT", url("/api/me/state-gifs/custom/") + code, m_token,
                                          Json{{"label", "改稿中"}, {"meme_id", "meme:78"}});
    QCOMPARE(renamed.status, 200);
    QCOMPARE_JSON(renamed.json()["custom_statuses"][ustr(code)], "改稿中");
    QCOMPARE(m_http
                 .api("PUT", url("/api/me/state-gifs/custom/") + code, m_token,
                      Json{{"label", "一个特别特别长的状态名字"}, {"meme_id", "meme:78"}})
                 .status,
             400);

    const HttpResult deleted = m_http.api("DELETE", url("/api/me/state-gifs/custom/") + code, m_token);
    QCOMPARE(deleted.status, 200);
    QVERIFY(deleted.json()["active_status"].is_null()); // the status in use went with it
    QVERIFY(!deleted.json()["custom_statuses"].contains(ustr(code)));
    QCOMPARE(m_http.api("DELETE", url("/api/me/state-gifs/custom/") + code, m_token).status, 404);

    // Eight creations succeed although one status was created earlier in this test, so a deleted
    // status no longer counts towards the limit. The ninth has an equally valid body and is
    // refused with 409 for the number alone.
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(m_http
                     .api("POST", url("/api/me/state-gifs/custom"), m_token,
                          Json{{"label", ustr(QStringLiteral("状态%1").arg(i))}, {"meme_id", "meme:1"}})
                     .status,
                 200);
    }
    const HttpResult ninth = m_http.api("POST", url("/api/me/state-gifs/custom"), m_token,
                                        Json{{"label", "第九个"}, {"meme_id", "meme:1"}});
    QCOMPARE(ninth.status, 409);
    QVERIFY(ninth.json()["detail"].is_string());
}

// Starts a second server with TLS next to the one from init and repeats the sign-in over https and
// wss. It uses its own client, so the certificate trusted here does not carry over into m_http.
void TestServerApi::serves_https_and_wss() {
    FixtureSettings settings;
    settings.tls = true;
    ServerFixture secure(settings);
    QVERIFY(secure.start());
    QVERIFY(secure.server.api_url().startsWith(QLatin1String("https://127.0.0.1:")));
    QVERIFY(secure.server.ws_url().startsWith(QLatin1String("wss://127.0.0.1:")));
    const qint64 id = secure.server.create_account(QStringLiteral("secure_one"), QStringLiteral("password-4"),
                                                   QStringLiteral("brown"));
    // The realtime channel is a conversation's: the account needs a partner to open it.
    QVERIFY(secure.server.pair_accounts(id, secure.server.create_account(QStringLiteral("secure_two"),
                                                                         QStringLiteral("password-5"),
                                                                         QStringLiteral("white"))));
    const QList<QSslCertificate> trusted =
        QSslCertificate::fromPath(QStringLiteral(LINTOR_TEST_DATA_DIR "/tls/test_certificate.pem"));
    // fromPath returns an empty list when the file is missing or unreadable. Stopping here keeps
    // that from looking like a failed handshake later.
    QCOMPARE(trusted.size(), 1);

    HttpClient http;
    http.trust(trusted);
    const HttpResult session = http.api("POST", secure.server.api_url() + "/api/auth/desktop-session",
                                        secure.server.issue_grant(id));
    QCOMPARE(session.status, 200);
    const QString token = qstr(session.json()["token"].get<std::string>());
    QCOMPARE_JSON(http.api("GET", secure.server.api_url() + "/api/me", token).json()["id"], id);
    // Over https the website's cookies never travel in the clear and browsers are told to stay.
    const HttpResult page = http.request("GET", secure.server.website_url() + "login/");
    QCOMPARE(page.status, 200);
    QVERIFY2(page.header("Set-Cookie").contains("; Secure"), page.header("Set-Cookie").constData());
    QCOMPARE(page.header("Strict-Transport-Security"), QByteArray("max-age=31536000"));

    WsClient client;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Must be set before open(), since the handshake starts there and uses the configuration the
    // socket has by then.
    configuration.setCaCertificates(trusted);
    client.socket().setSslConfiguration(configuration);
    QVERIFY(client.open(secure.server.ws_url(), token));
    QVERIFY(client.take("presence.snapshot"));

    HttpClient untrusting; // the system roots do not know the test certificate
    // Status 0 means that no HTTP answer arrived. The token is valid, so only the handshake can
    // have stopped the request.
    QCOMPARE(untrusting.api("GET", secure.server.api_url() + "/api/me", token).status, 0);
}

// Provides a main with an event loop, which the sockets need, but without a display.
QTEST_GUILESS_MAIN(TestServerApi)
#include "tst_server_api.moc"
