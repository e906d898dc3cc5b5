#pragma once

// lintor::server::Server — the whole development server in one object, for the `lintor-server`
// program and for client tests that need a real peer.
//
// In-process use (the API other tests rely on; kept small and stable):
//
//     lintor::server::Server server;
//     lintor::server::Server::Options options;
//     options.data_dir = temp_dir.path();          // SQLite state lives here
//     QString error;
//     QVERIFY2(server.start(options, &error), qPrintable(error));   // ports 0: free ports
//     const QString api = server.api_url();        // "http://127.0.0.1:<port>"
//     const QString ws = server.ws_url();          // "ws://127.0.0.1:<port>/ws"
//     const QList<Server::DemoAccount> pair = server.seed_demo();   // two paired accounts
//     const QString grant = server.issue_grant(pair[0].id);          // for desktop-session
//     const QString token = server.create_session(pair[1].id);       // a ready session token
//
// Every call runs on the thread that owns the Server (its event loop serves the sockets). The
// server keeps serving until stop() or destruction; start() again after stop() reopens the same
// data folder, so a test can check that state survives a restart.

#include "server/connection_limits.h"
#include "server/feedback_store.h"
#include "server/send_quota.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lintor::server {

class ServerCore;

class Server : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString data_dir;                               // required; created when missing
        QHostAddress address = QHostAddress::LocalHost; // binding elsewhere is a deliberate choice
        quint16 api_port = 0;                           // REST and "/ws"; 0: chosen by the OS
        quint16 web_port = 0;                           // account website; 0: chosen by the OS
        QString asset_dir;                              // packaged avatars; empty: the client's asset root
        // Release files (update manifests, packages) under "/downloads/" on the website and API
        // ports; empty: none, every such address is 404.
        QString downloads_dir;
        int sync_page_size = 200;         // messages per "message.sync.result" frame
        int grant_lifetime_seconds = 300; // one-time activation grants
        // PEM files; with both set every port speaks TLS (https, wss) instead of plain HTTP.
        QString tls_certificate;
        QString tls_key;
        // The attachment object store: always HTTPS, with the server's own certificate (a private
        // CA in "tls/" of the data folder, made at first start) unless tls_certificate is set.
        quint16 object_port = 0;        // 0: chosen by the OS
        QString object_host;            // host in grant URLs and the certificate; empty: the address
        int object_grant_seconds = 300; // lifetime of upload and download grants
        // The reaction library folder made by the artwork generator; empty: the one the build drew.
        QString reaction_library_dir;
        // The reaction CDN (HTTPS only): it starts when `cdn_tls` holds a certificate and key.
        // Without one there is no CDN and every download address handed out is empty.
        QSslConfiguration cdn_tls;
        bool cdn_on_server_certificate = false; // a null cdn_tls takes the object store's certificate
        quint16 cdn_port = 0;                   // 0: chosen by the OS
        qint64 cdn_url_lifetime_seconds = 3600; // signed CDN addresses; <= 0: already expired
        // Milliseconds since the epoch for everything that expires or is limited in time (grants,
        // sessions, signed addresses, pending uploads, the website's lockouts and form tokens);
        // tests pass one they move. Empty: the system clock.
        std::function<qint64()> clock;
        // Password hashing off the server's thread: worker threads (0: one fewer than the cores,
        // 1 to 4) and the jobs that may wait or run at once before the website answers 503.
        int password_workers = 0;
        int password_jobs = 16;
        // Per-address caps and request deadlines of the API and website ports, and of the CDN's,
        // which takes no body at all. Tests that open many connections at once raise the cap.
        ConnectionLimits http_limits;
        qint64 cdn_max_body_bytes = 0;
        // The object store's: an upload of up to 10 MiB needs the time a slow uplink takes; its
        // body limit is the attachment limit, whatever is set here.
        ConnectionLimits object_limits{64, 10000, 300000, 0};
        qint64 attachment_bytes_per_day = qint64(1) << 30; // declared bytes one account may upload
        SendQuota::Limits send_limits;                     // messages one account may send
    };

    struct DemoAccount {
        qint64 id = 0;
        QString login;
        QString role;            // "brown" or "white"
        QString activation_link; // "kezu://login?token=..." (+ "&instance=ID" when one was given)
    };

    explicit Server(QObject *parent = nullptr);
    ~Server() override;

    bool start(const Options &options, QString *error = nullptr);
    void stop();
    bool is_running() const;

    quint16 api_port() const;
    quint16 web_port() const;
    QString api_url() const;     // "http://HOST:API_PORT" ("https" with TLS)
    QString ws_url() const;      // "ws://HOST:API_PORT/ws" ("wss" with TLS)
    QString website_url() const; // "http://HOST:WEB_PORT/" ("https" with TLS)
    quint16 object_port() const;
    QString object_url() const;      // "https://HOST:OBJECT_PORT"
    QString attachment_host() const; // "HOST:OBJECT_PORT", the client's attachment storage host
    // The CA file clients trust the object store by (empty when tls_certificate was given).
    QString ca_certificate_path() const;
    // Whether this start made a new CA (clients that trusted the old one must take the new file).
    bool made_new_ca() const;
    quint16 cdn_port() const; // 0 when no CDN runs
    QString cdn_url() const;  // "https://HOST:CDN_PORT", empty when no CDN runs
    // Reactions in the loaded library (0 when the folder was missing or unusable).
    int reaction_count() const;

    // Direct account set-up, bypassing the website (tests and the demo). Each returns 0 or an
    // empty text and sets `error` (a user-facing Chinese text) when it cannot be done.
    qint64 create_account(const QString &login, const QString &password, const QString &role,
                          QString *error = nullptr);
    std::optional<qint64> account_id(const QString &login) const;
    qint64 pair_accounts(qint64 first_account, qint64 second_account, QString *error = nullptr);
    // Ends the account's pairing, as "解除绑定" on the website does: both members are unpaired
    // and their realtime connections closed (4403); the old conversation's messages stay stored.
    bool unpair_account(qint64 account_id, QString *error = nullptr);

    // A fresh one-time grant, as the website hands it to the desktop.
    QString issue_grant(qint64 account_id);
    // "kezu://login?token=GRANT", plus "&instance=ID" when `instance` is not empty.
    QString activation_link(qint64 account_id, const QString &instance = {});
    // A desktop session token, exactly as POST "/api/auth/desktop-session" would make it (an
    // older desktop session of the account is replaced and its WebSocket closed with 4409).
    QString create_session(qint64 account_id);

    // Creates the paired demo accounts "demo_brown" and "demo_white" when missing and returns
    // both, brown first, each with a fresh activation link.
    QList<DemoAccount> seed_demo(const QString &instance_brown = {}, const QString &instance_white = {});

    // The feedback received so far, oldest first (empty while the server is stopped).
    QList<FeedbackStore::Entry> feedback() const;

    // Number of open WebSocket connections of an account (for tests that wait for a close).
    int connection_count(qint64 account_id) const;
    // Number of live desktop sessions of an account (0 or 1: a new one ends the older).
    int desktop_session_count(qint64 account_id) const;

private:
    std::unique_ptr<ServerCore> m_core;
};

} // namespace lintor::server
