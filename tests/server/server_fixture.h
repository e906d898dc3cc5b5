#pragma once

// Shared helpers of the server tests: blocking HTTP through QNetworkAccessManager and a
// WebSocket client that keeps every frame it receives. Everything talks to 127.0.0.1 only.

#include "common/json.h"
#include "common/protocol.h"
#include "server/server.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Readable failure output of QCOMPARE on JSON values.
namespace nlohmann {
inline char *toString(const lintor::Json &value) {
    return qstrdup(lintor::dump_json(value).c_str());
}
} // namespace nlohmann

// QCOMPARE cannot take JSON values (their conversions make its overloads ambiguous).
#define QCOMPARE_JSON(actual, expected)                                                                      \
    QVERIFY2(lintor::Json(actual) == lintor::Json(expected),                                                 \
             qPrintable(lintor::dump_json_qstring(lintor::Json(actual)) + QStringLiteral(" != ") +           \
                        lintor::dump_json_qstring(lintor::Json(expected))))

namespace lintor::server::testing {

struct HttpResult {
    int status = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
    QString error; // why no answer came (status 0): the network's error, or the wait's end

    Json json() const {
        std::optional<Json> value = parse_json(std::string_view(body.constData(), size_t(body.size())));
        return value ? *value : Json();
    }
    QString text() const { return QString::fromUtf8(body); }
    QByteArray header(const QByteArray &name) const {
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
};

// One browser or one client: its own cookie jar, redirects not followed.
class HttpClient {
public:
    HttpResult request(const QByteArray &method, const QString &url, const QByteArray &body = {},
                       const QList<QPair<QByteArray, QByteArray>> &headers = {}) {
        QNetworkRequest request{QUrl(url)};
        if (m_tls)
            request.setSslConfiguration(*m_tls);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        QNetworkReply *reply = m_manager.sendCustomRequest(request, method, body);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // Long enough for a server test under a sanitizer on a machine running the whole suite.
        if (!reply->isFinished())
            finished.wait(30000);
        HttpResult result;
        if (!reply->isFinished()) {
            result.error = QStringLiteral("no answer within 30 s");
            reply->abort();
        } else if (reply->error() != QNetworkReply::NoError) {
            result.error = reply->errorString();
        }
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
        result.headers = reply->rawHeaderPairs();
        reply->deleteLater();
        return result;
    }

    HttpResult api(const QByteArray &method, const QString &url, const QString &token = {},
                   const std::optional<Json> &body = std::nullopt) {
        QList<QPair<QByteArray, QByteArray>> headers = {{"X-Client-Version", "0.9.7"}};
        if (!token.isEmpty())
            headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + token.toUtf8()));
        QByteArray data;
        if (body) {
            headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
            data = QByteArray::fromStdString(dump_json(*body));
        }
        return request(method, url, data, headers);
    }

    // Posts a form the way a browser does from one of the site's own pages.
    HttpResult post_form(const QString &url, const QList<QPair<QString, QString>> &fields) {
        QUrlQuery form;
        for (const auto &[key, value] : fields)
            form.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
        const QUrl target(url);
        const QByteArray origin = (target.scheme() + QStringLiteral("://") + target.host() + QChar(':') +
                                   QString::number(target.port()))
                                      .toUtf8();
        return request("POST", url, form.toString(QUrl::FullyEncoded).toUtf8(),
                       {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", origin}});
    }

    // Trusts exactly these certificates for https (a test server's self-signed one).
    void trust(const QList<QSslCertificate> &certificates) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates(certificates);
        m_tls = configuration;
    }

    static QString form_token(const HttpResult &page) {
        static const QRegularExpression pattern(QStringLiteral("name=\"form_token\" value=\"([^\"]+)\""));
        return pattern.match(page.text()).captured(1);
    }

private:
    QNetworkAccessManager m_manager;
    std::optional<QSslConfiguration> m_tls;
};

// A realtime client that records every frame and the close code.
class WsClient : public QObject {
public:
    WsClient() {
        connect(&m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
            std::optional<Json> frame = parse_json(text);
            m_frames.append(frame ? *frame : Json());
        });
        connect(&m_socket, &QWebSocket::connected, this, [this] { m_connected = true; });
        connect(&m_socket, &QWebSocket::disconnected, this, [this] {
            m_closed = true;
            m_close_code = int(m_socket.closeCode());
        });
    }

    // True once the handshake succeeded; false when it was refused or failed.
    bool open(const QString &ws_url, const QString &token) {
        begin_open(ws_url, token);
        (void)QTest::qWaitFor([&] { return m_connected || m_closed; }, 10000);
        return m_connected && !m_closed;
    }

    // Starts the handshake without waiting for it, so that several can be under way together.
    void begin_open(const QString &ws_url, const QString &token) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("token"), token);
        query.addQueryItem(QStringLiteral("client_version"), QStringLiteral("0.9.7"));
        QUrl url(ws_url);
        url.setQuery(query);
        m_connected = false;
        m_socket.open(url);
    }
    bool connected() const { return m_connected; }

    void send(const Json &frame) { m_socket.sendTextMessage(qstr(dump_json(frame))); }
    void send_text(const QString &text) { m_socket.sendTextMessage(text); }
    void close() { m_socket.close(); }

    // The first unclaimed frame of `type`, waiting for it; claimed frames are not returned again.
    std::optional<Json> take(const std::string &type, int timeout_ms = 10000) {
        std::optional<Json> found;
        auto find = [&] {
            for (qsizetype i = m_claimed_from; i < m_frames.size(); ++i) {
                if (!m_taken.contains(i) && json_member(m_frames[i], "type") == type) {
                    m_taken.insert(i);
                    found = m_frames[i];
                    return true;
                }
            }
            return false;
        };
        if (!find())
            (void)QTest::qWaitFor(find, timeout_ms);
        return found;
    }

    // Every frame of `type` received so far, unclaimed or not.
    QList<Json> all(const std::string &type) const {
        QList<Json> list;
        for (const Json &frame : m_frames) {
            if (json_member(frame, "type") == type)
                list.append(frame);
        }
        return list;
    }

    bool wait_closed(int timeout_ms = 10000) {
        return m_closed || QTest::qWaitFor([this] { return m_closed; }, timeout_ms);
    }
    bool closed() const { return m_closed; }
    int close_code() const { return m_close_code; }
    QWebSocket &socket() { return m_socket; }

private:
    QWebSocket m_socket;
    QList<Json> m_frames;
    QSet<qsizetype> m_taken;
    qsizetype m_claimed_from = 0;
    bool m_connected = false; // the handshake succeeded (the socket may have closed since)
    bool m_closed = false;
    int m_close_code = 0;
};

struct FixtureSettings {
    int sync_page_size = 200;
    int grant_lifetime_seconds = 300;
    bool tls = false; // serve with the self-signed test certificate of data/tls
    int object_grant_seconds = 300;
    std::function<qint64()> clock; // milliseconds; empty: the fixture's, moved by advance_clock
    int password_workers = 0;
    int password_jobs = 16;
    qint64 attachment_bytes_per_day = 0;          // 0: the server's default
    std::optional<SendQuota::Limits> send_limits; // empty: the server's
};

// A running server on free loopback ports over a temporary data folder. Its clock stands still
// unless the test moves it (advance_clock): expiry is tested by moving time, never by waiting.
class ServerFixture {
public:
    explicit ServerFixture(FixtureSettings settings = FixtureSettings()) {
        if (settings.tls) {
            m_options.tls_certificate = QStringLiteral(LINTOR_TEST_DATA_DIR "/tls/test_certificate.pem");
            m_options.tls_key = QStringLiteral(LINTOR_TEST_DATA_DIR "/tls/test_key.pem");
        }
        m_options.data_dir = m_dir.path();
        m_options.asset_dir = QStringLiteral(LINTOR_TEST_DATA_DIR);
        m_options.sync_page_size = settings.sync_page_size;
        m_options.grant_lifetime_seconds = settings.grant_lifetime_seconds;
        m_options.object_grant_seconds = settings.object_grant_seconds;
        // A test's own clock when it brings one, else the fixture's, which stands still.
        if (settings.clock)
            m_options.clock = settings.clock;
        else
            m_options.clock = [now = m_now] {
                return now->load();
            };
        m_options.password_workers = settings.password_workers;
        m_options.password_jobs = settings.password_jobs;
        if (settings.attachment_bytes_per_day > 0)
            m_options.attachment_bytes_per_day = settings.attachment_bytes_per_day;
        if (settings.send_limits)
            m_options.send_limits = *settings.send_limits;
    }

    bool start() {
        QString error;
        const bool ok = server.start(m_options, &error);
        if (!ok)
            qWarning("server did not start: %s", qPrintable(error));
        return ok;
    }
    void restart() {
        server.stop();
        start();
    }

    QString data_dir() const { return m_dir.path(); }
    void advance_clock(std::chrono::milliseconds by) { *m_now += by.count(); }

    Server server;

private:
    // Shared with the server's threads, which read it while they answer.
    std::shared_ptr<std::atomic<qint64>> m_now =
        std::make_shared<std::atomic<qint64>>(QDateTime::currentMSecsSinceEpoch());
    QTemporaryDir m_dir;
    Server::Options m_options;
};

// Two paired accounts with a desktop session each.
struct Couple {
    qint64 brown = 0;
    qint64 white = 0;
    qint64 conversation = 0;
    QString brown_token;
    QString white_token;
};

inline Couple make_couple(Server &server, const QString &prefix) {
    Couple couple;
    couple.brown = server.create_account(prefix + QStringLiteral("_brown"), QStringLiteral("password-1"),
                                         QStringLiteral("brown"));
    couple.white = server.create_account(prefix + QStringLiteral("_white"), QStringLiteral("password-2"),
                                         QStringLiteral("white"));
    couple.conversation = server.pair_accounts(couple.brown, couple.white);
    couple.brown_token = server.create_session(couple.brown);
    couple.white_token = server.create_session(couple.white);
    return couple;
}

} // namespace lintor::server::testing
