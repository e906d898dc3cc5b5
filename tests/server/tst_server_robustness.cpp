// Thousands of malformed, mistyped and hostile frames and requests: the server answers or ignores
// each, keeps serving, and nothing reaches the other couple.

#include "server_fixture.h"

#include <QRandomGenerator>

using namespace lintor;
using namespace lintor::server;
using namespace lintor::server::testing;

namespace {

// Printable text draws from 95 characters, codes 32 to 126. Otherwise codes run from 0 to 0xD7FE,
// which includes NUL and control characters but stops short of the surrogates at 0xD800, so the
// string stays valid UTF-16 and converts to UTF-8 without loss.
QString random_text(QRandomGenerator &random, int length, bool printable) {
    QString text;
    for (int i = 0; i < length; ++i)
        text += QChar(printable ? char16_t(32 + random.bounded(95)) : char16_t(random.bounded(0xD7FF)));
    return text;
}

// Fills one member of a frame or request body with a value of a random JSON type. The draw may fit
// the member by chance, so callers can't count on a refusal.
Json random_value(QRandomGenerator &random) {
    switch (random.bounded(9)) {
    case 0:
        return nullptr;
    case 1:
        return random.bounded(2) == 1;
    case 2:
        return qint64(random.generate64());
    case 3:
        return -1.5;
    case 4:
        return Json::array({1, "x", nullptr});
    case 5:
        return Json{{"nested", Json{{"deeper", 1}}}};
    case 6:
        return ustr(random_text(random, 5000, true));
    case 7:
        return "";
    default:
        return ustr(random_text(random, random.bounded(1, 80), false));
    }
}

// Builds frames for one couple's connection while knowing the ids of another. It keeps no random
// state: the caller passes the generator, so a fixed seed replays the same sequence.
class Fuzzer {
public:
    Fuzzer(const Couple &own, const Couple &other) : m_own(own), m_other(other) {}

    // A well-formed send to the own conversation, which `next` also cuts short or spoils. The id
    // is "fz" and 20 hex digits: a draw of 0xab gives 18 zeros and then "ab".
    Json valid_send(QRandomGenerator &random) {
        static const char *const types[] = {"text", "link", "action", "meme"};
        const char *type = types[random.bounded(4)];
        Json frame{{"type", "message.send"},
                   {"message_id", ustr(QStringLiteral("fz%1").arg(random.generate64(), 20, 16, QChar('0')))},
                   {"conversation_id", m_own.conversation},
                   {"client_sent_at", "2024-05-01T12:00:00+00:00"},
                   {"content_type", type},
                   {"content", std::string(type) == "text" ? "你好" : "{\"url\": \"https://example.com\"}"}};
        return frame;
    }

    // One frame of a random kind; `aimed_elsewhere` is set for frames that name the other couple.
    QString next(QRandomGenerator &random, bool *aimed_elsewhere) {
        *aimed_elsewhere = false;
        // Ten equally likely kinds. The last is an untouched valid send, so real messages stay
        // mixed in with the noise.
        switch (random.bounded(10)) {
        case 0:
            return random_text(random, random.bounded(0, 200), true);
        case 1:
            return random_text(random, random.bounded(1, 200), false);
        case 2: {
            const QString whole = qstr(dump_json(valid_send(random)));
            // The upper bound is exclusive, so at least the last character is lost: a frame of 200
            // characters is cut to between 1 and 199, which leaves the object unclosed.
            return whole.left(random.bounded(1, int(whole.size())));
        }
        case 3: {
            Json frame = valid_send(random);
            static const char *const keys[] = {"type",    "message_id",  "conversation_id", "content_type",
                                               "content", "reply_to_id", "client_sent_at"};
            // Six of these keys replace a member of the valid frame; "reply_to_id" isn't in it and
            // gets added.
            frame[keys[random.bounded(7)]] = random_value(random);
            if (frame["conversation_id"] == m_other.conversation)
                *aimed_elsewhere = true;
            return qstr(dump_json(frame));
        }
        case 4: {
            Json frame = valid_send(random);
            // The foreign id goes out as a number or as a string of digits, so a check that covers
            // just one of the forms would show.
            frame["conversation_id"] = random.bounded(2) ? Json(m_other.conversation)
                                                         : Json(ustr(QString::number(m_other.conversation)));
            frame["sender_id"] = m_other.brown;
            *aimed_elsewhere = true;
            return qstr(dump_json(frame));
        }
        case 5:
            return qstr(dump_json(Json{{"type", ustr(random_text(random, 12, true))}, {"after_seq", 0}}));
        case 6: {
            // Balanced brackets make this well-formed JSON whose one oddity is its depth, 20 to
            // 19999 levels. A parser that recurses per level pays for that in stack.
            const int depth = random.bounded(20, 20000);
            return QString(depth, QChar('[')) + QString(depth, QChar(']'));
        }
        case 7:
            return qstr(dump_json(Json{{"type", "message.sync"}, {"after_seq", random_value(random)}}));
        case 8:
            return qstr(dump_json(Json::array({"message.send", 1, 2})));
        default:
            return qstr(dump_json(valid_send(random)));
        }
    }

private:
    Couple m_own;
    Couple m_other;
};

} // namespace

class TestServerRobustness : public QObject {
    Q_OBJECT

private slots:
    void malformed_frames_never_cross_couples();
    void oversized_message_ends_only_that_connection();
    void malformed_requests_get_client_errors();
};

void TestServerRobustness::malformed_frames_never_cross_couples() {
    ServerFixture fixture;
    QVERIFY(fixture.start());
    const Couple a = make_couple(fixture.server, QStringLiteral("a"));
    const Couple b = make_couple(fixture.server, QStringLiteral("b"));
    // `attacker` is signed in as couple a's brown and sends the fuzz, `a_white` should receive
    // what gets stored, and couple b's two connections should see none of it.
    WsClient attacker, a_white, b_brown, b_white;
    QVERIFY(attacker.open(fixture.server.ws_url(), a.brown_token));
    QVERIFY(a_white.open(fixture.server.ws_url(), a.white_token));
    QVERIFY(b_brown.open(fixture.server.ws_url(), b.brown_token));
    QVERIFY(b_white.open(fixture.server.ws_url(), b.white_token));

    QRandomGenerator random(20240501);
    Fuzzer fuzzer(a, b);
    constexpr int FRAMES = 3000;
    for (int i = 0; i < FRAMES; ++i) {
        bool aimed_elsewhere = false;
        const QString frame = fuzzer.next(random, &aimed_elsewhere);
        if (random.bounded(50) == 0)
            attacker.socket().sendBinaryMessage(frame.toUtf8());
        else
            attacker.send_text(frame);
        // Runs at i = 0, 200, 400 and so on, so the sockets can write and take in replies before
        // all 3000 frames are queued.
        if (i % 200 == 0)
            QCoreApplication::processEvents();
    }
    // Frames are handled in order: once this one is answered, every earlier one was handled. The
    // fuzz holds enough valid sends to spend the account's burst, so the answer may be a refusal
    // for the rate; once the allowance has grown back the same message is stored.
    Json marker = fuzzer.valid_send(random);
    // Ids from valid_send start with "fz", so this one tells the marker's answers from those to
    // the fuzz.
    marker["message_id"] = "marker-0000000000000000";
    const auto answer = [&](const std::string &type) -> std::optional<Json> {
        for (const Json &frame : attacker.all(type)) {
            if (json_member(frame, "message_id") == "marker-0000000000000000")
                return frame;
        }
        return std::nullopt;
    };
    attacker.send(marker);
    QVERIFY(QTest::qWaitFor([&] { return answer("message.ack") || answer("error"); }, 60000));
    if (!answer("message.ack")) {
        // A rate refusal is the one error accepted here. The fixture's clock is then moved by 3
        // seconds instead of sleeping, and the second wait looks for the ack alone, since the old
        // error may still be listed.
        QCOMPARE_JSON((*answer("error"))["code"], Json("rate_limited"));
        fixture.advance_clock(std::chrono::milliseconds(3000));
        attacker.send(marker);
        QVERIFY(QTest::qWaitFor([&] { return answer("message.ack").has_value(); }, 10000));
    }
    QVERIFY(!attacker.closed());
    QVERIFY(a_white.take("message.new"));
    QTRY_VERIFY(!a_white.all("message.new").isEmpty() &&
                a_white.all("message.new").last()["message_id"] == "marker-0000000000000000");

    // With the marker last, the messages before it have arrived. A forged sender_id or
    // conversation taken over from the fuzz would show here.
    for (const Json &message : a_white.all("message.new")) {
        QCOMPARE_JSON(message["conversation_id"], a.conversation);
        QCOMPARE_JSON(message["sender_id"], a.brown);
    }
    // Beyond the frames pushed live, a sync from 0 asks for what was stored. Presence entries are
    // allowed, so the history need not be empty.
    for (WsClient *other : {&b_brown, &b_white}) {
        QVERIFY(other->all("message.new").isEmpty());
        QVERIFY(other->all("error").isEmpty());
        other->send(Json{{"type", "message.sync"}, {"after_seq", 0}});
        const std::optional<Json> history = other->take("message.sync.result");
        QVERIFY(history);
        for (const Json &message : (*history)["messages"]) {
            QCOMPARE_JSON(message["conversation_id"], b.conversation);
            QCOMPARE_JSON(message["content_type"], "presence");
        }
    }
    // Without a single error the fuzz would have provoked nothing, and the checks above would
    // prove little.
    QVERIFY(!attacker.all("error").isEmpty());
}

void TestServerRobustness::oversized_message_ends_only_that_connection() {
    ServerFixture fixture;
    QVERIFY(fixture.start());
    const Couple couple = make_couple(fixture.server, QStringLiteral("h"));
    WsClient sender, partner;
    QVERIFY(sender.open(fixture.server.ws_url(), couple.brown_token));
    QVERIFY(partner.open(fixture.server.ws_url(), couple.white_token));

    // These 102400 characters get an error answer, and the next send relies on the connection
    // still being open. The 3145728 after them end it with close code 1009.
    sender.send_text(QString(100 * 1024, QChar('x')));
    QVERIFY(sender.take("error")); // too large for a frame, small enough to read
    sender.send_text(QString(3 * 1024 * 1024, QChar('x')));
    QVERIFY(sender.wait_closed());
    QCOMPARE(sender.close_code(), int(QWebSocketProtocol::CloseCodeTooMuchData));

    // The frame leaves out content_type and client_sent_at, which valid_send fills in, and still
    // expects an ack.
    partner.send(Json{{"type", "message.send"},
                      {"message_id", "still-here-000000"},
                      {"conversation_id", couple.conversation},
                      {"content", "还在吗"}});
    QVERIFY(partner.take("message.ack"));
}

void TestServerRobustness::malformed_requests_get_client_errors() {
    ServerFixture fixture;
    QVERIFY(fixture.start());
    const Couple couple = make_couple(fixture.server, QStringLiteral("r"));
    const QString api = fixture.server.api_url();
    const QStringList paths = {"/api/me/status",
                               "/api/me/avatar",
                               "/api/me/state-gifs/idle",
                               "/api/me/state-gifs/custom",
                               "/api/me/state-gifs/custom/custom_0123456789abcdef",
                               "/api/auth/desktop-session",
                               "/api/me/state-gifs/%2e%2e"};
    const QList<QByteArray> methods = {"PUT", "POST", "DELETE", "PATCH", "GET"};
    QRandomGenerator random(7);
    HttpClient http;
    for (int i = 0; i < 300; ++i) {
        QByteArray body;
        switch (random.bounded(4)) {
        case 0:
            body = random_text(random, random.bounded(0, 300), false).toUtf8();
            break;
        case 1:
            // The five members go out together whichever path is drawn, so a handler can meet its
            // own member with a random type beside others it has no use for.
            body = QByteArray::fromStdString(dump_json(Json{{"status_code", random_value(random)},
                                                            {"avatar_id", random_value(random)},
                                                            {"meme_id", random_value(random)},
                                                            {"label", random_value(random)},
                                                            {"activate", random_value(random)}}));
            break;
        case 2:
            // Unlike the Fuzzer's nested arrays, these are not closed: deep and cut short at once.
            body = QByteArray(20000, '[');
            break;
        default:
            body = "{\"status_code\": \"busy\"";
        }
        const QString path = paths[random.bounded(int(paths.size()))];
        const QByteArray method = methods[random.bounded(int(methods.size()))];
        // A valid token is sent along, so that a refusal is not simply due to a missing sign-in.
        const HttpResult result = http.request(method, api + path, body,
                                               {{"Authorization", "Bearer " + couple.brown_token.toUtf8()}});
        // Success is allowed because a random draw can be a sound request, such as a plain GET. A
        // 5xx is not, and even a refusal needs a JSON object as its body.
        QVERIFY2(result.status >= 200 && result.status < 500,
                 qPrintable(method + ' ' + path + ' ' + QString::number(result.status)));
        QVERIFY2(result.json().is_object(), result.body.constData());
    }
    QCOMPARE(http.api("GET", api + "/api/me", couple.brown_token).status, 200);
}

QTEST_GUILESS_MAIN(TestServerRobustness)
#include "tst_server_robustness.moc"
