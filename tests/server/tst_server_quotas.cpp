// What one peer may cost the server: a reader that stops reading, a send flood, reconnects in a
// loop, uploads that are never sent. Each case runs through the real sockets and endpoints on
// loopback, on the fixture's own clock.

#include "server_fixture.h"

#include "server/attachment_store.h"
#include "server/realtime_hub.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>

using namespace lintor;
using namespace lintor::server;
using namespace lintor::server::testing;

namespace {

// 4000 code points of four UTF-8 bytes: the largest content a message may have.
QString largest_content() {
    QString text;
    for (int i = 0; i < 4000; ++i)
        text += QStringLiteral("😀");
    return text;
}
constexpr qint64 LARGEST_BYTES = 16000;

Json text_message(const QString &id, qint64 conversation, const QString &content) {
    return Json{{"type", "message.send"},          {"message_id", ustr(id)},
                {"conversation_id", conversation}, {"client_sent_at", ustr(utc_now_iso())},
                {"content_type", "text"},          {"content", ustr(content)}};
}

QString numbered_id(int n) {
    return QStringLiteral("flood%1").arg(n, 27, 10, QChar('0'));
}

// A WebSocket client that reads nothing after the handshake until told to: its socket takes at most
// 4 KiB from the kernel, so once the kernel's buffers are full what the server sends piles up on
// the server's side. The kernel's receive buffer keeps its default size: shrunk below the
// loopback MSS (about 64 KiB), Linux advertises a zero window for good, and a resumed reader then
// only gets what the sender's zero-window probes carry, ever further apart.
class StalledReader {
public:
    // Over "wss" the test certificate is trusted and the reader stops reading behind TLS.
    bool open(const QString &ws_url, const QString &token) {
        const QUrl url(ws_url);
        m_socket.setReadBufferSize(4096);
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] {
            if (m_reading)
                m_buffer += m_socket.readAll();
        });
        if (url.scheme() == QLatin1String("wss")) {
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setCaCertificates(
                QSslCertificate::fromPath(QStringLiteral(LINTOR_TEST_DATA_DIR "/tls/test_certificate.pem")));
            m_socket.setSslConfiguration(configuration);
            m_socket.connectToHostEncrypted(url.host(), quint16(url.port()));
            if (!QTest::qWaitFor([this] { return m_socket.isEncrypted(); }, 10000))
                return false;
        } else {
            m_socket.connectToHost(url.host(), quint16(url.port()));
            if (!QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; },
                                 10000))
                return false;
        }
        m_socket.write("GET /ws?token=" + QUrl::toPercentEncoding(token) +
                       "&client_version=0.9.7 HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                       "Connection: Upgrade\r\nSec-WebSocket-Key: bGludG9yLXN0YWxsZWQtMQ==\r\n"
                       "Sec-WebSocket-Version: 13\r\n\r\n");
        if (!QTest::qWaitFor([this] { return m_buffer.contains("\r\n\r\n"); }, 10000) ||
            !m_buffer.startsWith("HTTP/1.1 101"))
            return false;
        m_buffer.remove(0, m_buffer.indexOf("\r\n\r\n") + 4);
        m_reading = false;
        return true;
    }

    // One masked text frame, as a client must send it.
    void send(const Json &frame) {
        const QByteArray payload = QByteArray::fromStdString(dump_json(frame));
        QByteArray bytes("\x81", 1);
        if (payload.size() < 126) {
            bytes += char(0x80 | payload.size());
        } else {
            bytes += char(0x80 | 126);
            bytes += char((payload.size() >> 8) & 0xff);
            bytes += char(payload.size() & 0xff);
        }
        const char mask[4] = {0x11, 0x22, 0x33, 0x44};
        bytes += QByteArray(mask, 4);
        for (qsizetype i = 0; i < payload.size(); ++i)
            bytes += char(payload[i] ^ mask[i % 4]);
        m_socket.write(bytes);
    }

    void resume() {
        m_reading = true;
        m_socket.setReadBufferSize(0);
        m_buffer += m_socket.readAll();
    }

    // The text messages received so far (once reading resumed), oldest first.
    QList<Json> frames() {
        m_buffer += m_socket.readAll();
        while (true) {
            const std::optional<QByteArray> message = next_message();
            if (!message)
                break;
            const std::optional<Json> frame =
                parse_json(std::string_view(message->constData(), message->size()));
            m_frames.append(frame ? *frame : Json());
        }
        return m_frames;
    }

    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

private:
    // A whole message, its continuation frames joined; nothing while it is still arriving.
    std::optional<QByteArray> next_message() {
        qsizetype at = 0;
        QByteArray message;
        while (true) {
            if (m_buffer.size() < at + 2)
                return std::nullopt;
            const bool fin = quint8(m_buffer[at]) & 0x80;
            qint64 length = quint8(m_buffer[at + 1]) & 0x7f;
            qsizetype header = 2;
            if (length >= 126) {
                const int width = length == 126 ? 2 : 8;
                if (m_buffer.size() < at + 2 + width)
                    return std::nullopt;
                length = 0;
                for (int i = 0; i < width; ++i)
                    length = (length << 8) | quint8(m_buffer[at + 2 + i]);
                header += width;
            }
            if (m_buffer.size() < at + header + length)
                return std::nullopt;
            message += m_buffer.mid(at + header, length);
            at += header + length;
            if (fin)
                break;
        }
        m_buffer.remove(0, at);
        return message;
    }

    QSslSocket m_socket;
    QByteArray m_buffer;
    QList<Json> m_frames;
    bool m_reading = true;
};

qint64 median(QList<qint64> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// Microseconds from each send of `from` to its arrival at `to`, one message at a time.
QList<qint64> delivery_times(WsClient &from, WsClient &to, qint64 conversation, const QString &prefix,
                             int count) {
    QList<qint64> times;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("%1%2").arg(prefix).arg(i, 20, 10, QChar('0'));
        QElapsedTimer clock;
        clock.start();
        from.send(text_message(id, conversation, QStringLiteral("测量 %1").arg(i)));
        const std::optional<Json> arrived = to.take("message.new");
        if (!arrived || (*arrived)["message_id"] != ustr(id))
            return {};
        times.append(clock.nsecsElapsed() / 1000);
    }
    return times;
}

// `count` of the largest messages from `from`, within the rate: the clock moves on by the time
// each batch earns. False when one was not acknowledged.
bool send_largest(ServerFixture &fixture, WsClient &from, qint64 conversation, int first, int count) {
    const QString content = largest_content();
    constexpr int BATCH = 20;
    for (int done = 0; done < count; done += BATCH) {
        const int batch = std::min(BATCH, count - done);
        for (int i = 0; i < batch; ++i)
            from.send(text_message(numbered_id(first + done + i), conversation, content));
        for (int i = 0; i < batch; ++i) {
            if (!from.take("message.ack"))
                return false;
        }
        fixture.advance_clock(std::chrono::milliseconds(batch * 100));
    }
    return true;
}

Json file_variant(const QByteArray &data) {
    return Json{{"size", data.size()},
                {"sha256", QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().toStdString()},
                {"md5", QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex().toStdString()},
                {"mime_type", "application/octet-stream"}};
}

HttpResult initiate_file(HttpClient &client, Server &server, const QString &token, const QByteArray &data) {
    return client.api(
        "POST", server.api_url() + "/api/attachments/initiate", token,
        Json{{"kind", "file"}, {"filename", "记录.bin"}, {"variants", Json{{"file", file_variant(data)}}}});
}

// A complete file upload through the endpoints and the object store; its metadata, or null.
Json upload_file(HttpClient &client, Server &server, const QString &token, const QByteArray &data) {
    const HttpResult started = initiate_file(client, server, token, data);
    if (started.status != 200)
        return {};
    const Json grant = started.json()["uploads"]["file"];
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const auto &[name, value] : grant["headers"].items())
        headers.append(
            {QByteArray::fromStdString(name), QByteArray::fromStdString(value.get<std::string>())});
    if (client.request("PUT", qstr(grant["url"].get<std::string>()), data, headers).status != 200)
        return {};
    const HttpResult done = client.api("POST",
                                       server.api_url() + "/api/attachments/" +
                                           json_text(started.json()["attachment_id"]) + "/complete",
                                       token);
    return done.status == 200 ? done.json() : Json();
}

int object_files(const ServerFixture &fixture) {
    return int(
        QDir(QDir(fixture.data_dir()).filePath(QStringLiteral("objects"))).entryList(QDir::Files).size());
}

} // namespace

class TestServerQuotas : public QObject {
    Q_OBJECT

private slots:
    void catch_up_waits_for_a_reader_that_stopped();
    void a_socket_that_never_reads_is_closed_data();
    void a_socket_that_never_reads_is_closed();
    void sends_are_held_to_a_rate_data();
    void sends_are_held_to_a_rate();
    void content_has_a_daily_quota();
    void a_flood_leaves_other_couples_alone();
    void connections_per_account_are_capped();
    void upgrades_under_way_together_are_capped();
    void reconnects_are_one_presence_change();
    void unsent_uploads_are_removed_after_a_day();
    void uploads_have_a_daily_quota();
};

void TestServerQuotas::catch_up_waits_for_a_reader_that_stopped() {
    FixtureSettings settings;
    settings.sync_page_size = 20;
    ServerFixture fixture(settings);
    QVERIFY(fixture.start());
    const Couple couple = make_couple(fixture.server, QStringLiteral("slow"));
    WsClient brown;
    QVERIFY(brown.open(fixture.server.ws_url(), couple.brown_token));
    constexpr int HISTORY = 300; // 4.8 MB: fifteen pages
    QVERIFY(send_largest(fixture, brown, couple.conversation, 0, HISTORY));

    StalledReader white;
    QVERIFY(white.open(fixture.server.ws_url(), couple.white_token));
    // Each of these used to queue the whole history again: 30 times 4.8 MB held for a socket
    // that takes nothing.
    constexpr int ASKED = 30;
    for (int i = 0; i < ASKED; ++i)
        white.send(Json{{"type", "message.sync"}, {"after_seq", 0}});
    white.send(Json{{"type", "ping"}});
    QTest::qWait(500); // the server reads them all meanwhile; nothing is judged by this wait
    QVERIFY(white.connected());

    white.resume();
    const auto done = [&] {
        const QList<Json> frames = white.frames();
        return std::any_of(frames.begin(), frames.end(), [](const Json &frame) {
            return frame["type"] == "message.sync.result" && frame["has_more"] == false;
        });
    };
    QVERIFY(QTest::qWaitFor(done, 60000));
    white.send(Json{{"type", "ping"}});
    QVERIFY(QTest::qWaitFor([&] { return white.frames().last()["type"] == "pong"; }, 10000));

    int pages = 0;
    QSet<QString> last_round;
    for (const Json &frame : white.frames()) {
        if (frame["type"] != "message.sync.result")
            continue;
        ++pages;
        for (const Json &message : frame["messages"])
            last_round.insert(qstr(message["message_id"].get<std::string>()));
    }
    const int pages_per_history = HISTORY / 20 + 1;
    qInfo("catch-up pages sent for %d requests: %d (one history is %d)", ASKED, pages, pages_per_history);
    // What the kernel took while the reader slept, and the one catch-up the client waits for.
    QVERIFY2(pages <= 4 * pages_per_history, qPrintable(QString::number(pages)));
    QVERIFY(last_round.contains(numbered_id(0)));
    QVERIFY(last_round.contains(numbered_id(HISTORY - 1)));
}

void TestServerQuotas::a_socket_that_never_reads_is_closed_data() {
    QTest::addColumn<bool>("tls");
    QTest::newRow("ws") << false;
    // Behind TLS what waits is already encrypted: the cap must count it there too.
    QTest::newRow("wss") << true;
}

void TestServerQuotas::a_socket_that_never_reads_is_closed() {
    QFETCH(bool, tls);
    FixtureSettings settings;
    settings.tls = tls;
    ServerFixture fixture(settings);
    QVERIFY(fixture.start());
    const Couple couple = make_couple(fixture.server, QStringLiteral("deaf"));
    WsClient brown;
    if (tls) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates(
            QSslCertificate::fromPath(QStringLiteral(LINTOR_TEST_DATA_DIR "/tls/test_certificate.pem")));
        brown.socket().setSslConfiguration(configuration);
    }
    QVERIFY(brown.open(fixture.server.ws_url(), couple.brown_token));
    StalledReader white;
    QVERIFY(white.open(fixture.server.ws_url(), couple.white_token));
    QCOMPARE(fixture.server.connection_count(couple.white), 1);

    // Live messages to a partner that reads none: at most the queue's cap and the kernel's
    // buffers go out before the server lets go of it.
    int sent = 0;
    while (sent < 1000 && fixture.server.connection_count(couple.white) > 0) {
        QVERIFY(send_largest(fixture, brown, couple.conversation, sent, 20));
        sent += 20;
        QCoreApplication::processEvents();
    }
    qInfo("messages of 16 kB sent before the deaf socket was closed: %d", sent);
    QVERIFY(QTest::qWaitFor([&] { return fixture.server.connection_count(couple.white) == 0; }, 10000));
    // The sender was never held up: every message was stored and acknowledged.
    QCOMPARE(int(brown.all("message.ack").size()), sent);
    QVERIFY(!brown.closed());
}

void TestServerQuotas::sends_are_held_to_a_rate_data() {
    QTest::addColumn<int>("at_once");
    QTest::addColumn<int>("wait_ms");
    QTest::addColumn<int>("then");
    QTest::addColumn<int>("acknowledged");
    QTest::newRow("a burst of 40") << 40 << 0 << 0 << 30;
    QTest::newRow("a second refills ten") << 30 << 1000 << 15 << 40;
    QTest::newRow("a pause refills the burst, no more") << 30 << 60000 << 40 << 60;
    QTest::newRow("a steady ten a second") << 10 << 1000 << 10 << 20;
}

void TestServerQuotas::sends_are_held_to_a_rate() {
    QFETCH(int, at_once);
    QFETCH(int, wait_ms);
    QFETCH(int, then);
    QFETCH(int, acknowledged);
    ServerFixture fixture;
    QVERIFY(fixture.start());
    const Couple couple = make_couple(fixture.server, QStringLiteral("rate"));
    WsClient brown, white;
    QVERIFY(brown.open(fixture.server.ws_url(), couple.brown_token));
    QVERIFY(white.open(fixture.server.ws_url(), couple.white_token));
    for (int i = 0; i < at_once + then; ++i) {
        brown.send(text_message(numbered_id(i), couple.conversation, QStringLiteral("第 %1 条").arg(i)));
        if (i == at_once - 1 || i == at_once + then - 1) {
            brown.send(Json{{"type", "ping"}});
            QVERIFY(brown.take("pong")); // this round is in before the clock moves
            fixture.advance_clock(std::chrono::milliseconds(wait_ms));
        }
    }

    const QList<Json> refusals = brown.all("error");
    QCOMPARE(int(brown.all("message.ack").size()), acknowledged);
    QCOMPARE(int(refusals.size()), at_once + then - acknowledged);
    for (const Json &refusal : refusals) {
        // The client's retry needs the id; the user reads the detail.
        QCOMPARE_JSON(refusal["code"], Json("rate_limited"));
        QVERIFY(refusal["message_id"].is_string());
        QCOMPARE_JSON(refusal["detail"], Json("发送太快了，请稍等几秒再发"));
    }
    // Nothing refused was stored or passed on, and the partner's own allowance is untouched.
    QVERIFY(QTest::qWaitFor([&] { return white.all("message.new").size() == acknowledged; }, 10000));
    white.send(
        text_message(QStringLiteral("partner-message-0001"), couple.conversation, QStringLiteral("我也在")));
    QVERIFY(white.take("message.ack"));
    white.send(Json{{"type", "message.sync"}, {"after_seq", 0}});
    const std::optional<Json> page = white.take("message.sync.result");
    QVERIFY(page);
    int texts = 0;
    for (const Json &message : (*page)["messages"])
        texts += message["content_type"] == "text" ? 1 : 0;
    QCOMPARE(texts, acknowledged + 1);
}

void TestServerQuotas::content_has_a_daily_quota() {
    ServerFixture fixture;
    QVERIFY(fixture.start());
    const Couple couple = make_couple(fixture.server, QStringLiteral("quota"));
    WsClient brown;
    QVERIFY(brown.open(fixture.server.ws_url(), couple.brown_token));
    const QString content = largest_content();
    // 16 MiB is 1048 of the largest messages; the loop ends at the first refusal.
    int accepted = 0;
    std::optional<Json> refusal;
    for (int i = 0; i < 1200 && !refusal; ++i) {
        brown.send(text_message(numbered_id(i), couple.conversation, content));
        brown.send(Json{{"type", "ping"}});
        QVERIFY(brown.take("pong"));
        if (brown.take("message.ack", 0))
            ++accepted;
        else
            refusal = brown.take("error", 0);
        fixture.advance_clock(std::chrono::milliseconds(100));
    }
    QVERIFY(refusal);
    QCOMPARE_JSON((*refusal)["code"], Json("quota_exceeded"));
    QCOMPARE_JSON((*refusal)["detail"], Json("今天发送的内容已达上限（每天 16 MiB），请明天再发"));
    QVERIFY2(accepted >= 1048 && accepted <= 1050, qPrintable(QString::number(accepted)));
    // A short text still fits in what a day refills meanwhile; a day later the whole quota is back.
    fixture.advance_clock(std::chrono::milliseconds(24 * 3600 * 1000));
    brown.send(text_message(numbered_id(5000), couple.conversation, content));
    QVERIFY(brown.take("message.ack"));
}

void TestServerQuotas::a_flood_leaves_other_couples_alone() {
    ServerFixture fixture;
    QVERIFY(fixture.start());
    const Couple flooding = make_couple(fixture.server, QStringLiteral("loud"));
    const Couple quiet = make_couple(fixture.server, QStringLiteral("calm"));
    WsClient loud_brown, loud_white, calm_brown, calm_white;
    QVERIFY(loud_brown.open(fixture.server.ws_url(), flooding.brown_token));
    QVERIFY(loud_white.open(fixture.server.ws_url(), flooding.white_token));
    QVERIFY(calm_brown.open(fixture.server.ws_url(), quiet.brown_token));
    QVERIFY(calm_white.open(fixture.server.ws_url(), quiet.white_token));

    constexpr int ROUNDS = 20; // within the quiet couple's own burst, twice
    const QList<qint64> unloaded =
        delivery_times(calm_brown, calm_white, quiet.conversation, QStringLiteral("unloaded"), ROUNDS);
    QCOMPARE(int(unloaded.size()), ROUNDS);

    // Largest messages as fast as the socket takes them, interleaved with the quiet couple's.
    fixture.advance_clock(std::chrono::milliseconds(3000));
    const QString content = largest_content();
    constexpr int FLOOD = 3000;
    QList<qint64> loaded;
    for (int i = 0; i < FLOOD; ++i) {
        loud_brown.send(text_message(numbered_id(i), flooding.conversation, content));
        if (i % (FLOOD / ROUNDS) == FLOOD / ROUNDS - 1)
            loaded += delivery_times(calm_brown, calm_white, quiet.conversation,
                                     QStringLiteral("loaded%1_").arg(i), 1);
    }
    loud_brown.send(Json{{"type", "ping"}});
    QVERIFY(loud_brown.take("pong", 60000));
    QCOMPARE(int(loaded.size()), ROUNDS);
    qInfo("another couple's delivery, median of %d: %lld us unloaded, %lld us during a flood of %d", ROUNDS,
          median(unloaded), median(loaded), FLOOD);

    // Every flood frame was answered; what was stored is what the rate allowed.
    const int stored = int(loud_brown.all("message.ack").size());
    QCOMPARE(stored + int(loud_brown.all("error").size()), FLOOD);
    qInfo("flood frames stored: %d of %d", stored, FLOOD);
    QCOMPARE(stored, 30); // the burst; the clock stood still
}

void TestServerQuotas::connections_per_account_are_capped() {
    ServerFixture fixture;
    QVERIFY(fixture.start());
    const Couple couple = make_couple(fixture.server, QStringLiteral("many"));
    WsClient white;
    QVERIFY(white.open(fixture.server.ws_url(), couple.white_token));
    std::vector<std::unique_ptr<WsClient>> sockets;
    for (int i = 0; i < RealtimeHub::MAX_CONNECTIONS; ++i) {
        sockets.push_back(std::make_unique<WsClient>());
        QVERIFY(sockets.back()->open(fixture.server.ws_url(), couple.brown_token));
        QVERIFY(sockets.back()->take("presence.snapshot"));
    }
    // One more is refused at the handshake with a status that makes the client try again after
    // its back-off, not sign out (401) or read its account record again (403).
    WsClient extra;
    QVERIFY(!extra.open(fixture.server.ws_url(), couple.brown_token));
    QVERIFY2(extra.socket().errorString().contains(QLatin1String("503")),
             qPrintable(extra.socket().errorString()));
    QCOMPARE(fixture.server.connection_count(couple.brown), RealtimeHub::MAX_CONNECTIONS);

    // The partner heard of the account coming online once, not once per socket.
    white.send(Json{{"type", "ping"}});
    QVERIFY(white.take("pong"));
    QCOMPARE(int(white.all("presence.changed").size()), 1);
    // A place frees up when one closes.
    sockets.front()->close();
    QVERIFY(QTest::qWaitFor(
        [&] { return fixture.server.connection_count(couple.brown) == RealtimeHub::MAX_CONNECTIONS - 1; },
        10000));
    WsClient again;
    QVERIFY(again.open(fixture.server.ws_url(), couple.brown_token));
    QVERIFY(again.take("presence.snapshot"));
}

// A burst of upgrades at once, as clients of one account reconnecting together: exactly the limit
// is greeted and counted. Every other is refused at the handshake (503) or, had it passed the
// handshake's check together with others, closed once handed over with the code the client's
// back-off answers (1008); none of them is greeted.
void TestServerQuotas::upgrades_under_way_together_are_capped() {
    ServerFixture fixture;
    QVERIFY(fixture.start());
    const Couple couple = make_couple(fixture.server, QStringLiteral("rush"));
    constexpr int OPENED = RealtimeHub::MAX_CONNECTIONS + 6;
    std::vector<std::unique_ptr<WsClient>> sockets;
    for (int i = 0; i < OPENED; ++i) {
        sockets.push_back(std::make_unique<WsClient>());
        sockets.back()->begin_open(fixture.server.ws_url(), couple.brown_token);
    }
    // Settled: every socket is either greeted or ended.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return std::all_of(sockets.begin(), sockets.end(), [](const std::unique_ptr<WsClient> &socket) {
                return socket->closed() || !socket->all("presence.snapshot").isEmpty();
            });
        },
        30000));
    int greeted = 0;
    for (const std::unique_ptr<WsClient> &socket : sockets) {
        if (!socket->closed()) {
            ++greeted;
            continue;
        }
        QVERIFY(socket->all("presence.snapshot").isEmpty());
        if (socket->connected())
            QCOMPARE(socket->close_code(), 1008);
        else
            QVERIFY2(socket->socket().errorString().contains(QLatin1String("503")),
                     qPrintable(socket->socket().errorString()));
    }
    QCOMPARE(greeted, RealtimeHub::MAX_CONNECTIONS);
    QCOMPARE(fixture.server.connection_count(couple.brown), RealtimeHub::MAX_CONNECTIONS);
}

void TestServerQuotas::reconnects_are_one_presence_change() {
    ServerFixture fixture;
    QVERIFY(fixture.start());
    const Couple couple = make_couple(fixture.server, QStringLiteral("flap"));
    WsClient white;
    QVERIFY(white.open(fixture.server.ws_url(), couple.white_token));
    const auto brown_gone = [&] {
        return QTest::qWaitFor([&] { return fixture.server.connection_count(couple.brown) == 0; }, 10000);
    };
    // Twenty reconnects, each within the grace of the last close.
    for (int i = 0; i < 20; ++i) {
        WsClient brown;
        QVERIFY(brown.open(fixture.server.ws_url(), couple.brown_token));
        QVERIFY(brown.take("presence.snapshot"));
        brown.close();
        QVERIFY(brown_gone());
        fixture.advance_clock(
            std::chrono::milliseconds(2000)); // within the grace, and all twenty within a line's interval
    }
    QTest::qWait(600); // two ticks of the server's presence timer; the counts below decide
    white.send(Json{{"type", "ping"}});
    QVERIFY(white.take("pong"));
    QList<Json> changes = white.all("presence.changed");
    QCOMPARE(int(changes.size()), 1);
    QCOMPARE_JSON(changes[0]["online"], Json(true));

    // Gone for good: one "offline" once the grace is over.
    fixture.advance_clock(std::chrono::milliseconds(RealtimeHub::PRESENCE_GRACE_MS));
    QVERIFY(QTest::qWaitFor([&] { return white.all("presence.changed").size() == 2; }, 10000));
    changes = white.all("presence.changed");
    QCOMPARE_JSON(changes[1]["online"], Json(false));
    // The timeline keeps one line for all of it: the frames are what the pet shows.
    QVERIFY(changes[0]["timeline_message"].is_object());
    QVERIFY(!changes[1].contains("timeline_message"));
    white.send(Json{{"type", "message.sync"}, {"after_seq", 0}});
    const std::optional<Json> page = white.take("message.sync.result");
    QVERIFY(page);
    int brown_lines = 0;
    for (const Json &message : (*page)["messages"])
        brown_lines += message["content_type"] == "presence" && message["sender_id"] == couple.brown ? 1 : 0;
    QCOMPARE(brown_lines, 1);

    // A minute on, a change is a line again.
    fixture.advance_clock(std::chrono::milliseconds(RealtimeHub::PRESENCE_LINE_INTERVAL_MS));
    WsClient brown;
    QVERIFY(brown.open(fixture.server.ws_url(), couple.brown_token));
    QVERIFY(QTest::qWaitFor([&] { return white.all("presence.changed").size() == 3; }, 10000));
    QVERIFY(white.all("presence.changed")[2]["timeline_message"].is_object());
}

void TestServerQuotas::unsent_uploads_are_removed_after_a_day() {
    ServerFixture fixture;
    QVERIFY(fixture.start());
    const Couple couple = make_couple(fixture.server, QStringLiteral("files"));
    HttpClient client;
    QFile ca(fixture.server.ca_certificate_path());
    QVERIFY(ca.open(QIODevice::ReadOnly));
    client.trust({QSslCertificate(ca.readAll())});
    const Json sent = upload_file(client, fixture.server, couple.brown_token, QByteArray(4096, 's'));
    const Json unsent = upload_file(client, fixture.server, couple.brown_token, QByteArray(4096, 'u'));
    QVERIFY(sent.is_object() && unsent.is_object());
    WsClient brown;
    QVERIFY(brown.open(fixture.server.ws_url(), couple.brown_token));
    Json message =
        text_message(QStringLiteral("file-message-00001"), couple.conversation, dump_json_qstring(sent));
    message["content_type"] = "file";
    brown.send(message);
    QVERIFY(brown.take("message.ack"));
    QCOMPARE(object_files(fixture), 2);

    const auto grant = [&](const Json &metadata) {
        return client
            .api("GET",
                 fixture.server.api_url() + "/api/attachments/" + json_text(metadata["attachment_id"]) +
                     "/download?variant=file",
                 couple.white_token)
            .status;
    };
    // Within the grace both stay (a message may still be on its way); after it only the sent one.
    const auto sweep_at = [&](qint64 ms) {
        fixture.advance_clock(std::chrono::milliseconds(ms));
        // Initiating an upload sweeps; this one is cancelled again at once.
        const HttpResult started = initiate_file(client, fixture.server, couple.white_token, "x");
        QCOMPARE(started.status, 200);
        QCOMPARE(client
                     .api("DELETE",
                          fixture.server.api_url() + "/api/attachments/" +
                              json_text(started.json()["attachment_id"]),
                          couple.white_token)
                     .status,
                 200);
    };
    sweep_at(AttachmentStore::UNSENT_LIFETIME_SECONDS * 1000 - 60000);
    QCOMPARE(grant(unsent), 200);
    sweep_at(120000);
    QCOMPARE(grant(unsent), 404);
    QCOMPARE(grant(sent), 200);
    QCOMPARE(object_files(fixture), 1);
    // A sent one, once found named, stays for good.
    sweep_at(30LL * 24 * 3600 * 1000);
    QCOMPARE(grant(sent), 200);
}

void TestServerQuotas::uploads_have_a_daily_quota() {
    FixtureSettings settings;
    settings.attachment_bytes_per_day = 1 << 20;
    ServerFixture fixture(settings);
    QVERIFY(fixture.start());
    const Couple couple = make_couple(fixture.server, QStringLiteral("bytes"));
    HttpClient client;
    const QByteArray half(600 * 1024, 'h');
    const HttpResult first = initiate_file(client, fixture.server, couple.brown_token, half);
    QCOMPARE(first.status, 200);
    const HttpResult second = initiate_file(client, fixture.server, couple.brown_token, half);
    QCOMPARE(second.status, 429);
    QCOMPARE_JSON(second.json()["detail"], Json("今天上传的附件已达上限（每天 1 MiB），请明天再试"));
    // The partner's allowance is their own.
    QCOMPARE(initiate_file(client, fixture.server, couple.white_token, half).status, 200);
    // A cancelled upload is given back; so is everything a day later.
    QCOMPARE(
        client
            .api("DELETE",
                 fixture.server.api_url() + "/api/attachments/" + json_text(first.json()["attachment_id"]),
                 couple.brown_token)
            .status,
        200);
    QCOMPARE(initiate_file(client, fixture.server, couple.brown_token, half).status, 200);
    QCOMPARE(initiate_file(client, fixture.server, couple.brown_token, half).status, 429);
    fixture.advance_clock(std::chrono::milliseconds(24 * 3600 * 1000 + 1000));
    QCOMPARE(initiate_file(client, fixture.server, couple.brown_token, half).status, 200);
}

QTEST_MAIN(TestServerQuotas)
#include "tst_server_quotas.moc"
