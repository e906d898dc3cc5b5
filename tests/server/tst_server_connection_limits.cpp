// What a peer can hold on each port before its request reaches a handler: bodies past the
// limit are refused on their head (or, chunked, at the limit), half-sent requests are cut off at
// their deadline however steadily they trickle, and one address holds its share of connections
// only. A bounded flood from loopback leaves another couple delivering.

#include "server_fixture.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <memory>

using namespace lintor;
using namespace lintor::server;
using namespace lintor::server::testing;

namespace {

// The four listening ports of one Server. Test rows pick one by this value, and LimitsFixture
// turns it into a port number and a choice of plain or TLS.
enum class Port { Api, Web, Cdn, Object };

// A server with its own folder, the CDN on the server's own certificate, and the given limits.
class LimitsFixture {
public:
    // Fills the options only; nothing listens until start(). The limits are copied here, so a test
    // has to set its deadlines and caps before it builds the fixture.
    explicit LimitsFixture(const ConnectionLimits &limits) {
        options.data_dir = m_dir.path();
        options.asset_dir = QStringLiteral(LINTOR_TEST_DATA_DIR);
        options.cdn_on_server_certificate = true;
        options.http_limits = limits;
        // The calm couple's messages measure delivery, one after another as fast as each arrives:
        // faster than the send rate lets anyone type, which its own tests check.
        options.send_limits = SendQuota::Limits{1000, 1000, qint64(16) << 20};
        // The object port has a limits struct of its own, so the shared values are copied over
        // field by field. Without this the object rows would run with its default cap and
        // deadlines, not the short ones a test sets.
        options.object_limits.max_per_address = limits.max_per_address;
        options.object_limits.head_deadline_ms = limits.head_deadline_ms;
        options.object_limits.body_deadline_ms = limits.body_deadline_ms;
    }
    bool start() {
        QString error;
        const bool ok = server.start(options, &error);
        if (!ok)
            qWarning("server did not start: %s", qPrintable(error));
        // Read after start(), since the running server names the path. A CA file that cannot be
        // opened does not change the result: m_ca stays empty, and the trouble shows later, when a
        // TLS client has no CA to verify with.
        QFile ca(server.ca_certificate_path());
        if (ca.open(QIODevice::ReadOnly))
            m_ca = QSslCertificate::fromData(ca.readAll(), QSsl::Pem);
        return ok;
    }
    quint16 port(Port port) const {
        switch (port) {
        case Port::Api:
            return server.api_port();
        case Port::Web:
            return server.web_port();
        case Port::Cdn:
            return server.cdn_port();
        case Port::Object:
            return server.object_port();
        }
        // Reached by none of the four enumerators. With no default case, the compiler can warn
        // when a new port is added and forgotten here.
        return 0;
    }
    // RawClient chooses its way of connecting by this, so it must agree with how the server
    // listens. One CA list is enough for both TLS ports because the fixture puts the CDN on the
    // server's certificate.
    static bool tls(Port port) { return port == Port::Cdn || port == Port::Object; }
    const QList<QSslCertificate> &ca() const { return m_ca; }

    Server::Options options;
    Server server;

private:
    QTemporaryDir m_dir;
    QList<QSslCertificate> m_ca;
};

// Raw bytes to one port, plain or TLS as the port speaks; everything waits by event loop.
class RawClient {
public:
    // Starts connecting and returns at once; ready() does the waiting. The lambda holds `this`, so
    // a client must stay at its address, which is why the tests keep groups of them behind
    // unique_ptr.
    RawClient(const LimitsFixture &fixture, Port port) {
        QObject::connect(&m_socket, &QSslSocket::readyRead, [this] { m_answer += m_socket.readAll(); });
        if (LimitsFixture::tls(port)) {
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            // Set before connecting, so that the handshake already knows the test's CA. The
            // address given to connectToHostEncrypted is also the name the certificate is checked
            // against.
            configuration.setCaCertificates(fixture.ca());
            m_socket.setSslConfiguration(configuration);
            m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), fixture.port(port));
        } else {
            m_socket.connectToHost(QHostAddress::LocalHost, fixture.port(port));
        }
    }
    // Connected (and encrypted on a TLS port), or false once the server closed it.
    bool ready(int timeout_ms = 10000) {
        // True for either outcome, so that a refused connection ends the wait at once and does not
        // use up the timeout. The return below then tells the two apart.
        auto done = [this] {
            return closed() || (m_socket.mode() == QSslSocket::UnencryptedMode
                                    ? m_socket.state() == QAbstractSocket::ConnectedState
                                    : m_socket.isEncrypted());
        };
        (void)QTest::qWaitFor(done, timeout_ms);
        return !closed() && done();
    }
    // May be called before ready(): the socket keeps the bytes until the connection, and on TLS
    // the handshake, is up. The flood test relies on this.
    void send(const QByteArray &bytes) { m_socket.write(bytes); }
    // The constructor has already begun to connect, so this state means the attempt failed or the
    // connection ended, not that it has yet to start.
    bool closed() const { return m_socket.state() == QAbstractSocket::UnconnectedState; }
    bool wait_closed(int timeout_ms = 10000) {
        return closed() || QTest::qWaitFor([this] { return closed(); }, timeout_ms);
    }
    // The status of the answer once its head is in, or 0 when none came before the close.
    int status(int timeout_ms = 10000) {
        (void)QTest::qWaitFor([this] { return closed() || m_answer.contains("\r\n\r\n"); }, timeout_ms);
        // "HTTP/1.1 " is 9 characters, so in "HTTP/1.1 413 ..." the three from index 9 give 413.
        // m_answer is never cleared, so a client can report the status of its first answer only.
        return m_answer.startsWith("HTTP/1.1 ") ? m_answer.mid(9, 3).toInt() : 0;
    }
    // Sends `piece` every `every_ms` until the server closes, `limit` pieces at most.
    int trickle(const QByteArray &piece, int every_ms, int limit) {
        int sent = 0;
        // Closure is looked at before each piece, and the count includes the piece after which the
        // server closed. With 100 ms between pieces, a 600 ms deadline should end the loop after
        // roughly 6.
        for (; sent < limit && !closed(); ++sent) {
            send(piece);
            // Runs the event loop, which is what sends the queued piece and notices the server's
            // close; a plain sleep would do neither.
            QTest::qWait(every_ms);
        }
        return sent;
    }

private:
    QSslSocket m_socket;
    QByteArray m_answer;
};

// Median time for one couple's text from brown to white, over `count` messages.
double delivery_median_ms(WsClient &brown, WsClient &white, const Couple &couple, int count, int *round) {
    // Holds microseconds. One message is in flight at a time, since the next is sent only after
    // white has received the last. `count` must be at least 1, or the median below would index an
    // empty list.
    QList<qint64> times;
    for (int i = 0; i < count; ++i, ++*round) {
        // `*round` runs on across calls, so no two messages of a test share an id. Round 7 becomes
        // "lim" followed by 7 padded with zeros to 20 digits.
        const std::string id = qPrintable(QStringLiteral("lim%1").arg(*round, 20, 10, QChar('0')));
        QElapsedTimer timer;
        timer.start();
        brown.send(Json{{"type", "message.send"},
                        {"message_id", id},
                        {"conversation_id", couple.conversation},
                        {"client_sent_at", "2024-05-01T12:00:00+00:00"},
                        {"content_type", "text"},
                        {"content", "你好"}});
        const std::optional<Json> arrived = white.take("message.new", 30000);
        if (!arrived) {
            // Which side went away (and how) tells a closed WebSocket from a stalled server.
            qWarning("message %d not delivered: brown %s (close code %d), white %s (close code %d)", *round,
                     brown.closed() ? "closed" : "open", brown.close_code(),
                     white.closed() ? "closed" : "open", white.close_code());
            // Negative stands for "not delivered", which no real median can be; callers test for
            // >= 0.
            return -1;
        }
        times.append(timer.nsecsElapsed() / 1000);
    }
    std::sort(times.begin(), times.end());
    // For an even count this takes the upper of the two middle values: with 30 messages, index 15,
    // the sixteenth smallest. A stored 2345 comes out as 2.345 ms.
    return times[times.size() / 2] / 1000.0;
}

} // namespace

// Lets a Port be stored in a QTest column and read back with QFETCH. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Port)

class TestServerConnectionLimits : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs the slots by name: the one ending in _data fills the table, then its partner
    // runs once for each row.
    void bodies_past_the_limit_are_refused_unread_data();
    void bodies_past_the_limit_are_refused_unread();
    void half_sent_requests_are_cut_off_data();
    void half_sent_requests_are_cut_off();
    void one_address_holds_its_share_only_data();
    void one_address_holds_its_share_only();
    void flood_leaves_another_couple_delivering();
};

void TestServerConnectionLimits::bodies_past_the_limit_are_refused_unread_data() {
    QTest::addColumn<Port>("port");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    const QByteArray health = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const QByteArray page = "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // 512 * 1024 * 1024 = 536870912. The body column is empty, so the 413 has to come from the
    // head alone; a server that waited for the body would leave status() at 0.
    QTest::newRow("api: 512 MiB announced") << Port::Api << health + "Content-Length: 536870912\r\n\r\n"
                                            << QByteArray() << 413;
    QTest::newRow("web: 512 MiB announced") << Port::Web << page + "Content-Length: 536870912\r\n\r\n"
                                            << QByteArray() << 413;
    // This row and the next pin the limit from both sides: 65537 announced is refused, 65536
    // announced and sent in full is answered. Both depend on the default ConnectionLimits, so they
    // must change with it.
    QTest::newRow("api: one past the limit") << Port::Api << health + "Content-Length: 65537\r\n\r\n"
                                             << QByteArray() << 413;
    QTest::newRow("api: at the limit") << Port::Api << health + "Content-Length: 65536\r\n\r\n"
                                       << QByteArray(65536, 'x') << 200;
    QTest::newRow("api: chunked within the limit")
        << Port::Api << health + "Transfer-Encoding: chunked\r\n\r\n"
        << QByteArray("5\r\nhello\r\n0\r\n\r\n") << 200;
    // Two ways to find the end of the body contradict each other, so the request is refused
    // although the chunked body is well formed.
    QTest::newRow("api: length and chunked")
        << Port::Api << health + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n"
        << QByteArray("5\r\nhello\r\n0\r\n\r\n") << 400;
    // Two bytes follow, enough for either length, so a missing body cannot be what decides the
    // answer.
    QTest::newRow("api: two lengths")
        << Port::Api << health + "Content-Length: 1\r\nContent-Length: 2\r\n\r\n"
        << QByteArray("xx") << 400;
    QTest::newRow("api: gzip") << Port::Api << health + "Transfer-Encoding: gzip\r\n\r\n"
                               << QByteArray() << 501;
    // The head is complete, blank line included, so its size is what gets it refused: the padding
    // alone is 70000 bytes.
    QTest::newRow("web: head too large")
        << Port::Web << "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + QByteArray(70000, 'a') + "\r\n\r\n"
        << QByteArray() << 431;
    QTest::newRow("cdn: any body") << Port::Cdn
                                   << QByteArray(
                                          "GET /webp/dedup_v1_webp/x.webp HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                          "Content-Length: 1\r\n\r\n")
                                   << QByteArray("x") << 413;
}

void TestServerConnectionLimits::bodies_past_the_limit_are_refused_unread() {
    QFETCH(Port, port);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    // Default limits, which the rows' sizes are written against. The braces matter: with
    // parentheses this line would declare a function.
    LimitsFixture fixture{ConnectionLimits()};
    QVERIFY(fixture.start());
    RawClient client(fixture, port);
    QVERIFY(client.ready());
    client.send(head + body);
    QCOMPARE(client.status(), status);
    // Holds for the rows answered 200 as well, though their requests do not ask for the connection
    // to be closed.
    QVERIFY(client.wait_closed());
}

// Each start is a valid beginning, and each piece continues it without ever finishing it: no blank
// line ends a head, no zero-size chunk ends the chunked body, and 100 single bytes fall far short
// of 60000. So a close cannot come from a completed request.
void TestServerConnectionLimits::half_sent_requests_are_cut_off_data() {
    QTest::addColumn<Port>("port");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("piece");
    const QByteArray chunked =
        "POST /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    QTest::newRow("api head: /ws?token=") << Port::Api << QByteArray("GET /ws?token=") << QByteArray("a");
    QTest::newRow("api body: announced")
        << Port::Api
        << QByteArray("POST /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 60000\r\n\r\n")
        << QByteArray("a");
    QTest::newRow("api body: chunked") << Port::Api << chunked << QByteArray("1\r\na\r\n");
    QTest::newRow("web head") << Port::Web << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                              << QByteArray("X: y\r\n");
    QTest::newRow("cdn head") << Port::Cdn << QByteArray("GET /webp/") << QByteArray("a");
    QTest::newRow("object head") << Port::Object << QByteArray("GET /attachments/") << QByteArray("a");
    QTest::newRow("object body: refused upload still read")
        << Port::Object
        << QByteArray("PUT /attachments/00000000000000000000000000000000/image HTTP/1.1\r\n"
                      "Host: 127.0.0.1\r\nContent-Length: 60000\r\n\r\n")
        << QByteArray("a");
}

void TestServerConnectionLimits::half_sent_requests_are_cut_off() {
    QFETCH(Port, port);
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, piece);
    ConnectionLimits limits;
    // Both deadlines are short, so a row may stall in its head or its body and still be cut off
    // long before the trickle runs out.
    limits.head_deadline_ms = 600;
    limits.body_deadline_ms = 600;
    LimitsFixture fixture(limits);
    QVERIFY(fixture.start());
    RawClient client(fixture, port);
    QVERIFY(client.ready());
    client.send(start);
    // Progress every 100 ms never pushes the deadline back; 100 pieces is far past it.
    const int sent = client.trickle(piece, 100, 100);
    QVERIFY2(client.closed(), qPrintable(QStringLiteral("still open after %1 pieces").arg(sent)));
}

void TestServerConnectionLimits::one_address_holds_its_share_only_data() {
    QTest::addColumn<Port>("port");
    QTest::newRow("api") << Port::Api;
    QTest::newRow("web") << Port::Web;
    QTest::newRow("cdn") << Port::Cdn;
    QTest::newRow("object") << Port::Object;
}

void TestServerConnectionLimits::one_address_holds_its_share_only() {
    QFETCH(Port, port);
    ConnectionLimits limits;
    limits.max_per_address = 4;
    LimitsFixture fixture(limits);
    QVERIFY(fixture.start());
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < limits.max_per_address; ++i) {
        held.push_back(std::make_unique<RawClient>(fixture, port));
        // Waiting here makes sure the four places are taken before the fifth client asks for one.
        QVERIFY(held.back()->ready());
    }
    RawClient refused(fixture, port);
    // Does not call ready() first: the refusal may come before or after the client sees itself
    // connected, and either is accepted.
    QVERIFY(refused.wait_closed());
    // Destroying the client closes its socket, which is what gives one place back.
    held.front().reset();
    // The freed place is the peer's again once the server has seen the close.
    std::unique_ptr<RawClient> again;
    QVERIFY(QTest::qWaitFor(
        [&] {
            again = std::make_unique<RawClient>(fixture, port);
            // The system can complete a TCP connection before the server decides to drop it, so
            // looking connected proves little. The client counts as accepted if it is still open
            // 100 ms later; otherwise the next try builds a new one.
            return again->ready(2000) && (QTest::qWait(100), !again->closed());
        },
        10000));
    again->send("GET /nothing-here HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    // An answer, even 404, shows that the request was really served; a connection closed without
    // one would give 0.
    QCOMPARE(again->status(), 404);
}

void TestServerConnectionLimits::flood_leaves_another_couple_delivering() {
    ConnectionLimits limits; // the caps the program runs with; short deadlines so the flood ends
    limits.head_deadline_ms = 1500;
    limits.body_deadline_ms = 1500;
    LimitsFixture fixture(limits);
    QVERIFY(fixture.start());
    const Couple couple = make_couple(fixture.server, QStringLiteral("calm"));
    WsClient brown, white;
    QVERIFY(brown.open(fixture.server.ws_url(), couple.brown_token));
    QVERIFY(white.open(fixture.server.ws_url(), couple.white_token));
    int round = 0;
    // The baseline before any flood. It is logged beside the loaded figures but not compared with
    // them, so a slow machine does not fail the test; a lost message does.
    const double unloaded = delivery_median_ms(brown, white, couple, 30, &round);
    QVERIFY(unloaded >= 0);

    // Each start is an unfinished head, so a flooder that is let in keeps its place until the head
    // deadline.
    const struct {
        Port port;
        const char *name;
        QByteArray start;
        int count;
    } floods[] = {{Port::Api, "api", "GET /ws?token=", 1060},
                  {Port::Web, "web", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", 400},
                  {Port::Cdn, "cdn", "GET /webp/", 100},
                  {Port::Object, "object", "GET /attachments/", 100}};
    for (const auto &flood : floods) {
        // Declared inside the loop, so one port's flooders are gone before the next port's flood
        // begins.
        std::vector<std::unique_ptr<RawClient>> flooders;
        for (int i = 0; i < flood.count; ++i) {
            flooders.push_back(std::make_unique<RawClient>(fixture, flood.port));
            flooders.back()->send(flood.start);
            // Lets connections progress while the flood is built, at i = 0, 50, 100 and so on,
            // without waiting for any one client.
            if (i % 50 == 0)
                QCoreApplication::processEvents();
        }
        const double loaded = delivery_median_ms(brown, white, couple, 30, &round);
        qInfo("delivery median, %s flood of %d: %.2f ms (unloaded %.2f ms)", flood.name, flood.count, loaded,
              unloaded);
        QVERIFY(loaded >= 0);
        // Flooders over the cap are refused and the others meet the 1500 ms deadline, so both
        // kinds must end closed within wait_closed()'s 10 seconds.
        for (const auto &flooder : flooders)
            QVERIFY(flooder->wait_closed());
        // With the flood gone the port serves new requests again.
        RawClient after(fixture, flood.port);
        QVERIFY(after.ready());
        after.send("GET /nothing-here HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QCOMPARE(after.status(), 404);
    }
    // The couple's WebSockets outlived every request deadline.
    QVERIFY(!brown.closed() && !white.closed());
    // Open sockets alone would not show that messages still pass, so five more are sent after the
    // last flood.
    QVERIFY(delivery_median_ms(brown, white, couple, 5, &round) >= 0);
}

// Runs on a QCoreApplication, so no display is needed. The .moc include below is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestServerConnectionLimits)
#include "tst_server_connection_limits.moc"
