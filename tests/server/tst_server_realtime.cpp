// The realtime channel against a real server: handshake, presence, message ordering, retries,
// catch-up paging across a restart, the two ways a session ends, and unpairing.

#include "server_fixture.h"

#include "server/database.h"
#include "server/realtime_hub.h"

#include <QDir>
#include <QFile>

using namespace lintor;
using namespace lintor::server;
using namespace lintor::server::testing;

namespace {

// Builds a complete message.send frame stamped with the current time. Tests that need an odd frame
// start from this one and then overwrite, add or erase single fields, so it has to stay valid as
// it is.
Json text_message(const QString &id, qint64 conversation, const QString &content) {
    return Json{{"type", "message.send"},          {"message_id", ustr(id)},
                {"conversation_id", conversation}, {"client_sent_at", ustr(utc_now_iso())},
                {"content_type", "text"},          {"content", ustr(content)}};
}

// Pads n with zeros to 29 digits behind "msg", which makes ids of 32 characters, well inside the
// 16 to 64 that the server accepts. For n = 7 the result is "msg", 28 zeros and a 7, so the same n
// gives the same id again, which the retry test relies on.
QString numbered_id(int n) {
    return QStringLiteral("msg%1").arg(n, 29, 10, QChar('0'));
}

} // namespace

// Qt Test runs the private slots in the order of declaration, and a slot ending in _data supplies
// the rows for the slot of the same name without that ending. Each test starts a ServerFixture of
// its own, for data-driven tests once per row, so no accounts, messages or connections carry over
// from one to the next.
class TestServerRealtime : public QObject {
    Q_OBJECT

private slots:
    void refuses_handshake_without_live_session_data();
    void refuses_handshake_without_live_session();
    void snapshot_and_presence();
    void acks_and_fan_out_keep_order();
    void sender_comes_from_session();
    void send_is_validated_data();
    void send_is_validated();
    void retry_is_stored_once();
    void reply_is_resolved_for_images_and_files_only_data();
    void reply_is_resolved_for_images_and_files_only();
    void sync_pages_survive_restart();
    void new_session_replaces_old_with_4409();
    void logout_closes_with_4401();
    void unpairing_closes_both_and_keeps_the_history();
    void status_avatar_and_state_animations_reach_both();
};

void TestServerRealtime::refuses_handshake_without_live_session_data() {
    // The word selects a branch in the test body. "empty" matches none of them, so the token stays
    // as it was constructed.
    QTest::addColumn<QString>("kind");
    QTest::newRow("no token") << "empty";
    QTest::newRow("unknown token") << "unknown";
    QTest::newRow("grant instead of session") << "grant";
    QTest::newRow("logged out") << "ended";
    QTest::newRow("website port") << "website";
    QTest::newRow("account without partner") << "unpaired";
}

void TestServerRealtime::refuses_handshake_without_live_session() {
    QFETCH(QString, kind);
    ServerFixture fixture;
    QVERIFY(fixture.start());
    const Couple couple = make_couple(fixture.server, QStringLiteral("a"));
    QString token;
    if (kind == QLatin1String("unknown"))
        token = QStringLiteral("not-a-token");
    else if (kind == QLatin1String("grant"))
        token = fixture.server.issue_grant(couple.brown);
    else if (kind == QLatin1String("ended")) {
        // This token is live until the logout succeeds, so the refusal that follows can be put
        // down to the ended session and not to a malformed token.
        token = couple.brown_token;
        HttpClient http;
        QCOMPARE(http.api("POST", fixture.server.api_url() + "/api/auth/logout", token).status, 200);
    }
    // Created in every row, not just for "unpaired", because the connection count of this account
    // is checked at the end whichever kind is running.
    const qint64 single = fixture.server.create_account(
        QStringLiteral("single"), QStringLiteral("password-3"), QStringLiteral("white"));
    // The session itself is valid here; what is lacking is a partner. That is why this row expects
    // 403 where an ended session gives 401.
    if (kind == QLatin1String("unpaired"))
        token = fixture.server.create_session(single);
    QString url = fixture.server.ws_url();
    // A live token is used on purpose: the port is then the one thing wrong with this handshake.
    // The website address is turned into a WebSocket address by swapping the scheme and appending
    // the path.
    if (kind == QLatin1String("website")) {
        token = couple.brown_token;
        url = fixture.server.website_url().replace(QLatin1String("http://"), QLatin1String("ws://")) + "ws";
    }
    WsClient client;
    QVERIFY(!client.open(url, token));
    // The client reads the status out of the refusal: 403 sends it to re-read its account record,
    // 401 ends its session.
    if (kind == QLatin1String("unpaired") || kind == QLatin1String("ended"))
        QVERIFY2(client.socket().errorString().contains(kind == QLatin1String("ended") ? "401" : "403"),
                 qPrintable(client.socket().errorString()));
    // A refused handshake must not be counted as a connection, neither for the paired account nor
    // for the one without a partner.
    QCOMPARE(fixture.server.connection_count(couple.brown), 0);
    QCOMPARE(fixture.server.connection_count(single), 0);
    // The refused handshake left nothing behind that could disturb the next client.
    WsClient good;
    // White's token is used because no row touches it, whereas brown's session has been logged out
    // in the "ended" row.
    QVERIFY(good.open(fixture.server.ws_url(), couple.white_token));
    QVERIFY(good.take("presence.snapshot"));
}

void TestServerRealtime::snapshot_and_presence() {
    ServerFixture fixture;
    QVERIFY(fixture.start());
    const Couple couple = make_couple(fixture.server, QStringLiteral("p"));

    WsClient white;
    QVERIFY(white.open(fixture.server.ws_url(), couple.white_token));
    const std::optional<Json> first = white.take("presence.snapshot");
    QVERIFY(first);
    // States come for both accounts although brown has not connected yet. The list of online ids
    // is separate and at this point holds white alone, so a client finds itself in its own
    // snapshot.
    QCOMPARE((*first)["user_states"].size(), size_t(2));
    QCOMPARE_JSON((*first)["online_user_ids"], Json::array({couple.white}));
    for (const Json &state : (*first)["user_states"]) {
        for (const char *key : {"user_id", "status_code", "state_gifs", "custom_statuses", "avatar"})
            QVERIFY2(state.contains(key), key);
    }

    WsClient brown;
    QVERIFY(brown.open(fixture.server.ws_url(), couple.brown_token));
    const std::optional<Json> snapshot = brown.take("presence.snapshot");
    QVERIFY(snapshot);
    QCOMPARE_JSON((*snapshot)["online_user_ids"], Json::array({couple.brown, couple.white}));

    // White was connected before brown, so brown's arrival reaches white as a change, while brown
    // learned of white from the snapshot.
    const std::optional<Json> online = white.take("presence.changed");
    QVERIFY(online);
    QCOMPARE_JSON((*online)["user_id"], Json(couple.brown));
    QCOMPARE_JSON((*online)["online"], Json(true));
    // The change carries a ready timeline entry along with the bare online flag, with the person
    // who came online as its sender.
    const Json &line = (*online)["timeline_message"];
    QCOMPARE_JSON(line["content_type"], Json("presence"));
    QCOMPARE_JSON(line["sender_id"], Json(couple.brown));
    // The content of a presence line is JSON text held inside a JSON string, so it has to be
    // parsed a second time before its fields can be read.
    QCOMPARE_JSON(parse_json(qstr(line["content"].get<std::string>()))->at("online"), Json(true));
    QVERIFY(brown.all("presence.changed").isEmpty()); // nobody is told about themself

    brown.close();
    // The partner hears of it once the grace for a quick reconnect is over.
    QVERIFY(QTest::qWaitFor([&] { return fixture.server.connection_count(couple.brown) == 0; }, 10000));
    fixture.advance_clock(std::chrono::milliseconds(RealtimeHub::PRESENCE_GRACE_MS));
    // The notice about brown coming online was already taken above, so this one has to be the
    // later change.
    const std::optional<Json> offline = white.take("presence.changed");
    QVERIFY(offline);
    QCOMPARE_JSON((*offline)["user_id"], Json(couple.brown));
    QCOMPARE_JSON((*offline)["online"], Json(false));
}

void TestServerRealtime::acks_and_fan_out_keep_order() {
    ServerFixture fixture;
    QVERIFY(fixture.start());
    const Couple couple = make_couple(fixture.server, QStringLiteral("o"));
    WsClient brown, white;
    QVERIFY(brown.open(fixture.server.ws_url(), couple.brown_token));
    QVERIFY(white.open(fixture.server.ws_url(), couple.white_token));

    constexpr int COUNT = 25;
    // All 25 frames go out without waiting for an ack in between, so the server has a run of
    // messages to keep in order instead of one at a time.
    for (int i = 0; i < COUNT; ++i)
        brown.send(text_message(numbered_id(i), couple.conversation, QStringLiteral("第 %1 条").arg(i)));

    // Starting from zero also demands that the first sequence number is positive. Clients depend
    // on that, as they ask for the whole history with after_seq 0.
    qint64 last_seq = 0;
    for (int i = 0; i < COUNT; ++i) {
        const std::optional<Json> ack = brown.take("message.ack");
        QVERIFY(ack);
        QCOMPARE_JSON((*ack)["message_id"], Json(ustr(numbered_id(i))));
        // Numbers have to rise but need not be consecutive: 3 followed by 5 would pass, 3 followed
        // by 3 would not.
        QVERIFY((*ack)["server_seq"].get<qint64>() > last_seq);
        QVERIFY((*ack)["server_received_at"].is_string());
        const std::optional<Json> incoming = white.take("message.new");
        QVERIFY(incoming);
        QCOMPARE_JSON((*incoming)["message_id"], Json(ustr(numbered_id(i))));
        // Both sides must see the same number for a message, otherwise their timelines and their
        // later sync requests would disagree.
        QCOMPARE_JSON((*incoming)["server_seq"], (*ack)["server_seq"]);
        QCOMPARE_JSON((*incoming)["content"], Json(ustr(QStringLiteral("第 %1 条").arg(i))));
        QCOMPARE_JSON((*incoming)["conversation_id"], Json(couple.conversation));
        last_seq = (*ack)["server_seq"].get<qint64>();
    }
    QVERIFY(brown.all("message.new").isEmpty()); // the sender gets the ack, not a copy
}

void TestServerRealtime::sender_comes_from_session() {
    ServerFixture fixture;
    QVERIFY(fixture.start());
    const Couple couple = make_couple(fixture.server, QStringLiteral("s"));
    WsClient brown, white;
    QVERIFY(brown.open(fixture.server.ws_url(), couple.brown_token));
    QVERIFY(white.open(fixture.server.ws_url(), couple.white_token));

    Json frame = text_message(numbered_id(1), couple.conversation, QStringLiteral("我是谁"));
    // The frame claims to be from white but travels over brown's connection. The server has to
    // ignore the claim and use the account behind the session, which the last comparison checks.
    frame["sender_id"] = couple.white;
    brown.send(frame);
    const std::optional<Json> incoming = white.take("message.new");
    QVERIFY(incoming);
    QCOMPARE_JSON((*incoming)["sender_id"], Json(couple.brown));
}

void TestServerRealtime::send_is_validated_data() {
    // Each row changes one field of an otherwise valid frame. A null value means that the field is
    // removed, not that null is sent.
    QTest::addColumn<QString>("field");
    QTest::addColumn<Json>("value");
    QTest::addColumn<bool>("accepted");
    // 4000 characters, 4001 UTF-16 units: the limit counts characters.
    const std::string emoji_4000 = ustr(QStringLiteral("😀") + QString(3999, QChar('a')));
    // Both limits are inclusive: 16 and 64 pass, one less or one more is refused.
    QTest::newRow("id of 16") << "message_id" << Json(std::string(16, 'a')) << true;
    QTest::newRow("id of 64") << "message_id" << Json(std::string(64, 'b')) << true;
    QTest::newRow("id of 15") << "message_id" << Json(std::string(15, 'c')) << false;
    QTest::newRow("id of 65") << "message_id" << Json(std::string(65, 'd')) << false;
    // Written out, this number has 19 digits and would fit the length limits, so the refusal has
    // to come from its type.
    QTest::newRow("id as number") << "message_id" << Json(1234567890123456789LL) << false;
    QTest::newRow("content of 4000") << "content" << Json(std::string(4000, 'x')) << true;
    // In UTF-8 this text takes 4003 bytes, four for the emoji and one for each of the 3999
    // letters, so a limit counted in bytes would wrongly refuse it too.
    QTest::newRow("content of 4000 with an emoji") << "content" << Json(emoji_4000) << true;
    QTest::newRow("content of 4001") << "content" << Json(std::string(4001, 'x')) << false;
    QTest::newRow("empty content") << "content" << Json("") << false;
    QTest::newRow("content as object") << "content" << Json{{"text", "hi"}} << false;
    QTest::newRow("type absent means text") << "content_type" << Json() << true;
    QTest::newRow("link") << "content_type" << Json("link") << false; // plain text is no link object
    QTest::newRow("status is the server's") << "content_type" << Json("status") << false;
    QTest::newRow("presence is the server's") << "content_type" << Json("presence") << false;
    QTest::newRow("conversation as text") << "conversation_id" << Json("conversation") << false;
    QTest::newRow("no conversation") << "conversation_id" << Json() << false;
    // A malformed reply id refuses the message. A well-formed id that matches nothing is accepted
    // and merely leaves the reply empty, as the reply test shows.
    QTest::newRow("reply id too short") << "reply_to_id" << Json("short") << false;
}

void TestServerRealtime::send_is_validated() {
    QFETCH(QString, field);
    QFETCH(Json, value);
    QFETCH(bool, accepted);
    ServerFixture fixture;
    QVERIFY(fixture.start());
    const Couple couple = make_couple(fixture.server, QStringLiteral("v"));
    WsClient brown, white;
    QVERIFY(brown.open(fixture.server.ws_url(), couple.brown_token));
    QVERIFY(white.open(fixture.server.ws_url(), couple.white_token));

    Json frame = text_message(numbered_id(3), couple.conversation, QStringLiteral("你好"));
    // Absent and null are different cases on the wire; the rows with a null value are about the
    // absent one.
    if (value.is_null())
        frame.erase(ustr(field));
    else
        frame[ustr(field)] = value;
    brown.send(frame);
    // A valid message after it shows that the first was handled either way.
    brown.send(text_message(numbered_id(4), couple.conversation, QStringLiteral("之后")));
    // The first message white receives tells the two outcomes apart: the altered frame if it was
    // accepted, or the follow-up with number 4 if it was dropped. The second case also shows that
    // an invalid frame does not cost the sender the connection.
    const std::optional<Json> first = white.take("message.new");
    QVERIFY(first);
    if (accepted) {
        // Compared with the frame and not with number 3, because the id rows replace the id.
        QCOMPARE_JSON((*first)["message_id"], frame["message_id"]);
        // Holds for every accepted row, including the one that sends no content_type, where the
        // server has to fill in "text".
        QCOMPARE_JSON((*first)["content_type"], "text");
        QVERIFY(brown.all("error").isEmpty());
    } else {
        QCOMPARE_JSON((*first)["message_id"], ustr(numbered_id(4)));
        const std::optional<Json> error = brown.take("error");
        QVERIFY(error);
        QVERIFY((*error)["detail"].is_string());
    }
}

void TestServerRealtime::retry_is_stored_once() {
    ServerFixture fixture;
    QVERIFY(fixture.start());
    const Couple couple = make_couple(fixture.server, QStringLiteral("r"));
    WsClient brown, white;
    QVERIFY(brown.open(fixture.server.ws_url(), couple.brown_token));
    QVERIFY(white.open(fixture.server.ws_url(), couple.white_token));

    const QString id = numbered_id(7);
    // The ack is awaited before the retry, so the second send meets a message that is already
    // stored. This is the case of a client that lost the ack and sends again.
    brown.send(text_message(id, couple.conversation, QStringLiteral("再发一次")));
    const std::optional<Json> first = brown.take("message.ack");
    QVERIFY(first);
    brown.send(text_message(id, couple.conversation, QStringLiteral("再发一次")));
    const std::optional<Json> second = brown.take("message.ack");
    QVERIFY(second);
    // The retry is answered with the number and time of the first store. A new number here would
    // mean a second row, or a message that moved in the timeline.
    QCOMPARE_JSON((*second)["server_seq"], (*first)["server_seq"]);
    QCOMPARE_JSON((*second)["server_received_at"], (*first)["server_received_at"]);

    // The partner may not take the id over for a message of their own.
    white.send(text_message(id, couple.conversation, QStringLiteral("冒名")));
    const std::optional<Json> refused = white.take("error");
    QVERIFY(refused);
    // The error names the message id, which lets a client tell which of its pending messages was
    // turned down.
    QCOMPARE_JSON((*refused)["message_id"], Json(ustr(id)));

    // Reading the history back from the start checks what was stored, independently of what the
    // acks claimed.
    white.send(Json{{"type", "message.sync"}, {"after_seq", 0}});
    const std::optional<Json> sync = white.take("message.sync.result");
    QVERIFY(sync);
    int copies = 0;
    for (const Json &message : (*sync)["messages"])
        copies += message["message_id"] == ustr(id) ? 1 : 0;
    QCOMPARE(copies, 1);
    // Taking the error and the sync result left other kinds of frames in place, so this counts all
    // message.new frames white has received. One means the retry was not passed on to the partner
    // again.
    QCOMPARE(white.all("message.new").size(), 1);
}

void TestServerRealtime::reply_is_resolved_for_images_and_files_only_data() {
    QTest::addColumn<QString>("target_type");
    QTest::addColumn<bool>("resolved");
    QTest::newRow("image") << "image" << true;
    QTest::newRow("file") << "file" << true;
    QTest::newRow("text") << "text" << false;
    // With no target type the test sends no original at all, so the reply points at an id the
    // server has never seen.
    QTest::newRow("unknown id") << "" << false;
}

void TestServerRealtime::reply_is_resolved_for_images_and_files_only() {
    QFETCH(QString, target_type);
    QFETCH(bool, resolved);
    ServerFixture fixture;
    QVERIFY(fixture.start());
    const Couple couple = make_couple(fixture.server, QStringLiteral("y"));
    WsClient brown, white;
    QVERIFY(brown.open(fixture.server.ws_url(), couple.brown_token));
    QVERIFY(white.open(fixture.server.ws_url(), couple.white_token));

    const QString target = numbered_id(1);
    // The image and file rows share one content string that carries both keys, so the same text
    // serves either type.
    const QString target_content = target_type == QLatin1String("text")
                                       ? QStringLiteral("普通文字")
                                       : QStringLiteral("{\"image_id\": \"abc\", \"file_id\": \"abc\"}");
    if (!target_type.isEmpty()) {
        Json original = text_message(target, couple.conversation, target_content);
        original["content_type"] = ustr(target_type);
        // White writes the original and brown replies, so the sender in the reference differs from
        // the sender of the reply and a mix-up of the two would show.
        white.send(original);
        // The two messages use different connections. Without waiting for this ack the reply could
        // be handled before its target is stored, and would then come out unresolved.
        QVERIFY(white.take("message.ack"));
    }
    Json reply = text_message(numbered_id(2), couple.conversation, QStringLiteral("回复"));
    reply["reply_to_id"] = ustr(target);
    brown.send(reply);
    // The ack is expected in all four rows: a reply that cannot be resolved is still a valid
    // message.
    QVERIFY(brown.take("message.ack"));
    const std::optional<Json> incoming = white.take("message.new");
    QVERIFY(incoming);
    if (!resolved) {
        QVERIFY((*incoming)["reply"].is_null());
        return;
    }
    const Json &reference = (*incoming)["reply"];
    // The reference holds a copy of the target's sender, type and content, so the receiver can
    // show the quoted image or file without looking the message up.
    QCOMPARE_JSON(reference["message_id"], Json(ustr(target)));
    QCOMPARE_JSON(reference["sender_id"], Json(couple.white));
    QCOMPARE_JSON(reference["content_type"], Json(ustr(target_type)));
    QCOMPARE_JSON(reference["content"], Json(ustr(target_content)));
}

void TestServerRealtime::sync_pages_survive_restart() {
    FixtureSettings settings;
    // A small page forces several of them: 11 texts at four a page need at least three, as 4 + 4 +
    // 3.
    settings.sync_page_size = 4;
    ServerFixture fixture(settings);
    QVERIFY(fixture.start());
    const Couple couple = make_couple(fixture.server, QStringLiteral("q"));
    QStringList sent;
    {
        // The inner scope ends brown's client before the restart. White is not connected at all in
        // this phase, so everything must reach it through the catch-up.
        WsClient brown;
        QVERIFY(brown.open(fixture.server.ws_url(), couple.brown_token));
        for (int i = 0; i < 11; ++i) {
            sent.append(numbered_id(i));
            brown.send(text_message(sent.last(), couple.conversation, QStringLiteral("留言 %1").arg(i)));
            // Each message is acknowledged before the next is sent, so all 11 count as accepted
            // when the server goes down. An ack is a promise that the message survives the
            // restart.
            QVERIFY(brown.take("message.ack"));
        }
    }
    fixture.restart();
    QVERIFY(fixture.server.is_running());

    // The same session token still works; the catch-up arrives in pages of at most four.
    WsClient white;
    QVERIFY(white.open(fixture.server.ws_url(), couple.white_token));
    // One request is enough. The loop below sends nothing more and just takes pages until has_more
    // is false.
    white.send(Json{{"type", "message.sync"}, {"after_seq", 0}});
    QStringList received;
    qint64 last_seq = 0;
    bool more = true;
    int pages = 0;
    while (more) {
        const std::optional<Json> page = white.take("message.sync.result");
        QVERIFY(page);
        ++pages;
        QVERIFY((*page)["messages"].size() <= 4);
        for (const Json &message : (*page)["messages"]) {
            // last_seq is carried from page to page, so this rules out overlaps and steps back
            // between pages as well as within one.
            QVERIFY(message["server_seq"].get<qint64>() > last_seq);
            last_seq = message["server_seq"].get<qint64>();
            // The history may hold lines other than texts, such as presence entries. They count
            // towards the pages and the order but are left out of the comparison with what brown
            // sent.
            if (message["content_type"] == "text")
                received.append(qstr(message["message_id"].get<std::string>()));
        }
        more = (*page)["has_more"].get<bool>();
    }
    QCOMPARE(received, sent);
    // A lower bound and not an exact count, since such extra lines can add a page.
    QVERIFY(pages >= 3);

    // Asking from the middle gives only what follows.
    WsClient again;
    QVERIFY(again.open(fixture.server.ws_url(), couple.brown_token));
    // after_seq is sent as text here and as a number elsewhere, and both forms must work. It is
    // exclusive: if last_seq is 12, asking after "11" must return 12 first. Later lines may
    // follow, so just the first is compared.
    again.send(Json{{"type", "message.sync"}, {"after_seq", ustr(QString::number(last_seq - 1))}});
    const std::optional<Json> tail = again.take("message.sync.result");
    QVERIFY(tail);
    QVERIFY(!(*tail)["messages"].empty());
    QCOMPARE_JSON((*tail)["messages"][0]["server_seq"], Json(last_seq));
}

void TestServerRealtime::new_session_replaces_old_with_4409() {
    ServerFixture fixture;
    QVERIFY(fixture.start());
    const Couple couple = make_couple(fixture.server, QStringLiteral("n"));
    WsClient old_client;
    QVERIFY(old_client.open(fixture.server.ws_url(), couple.brown_token));
    QVERIFY(old_client.take("presence.snapshot"));

    HttpClient http;
    // The grant is exchanged for a session over HTTP. It cannot open the channel by itself, as the
    // handshake test shows.
    const HttpResult exchanged = http.api("POST", fixture.server.api_url() + "/api/auth/desktop-session",
                                          fixture.server.issue_grant(couple.brown));
    QCOMPARE(exchanged.status, 200);
    const QString fresh = qstr(exchanged.json()["token"].get<std::string>());
    QVERIFY(fresh != couple.brown_token);

    // The old client is told the reason in a frame before the connection closes, and the close
    // code repeats it. A code from 4000 to 4999 is free for applications to define.
    QVERIFY(old_client.take("auth.replaced"));
    QVERIFY(old_client.wait_closed());
    QCOMPARE(old_client.close_code(), 4409);
    // Replacing a session ends it for HTTP requests too, not just for the open channel.
    QCOMPARE(http.api("GET", fixture.server.api_url() + "/api/me", couple.brown_token).status, 401);
    QCOMPARE(http.api("GET", fixture.server.api_url() + "/api/me", fresh).status, 200);
    // The partner's session is untouched.
    QCOMPARE(http.api("GET", fixture.server.api_url() + "/api/me", couple.white_token).status, 200);
}

void TestServerRealtime::logout_closes_with_4401() {
    ServerFixture fixture;
    QVERIFY(fixture.start());
    const Couple couple = make_couple(fixture.server, QStringLiteral("l"));
    WsClient client;
    QVERIFY(client.open(fixture.server.ws_url(), couple.white_token));
    QVERIFY(client.take("presence.snapshot"));

    HttpClient http;
    QCOMPARE(http.api("POST", fixture.server.api_url() + "/api/auth/logout", couple.white_token).status, 200);
    // A logout is announced as auth.expired with code 4401, distinct from the replacement case, so
    // a client can tell an ended session from a login elsewhere.
    QVERIFY(client.take("auth.expired"));
    QVERIFY(client.wait_closed());
    QCOMPARE(client.close_code(), 4401);
    QCOMPARE(http.api("GET", fixture.server.api_url() + "/api/me", couple.white_token).status, 401);
    // The token no longer stands for a session, so a second logout is refused like any other
    // request with it.
    QCOMPARE(http.api("POST", fixture.server.api_url() + "/api/auth/logout", couple.white_token).status, 401);
}

void TestServerRealtime::unpairing_closes_both_and_keeps_the_history() {
    ServerFixture fixture;
    QVERIFY(fixture.start());
    const Couple couple = make_couple(fixture.server, QStringLiteral("u"));
    WsClient brown, white;
    QVERIFY(brown.open(fixture.server.ws_url(), couple.brown_token));
    QVERIFY(white.open(fixture.server.ws_url(), couple.white_token));
    const QString old_id = numbered_id(1);
    brown.send(text_message(old_id, couple.conversation, QStringLiteral("before")));
    QVERIFY(brown.take("message.ack"));
    QVERIFY(white.take("message.new"));

    QString error;
    // One side's id is enough to part both; each connection is then closed with the same code.
    QVERIFY2(fixture.server.unpair_account(couple.white, &error), qPrintable(error));
    for (WsClient *side : {&brown, &white}) {
        QVERIFY(side->wait_closed());
        QCOMPARE(side->close_code(), 4403);
    }
    // Unpairing twice fails and reports why. The text is compared literally, so a change of
    // wording on the server has to be made here as well.
    QVERIFY(!fixture.server.unpair_account(couple.white, &error));
    QCOMPARE(error, QStringLiteral("你还没有绑定另一半"));
    HttpClient http;
    // Unlike a logout, unpairing leaves both sessions able to read their account record, now
    // without partner or conversation. The channel stays shut to them until they are paired again.
    for (const QString &token : {couple.brown_token, couple.white_token}) {
        const Json record = http.api("GET", fixture.server.api_url() + "/api/me", token).json();
        QCOMPARE_JSON(record["conversation_id"], Json());
        QCOMPARE_JSON(record["partner_id"], Json());
        WsClient refused;
        QVERIFY(!refused.open(fixture.server.ws_url(), token));
    }

    // Paired again, they share a new conversation that starts empty.
    const qint64 conversation = fixture.server.pair_accounts(couple.brown, couple.white, &error);
    QVERIFY2(conversation, qPrintable(error));
    QVERIFY(conversation != couple.conversation);
    WsClient again;
    QVERIFY(again.open(fixture.server.ws_url(), couple.white_token));
    again.send(Json{{"type", "message.sync"}, {"after_seq", 0}});
    const std::optional<Json> page = again.take("message.sync.result");
    QVERIFY(page);
    // The page need not be empty, since the server may have added lines of its own after the new
    // pairing. What matters is that each entry belongs to the new conversation.
    for (const Json &message : (*page)["messages"]) {
        QCOMPARE_JSON(message["conversation_id"], Json(conversation));
        QVERIFY(message["message_id"] != ustr(old_id));
    }
    // The old conversation cannot be written to either.
    again.send(text_message(numbered_id(2), couple.conversation, QStringLiteral("after")));
    QVERIFY(again.take("error"));

    // Its messages are still stored.
    fixture.server.stop();
    Database db;
    db.open(QDir(fixture.data_dir()).filePath(QStringLiteral("server.db")));
    // The count is read from the table itself because a sync no longer hands these messages out.
    Statement count =
        db.prepare("SELECT COUNT(*) FROM messages WHERE conversation_id = ?1 AND message_id = ?2");
    count.bind(1, couple.conversation).bind(2, old_id);
    // The row must be stepped to before its column can be read. Parameters are numbered from one,
    // columns from zero.
    QVERIFY(count.next());
    QCOMPARE(count.integer(0), 1);
}

void TestServerRealtime::status_avatar_and_state_animations_reach_both() {
    ServerFixture fixture;
    QVERIFY(fixture.start());
    const Couple couple = make_couple(fixture.server, QStringLiteral("c"));
    WsClient brown, white;
    QVERIFY(brown.open(fixture.server.ws_url(), couple.brown_token));
    QVERIFY(white.open(fixture.server.ws_url(), couple.white_token));
    HttpClient http;
    const QString api = fixture.server.api_url();

    // The change is made over HTTP but has to show up on both open channels, including that of the
    // person who made it.
    QCOMPARE(
        http.api("PUT", api + "/api/me/status", couple.brown_token, Json{{"status_code", "missing"}}).status,
        200);
    for (WsClient *side : {&brown, &white}) {
        const std::optional<Json> changed = side->take("status.changed");
        QVERIFY(changed);
        QCOMPARE_JSON((*changed)["user_id"], Json(couple.brown));
        QCOMPARE_JSON((*changed)["status_code"], Json("missing"));
        // A new status also produces a line in the timeline. Its type is one that clients are
        // refused when they try to send it themselves.
        const std::optional<Json> line = side->take("message.new");
        QVERIFY(line);
        QCOMPARE_JSON((*line)["content_type"], Json("status"));
        QCOMPARE_JSON(parse_json(qstr((*line)["content"].get<std::string>()))->at("status_code"),
                      Json("missing"));
    }

    // The avatar is expected to be this picture's bytes in base64, so the server's copy must match
    // the test file exactly. The path is joined at compile time, which needs the macro to be a
    // string literal.
    QFile picture(QStringLiteral(LINTOR_TEST_DATA_DIR "/avatars/brown_bow.png"));
    QVERIFY(picture.open(QIODevice::ReadOnly));
    const std::string expected = picture.readAll().toBase64().toStdString();
    const HttpResult avatar =
        http.api("PUT", api + "/api/me/avatar", couple.brown_token, Json{{"avatar_id", "brown_bow"}});
    QCOMPARE(avatar.status, 200);
    QCOMPARE_JSON(avatar.json()["avatar"], Json(expected));
    for (WsClient *side : {&brown, &white}) {
        const std::optional<Json> changed = side->take("avatar.changed");
        QVERIFY(changed);
        QCOMPARE_JSON((*changed)["user_id"], Json(couple.brown));
        QCOMPARE_JSON((*changed)["avatar"], Json(expected));
    }
    QCOMPARE_JSON(http.api("GET", api + "/api/me", couple.white_token).json()["partner_avatar"],
                  Json(expected));
    QCOMPARE_JSON(http.api("DELETE", api + "/api/me/avatar", couple.brown_token).json()["avatar"], Json());
    // The notice for the new avatar was taken in the loop above, so this second one has to come
    // from the removal.
    QVERIFY(white.take("avatar.changed"));

    // With activate set, saving the animation also switches white to that state. The key
    // "status_busy" corresponds to the status code "busy", which the status.changed frame below
    // must carry.
    const HttpResult saved = http.api("PUT", api + "/api/me/state-gifs/status_busy", couple.white_token,
                                      Json{{"meme_id", "meme:4242"}, {"activate", true}});
    QCOMPARE(saved.status, 200);
    QCOMPARE_JSON(saved.json()["activated"], Json(true));
    for (WsClient *side : {&brown, &white}) {
        const std::optional<Json> changed = side->take("state-gifs.changed");
        QVERIFY(changed);
        QCOMPARE_JSON((*changed)["user_id"], Json(couple.white));
        QCOMPARE_JSON((*changed)["state_gifs"]["status_busy"], Json("meme:4242"));
        QVERIFY((*changed)["custom_statuses"].is_object());
        // The earlier status.changed frames were taken near the start of the test, so this one
        // belongs to the activation.
        const std::optional<Json> status = side->take("status.changed");
        QVERIFY(status);
        QCOMPARE_JSON((*status)["status_code"], Json("busy"));
    }
}

// Runs the tests with a core application and no window system, so they also work on a machine
// without a display. The moc file has to be included because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestServerRealtime)
#include "tst_server_realtime.moc"
