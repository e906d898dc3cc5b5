/*
 * Assembles the server and is the way in for the program that runs it. Starting builds one core
 * object in dependency order: the private data folder and the database, then the stores and
 * services over them, then TLS, and the listening ports last. Each listener picks a service by the
 * request's path, through pointers borrowed from the core. A failure reported on the way discards
 * the whole core, so the server is either fully up or not running. The other methods work through
 * that core and give zero, false or an empty value while there is none.
 */
#include "server/server.h"

#include "common/client_config.h"
#include "common/private_folder.h"
#include "server/account_store.h"
#include "server/api_service.h"
#include "server/attachment_api.h"
#include "server/attachment_store.h"
#include "server/cdn_service.h"
#include "server/cdn_signer.h"
#include "server/credentials.h"
#include "server/database.h"
#include "server/download_folder.h"
#include "server/feedback_api.h"
#include "server/feedback_store.h"
#include "server/http_listener.h"
#include "server/message_store.h"
#include "server/object_grants.h"
#include "server/object_store.h"
#include "server/object_store_listener.h"
#include "server/password_jobs.h"
#include "server/reaction_library.h"
#include "server/reaction_service.h"
#include "server/realtime_hub.h"
#include "server/session_store.h"
#include "server/tls_identity.h"
#include "server/user_error.h"
#include "server/website.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHttpServerRequest>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTimer>

namespace lintor::server {

namespace {

// The website and the CDN have no WebSocket; an upgrade that got this far is dropped.
void drop_websocket(std::unique_ptr<QWebSocket> socket, QSslSocket *) {
    socket->abort();
    // Ownership leaves the unique_ptr so that the event loop deletes the socket later; deleting it
    // here could pull it from under one of its own signals still on the call stack.
    socket.release()->deleteLater();
}

} // namespace

// Everything that exists while the server runs; torn down as a whole by stop().
class ServerCore {
public:
    // Members are built in declaration order, whatever this list says: `clock_ms` must stay
    // declared before `clock`, which is derived from it, and `db` before the stores that take it.
    // Inside the list `options` is the parameter, while `clock_ms` is the member already built.
    // The database is not open yet at this point; start() opens it before the services are made.
    explicit ServerCore(const Server::Options &options)
        : options(options), clock_ms(millisecond_clock_unless(options.clock)), clock(seconds_of(clock_ms)),
          accounts(db, options.asset_dir.isEmpty() ? asset_root() : options.asset_dir, reaction_library),
          sessions(db, clock), messages(db), feedback(db),
          attachments(db, QDir(options.data_dir).filePath(QStringLiteral("objects")), clock) {}

    // A copy of the caller's options, because start() may fill in `cdn_tls` here when the CDN is
    // to share the object store's certificate.
    Server::Options options;
    // Milliseconds, for the hub, the website and feedback. `clock` below is the same time in
    // seconds, for the sessions, the attachments and the reaction CDN; handing a service the wrong
    // one puts its times off by a factor of 1000.
    Clock clock_ms;
    Clock clock;
    Database db;
    // Before the listeners, so that they go after them: a port closes first, then what served it;
    // and before the accounts, whose reaction avatars it draws.
    ReactionLibrary reaction_library;
    AccountStore accounts;
    SessionStore sessions;
    MessageStore messages;
    FeedbackStore feedback;
    std::unique_ptr<CdnSigner> cdn_signer;
    std::unique_ptr<ReactionService> reactions;
    std::unique_ptr<CdnService> cdn;
    std::unique_ptr<RealtimeHub> hub;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<FeedbackApi> feedback_api;
    std::unique_ptr<Website> website;
    std::unique_ptr<DownloadFolder> downloads;
    std::unique_ptr<HttpListener> api_listener;
    std::unique_ptr<HttpListener> web_listener;
    quint16 api_port = 0;
    quint16 web_port = 0;
    // The attachment object store; the listener is declared last so that it (and its open
    // connections) goes first.
    AttachmentStore attachments;
    std::unique_ptr<ObjectGrants> grants;
    std::unique_ptr<ObjectStore> objects;
    std::unique_ptr<AttachmentApi> attachment_api;
    // Declared after `attachments`, so it is destroyed before the store that its timeout handler
    // uses.
    QTimer unsent_sweep;
    // Set only when no certificate was configured and the server keeps its own; the CA queries of
    // Server answer from it.
    std::optional<TlsIdentity> identity;
    std::unique_ptr<ObjectStoreListener> object_listener;
    quint16 object_port = 0;
    std::unique_ptr<HttpListener> cdn_listener;
    // Stays 0 when no usable CDN certificate is given, which is a valid way to run; the other
    // three ports must be nonzero for start() to succeed.
    quint16 cdn_port = 0;
    // Last, so that it goes first: its workers finish before what their answers would reach.
    std::unique_ptr<PasswordJobs> passwords;

    bool tls() const { return !options.tls_certificate.isEmpty(); }
    // Appends the "s" of the secure variant: "http" becomes "https" and "ws" becomes "wss".
    // Looking at the certificate alone is enough, since start() fails when the key beside it
    // cannot be read.
    QString scheme(const char *plain) const { return QString::fromLatin1(plain) + (tls() ? "s" : ""); }

    // The host in grant URLs; a bare IPv6 address gets its brackets.
    QString object_host() const {
        if (options.object_host.isEmpty())
            return host();
        // A DNS name does not parse as an address and is returned unchanged. "::1" parses as IPv6
        // and becomes "[::1]"; without the brackets its colons could not be told from the one
        // before the port.
        const QHostAddress address(options.object_host);
        if (!address.isNull() && address.protocol() == QAbstractSocket::IPv6Protocol)
            return QStringLiteral("[%1]").arg(options.object_host);
        return options.object_host;
    }
    // The name the certificate is made for: the same host without brackets.
    QString certificate_host() const {
        const QString name = object_host();
        // For "[::1]", five characters long, this takes three from index 1 and gives "::1".
        return name.startsWith(QChar('[')) && name.endsWith(QChar(']')) ? name.mid(1, name.size() - 2) : name;
    }
    bool valid_object_host() const {
        // One to 253 characters: a letter or digit at each end and up to 251 letters, digits, dots
        // or hyphens between. A name such as "files-" is refused for its last character.
        static const QRegularExpression dns(
            QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]{0,251}[A-Za-z0-9])?$"));
        return !QHostAddress(certificate_host()).isNull() || dns.match(certificate_host()).hasMatch();
    }

    QString host() const {
        // The host shown in the server's own URLs. A wildcard address says where to listen but is
        // nothing a client can connect to, so loopback stands in for it.
        const QHostAddress &address = options.address;
        if (address == QHostAddress::Any || address == QHostAddress::AnyIPv4)
            return QStringLiteral("127.0.0.1");
        if (address.protocol() == QAbstractSocket::IPv6Protocol)
            return QStringLiteral("[%1]").arg(address.toString());
        return address.toString();
    }
};

Server::Server(QObject *parent) : QObject(parent) {}

Server::~Server() {
    stop();
}

bool Server::start(const Options &options, QString *error) {
    // Starting a running server replaces it: the old core has to release its ports and database
    // before the new one asks for them.
    stop();
    // Destroys whatever has been built so far, so `core` and the pointers taken from it are dead
    // afterwards; that is why each use returns at once. `error` may be null.
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        m_core.reset();
        return false;
    };
    // Message text, password hashes, session digests and the signing keys live here: the folder is
    // the owner's alone from its creation, and what an earlier run left readable is tightened.
    if (options.data_dir.isEmpty() || !make_private_folder(options.data_dir))
        return fail(QStringLiteral("无法创建数据目录：") + options.data_dir);
    restrict_folder_contents(options.data_dir);
    m_core = std::make_unique<ServerCore>(options);
    ServerCore &core = *m_core;
    try {
        const QString database = QDir(options.data_dir).filePath(QStringLiteral("server.db"));
        // SQLite gives the write-ahead log and its index the database's mode: starting from an
        // owner-only file keeps all three owner-only from their first byte.
        prepare_private_file(database);
        // Journals left by an earlier run keep the mode they were created with, so they are
        // restricted before SQLite opens them again.
        for (const char *journal : {"-wal", "-shm", "-journal"})
            restrict_to_owner(database + QLatin1String(journal));
        core.db.open(database);
    } catch (const DatabaseError &failure) {
        return fail(QStringLiteral("无法打开数据库：") + QString::fromUtf8(failure.what()));
    }
    // The hub is made before the API and the website, which are both given a reference to it. It
    // takes the address of the attachment store, which is opened further down but before any port
    // listens.
    core.hub =
        std::make_unique<RealtimeHub>(core.accounts, core.sessions, core.messages, options.sync_page_size,
                                      core.clock_ms, options.send_limits, &core.attachments);
    core.api = std::make_unique<ApiService>(core.accounts, core.sessions, *core.hub, core.reaction_library);
    core.feedback_api = std::make_unique<FeedbackApi>(core.feedback, core.clock_ms);
    try {
        // Made before the website, which receives a reference to it.
        core.passwords = std::make_unique<PasswordJobs>(options.password_workers, options.password_jobs);
        core.website = std::make_unique<Website>(
            core.accounts, core.sessions, *core.hub, core.db, *core.passwords, core.clock_ms,
            options.grant_lifetime_seconds, !options.tls_certificate.isEmpty() && !options.tls_key.isEmpty());
    } catch (const DatabaseError &failure) {
        return fail(QStringLiteral("无法打开数据库：") + QString::fromUtf8(failure.what()));
    }

    try {
        core.grants = std::make_unique<ObjectGrants>(core.db, options.object_grant_seconds);
    } catch (const DatabaseError &failure) {
        return fail(QStringLiteral("无法打开数据库：") + QString::fromUtf8(failure.what()));
    }
    QString attachment_error;
    if (!core.attachments.open(&attachment_error))
        return fail(attachment_error);
    core.objects = std::make_unique<ObjectStore>(core.accounts, core.sessions, core.attachments, *core.grants,
                                                 core.clock);
    core.attachment_api =
        std::make_unique<AttachmentApi>(core.accounts, core.sessions, core.attachments, *core.grants,
                                        core.clock, options.attachment_bytes_per_day);
    // Uploads are also swept when one is initiated; this catches a server nobody uploads to.
    core.unsent_sweep.setInterval(3600 * 1000);
    // The timer is its own context object, so the connection ends with it, and it lives in the
    // core that the lambda refers to. Exceptions must not escape into Qt's event loop: a failed
    // sweep is logged and the next one comes an hour later.
    QObject::connect(&core.unsent_sweep, &QTimer::timeout, &core.unsent_sweep, [&core] {
        try {
            core.attachments.remove_unsent(core.clock());
        } catch (const DatabaseError &failure) {
            qWarning("lintor-server: attachment sweep failed: %s", failure.what());
        }
    });
    core.unsent_sweep.start();
#ifdef LINTOR_REACTION_LIBRARY_DIR
    // A directory given in the options wins over the one fixed at build time.
    const QString library_dir = options.reaction_library_dir.isEmpty()
                                    ? QStringLiteral(LINTOR_REACTION_LIBRARY_DIR)
                                    : options.reaction_library_dir;
#else
    const QString library_dir = options.reaction_library_dir;
#endif
    // Assigned into the existing member because the account store and the API were handed that
    // very object earlier; a separate library object would leave them with the unloaded one.
    core.reaction_library = ReactionLibrary::load(library_dir);
    try {
        core.cdn_signer = std::make_unique<CdnSigner>(core.db, options.cdn_url_lifetime_seconds);
    } catch (const DatabaseError &failure) {
        return fail(QStringLiteral("无法打开数据库：") + QString::fromUtf8(failure.what()));
    }
    core.reactions = std::make_unique<ReactionService>(core.accounts, core.sessions, core.reaction_library,
                                                       *core.cdn_signer, core.clock);
    core.cdn = std::make_unique<CdnService>(core.reaction_library, *core.cdn_signer, core.clock);

    // The request handlers outlive this function, so they capture these pointers by value;
    // capturing the local variables by reference would dangle once start() returns. Ownership
    // stays with the core.
    RealtimeHub *hub = core.hub.get();
    ApiService *api = core.api.get();
    ReactionService *reactions = core.reactions.get();
    Website *website = core.website.get();
    AttachmentApi *attachment_api = core.attachment_api.get();
    FeedbackApi *feedback_api = core.feedback_api.get();
    // The website is served on the API port as well, so that one TLS port in front of both works.
    core.downloads = std::make_unique<DownloadFolder>(options.downloads_dir);
    DownloadFolder *downloads = core.downloads.get();
    core.api_listener = std::make_unique<HttpListener>(
        [api, reactions, website, attachment_api, feedback_api,
         downloads](const QHttpServerRequest &request) {
            // The first match wins, so the order matters: "/api/meme/..." also begins with "/api/"
            // and would end up in the general API if that branch were tested first. The same goes
            // for any feedback or attachment path under "/api/". Whatever matches nothing is a
            // page of the website.
            const QString path = request.url().path();
            if (DownloadFolder::handles(path))
                return downloads->handle(request);
            if (path == QLatin1String(FeedbackApi::PATH))
                return feedback_api->handle(request);
            if (AttachmentApi::handles(path))
                return attachment_api->handle(request);
            if (path.startsWith(QLatin1String("/api/meme/")))
                return reactions->handle(request);
            if (path == QLatin1String("/ws") || path.startsWith(QLatin1String("/api/")))
                return api->handle(request);
            return website->handle(request);
        },
        [hub](std::unique_ptr<QWebSocket> socket, QSslSocket *tls) { hub->attach(std::move(socket), tls); });
    core.web_listener = std::make_unique<HttpListener>(
        [website, downloads](const QHttpServerRequest &request) {
            // Tested first, so that an API call sent to the website's port gets a 404 as an API
            // reply rather than a page. The API itself is reachable only through the other
            // listener.
            if (request.url().path().startsWith(QLatin1String("/api/")))
                return HttpReply::detail(404, QStringLiteral("接口不存在"));
            if (DownloadFolder::handles(request.url().path()))
                return downloads->handle(request);
            return website->handle(request);
        },
        drop_websocket);

    // Checked before the name is written into a certificate or into grant URLs.
    if (!core.valid_object_host())
        return fail(QStringLiteral("附件主机名无效：") + options.object_host);
    QSslConfiguration object_tls;
    QSslConfiguration http_tls; // null: the API and website ports speak plain HTTP
    // Either option alone selects this branch, so a certificate without its key, or the reverse,
    // stops the start instead of quietly falling back to plain HTTP.
    if (!options.tls_certificate.isEmpty() || !options.tls_key.isEmpty()) {
        QFile certificate_file(options.tls_certificate);
        QFile key_file(options.tls_key);
        if (!certificate_file.open(QIODevice::ReadOnly) || !key_file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("无法读取 TLS 证书或私钥"));
        const QList<QSslCertificate> chain = QSslCertificate::fromData(certificate_file.readAll(), QSsl::Pem);
        const QByteArray key_pem = key_file.readAll();
        // QSslKey has to be told the algorithm and is null when the PEM holds another kind, so EC
        // is tried first and then RSA. The PEM is kept in a variable because a second readAll() on
        // the same file would return nothing.
        QSslKey key(key_pem, QSsl::Ec, QSsl::Pem);
        if (key.isNull())
            key = QSslKey(key_pem, QSsl::Rsa, QSsl::Pem);
        if (chain.isEmpty() || key.isNull())
            return fail(QStringLiteral("TLS 证书或私钥无效"));
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificateChain(chain);
        configuration.setPrivateKey(key);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // clients present no certificate
        http_tls = configuration;
        object_tls = configuration;
    } else {
        // The object store speaks HTTPS even with no certificate configured, so the server uses an
        // identity of its own, kept in the data folder and made for the attachment host.
        // `http_tls` stays null here, which leaves the API and website ports on plain HTTP.
        QString identity_error;
        core.identity = TlsIdentity::ensure(QDir(options.data_dir).filePath(QStringLiteral("tls")),
                                            {core.certificate_host()}, &identity_error);
        if (!core.identity)
            return fail(identity_error);
        object_tls = core.identity->server_configuration();
    }
    // The program's reaction CDN shares the object store's certificate; a test hands it its own or none.
    if (core.options.cdn_tls.isNull() && options.cdn_on_server_certificate)
        core.options.cdn_tls = object_tls;
    // Only feedback, with its screenshot, needs more than the API's usual body.
    ConnectionLimits api_limits = options.http_limits;
    // Added to a copy, so the website's port and the CDN keep the usual body limit.
    api_limits.larger_bodies.append({"POST", FeedbackApi::PATH, FeedbackApi::MAX_BODY_BYTES});
    // The port returned, not the one requested, is stored and later put into the URLs; 0 means
    // that listening failed.
    core.api_port = core.api_listener->listen_on(options.address, options.api_port, api_limits, http_tls);
    if (core.api_port == 0)
        return fail(QStringLiteral("无法监听 API 端口 %1").arg(options.api_port));
    core.web_port =
        core.web_listener->listen_on(options.address, options.web_port, options.http_limits, http_tls);
    if (core.web_port == 0)
        return fail(QStringLiteral("无法监听网站端口 %1").arg(options.web_port));
    core.object_listener =
        std::make_unique<ObjectStoreListener>(*core.objects, object_tls, options.object_limits);
    core.object_port = core.object_listener->listen_on(options.address, options.object_port);
    if (core.object_port == 0)
        return fail(QStringLiteral("无法监听附件端口 %1").arg(options.object_port));
    core.grants->set_base_url(QStringLiteral("https://%1:%2").arg(core.object_host()).arg(core.object_port));

    // The CDN speaks HTTPS only: the client fetches nothing else directly.
    const QSslConfiguration &cdn_tls = core.options.cdn_tls;
    // Reads the core's copy of the options, which may have just received the object store's
    // certificate, and not the caller's. Without both a certificate and a key the CDN is left out
    // and start() still succeeds.
    if (!cdn_tls.isNull() && !cdn_tls.localCertificate().isNull() && !cdn_tls.privateKey().isNull()) {
        CdnService *cdn = core.cdn.get();
        core.cdn_listener = std::make_unique<HttpListener>(
            [cdn](const QHttpServerRequest &request) { return cdn->handle(request); }, drop_websocket);
        ConnectionLimits cdn_limits = options.http_limits;
        cdn_limits.max_body_bytes = options.cdn_max_body_bytes;
        core.cdn_port = core.cdn_listener->listen_on(options.address, options.cdn_port, cdn_limits, cdn_tls);
        if (core.cdn_port == 0)
            return fail(QStringLiteral("无法监听表情 CDN 端口 %1").arg(options.cdn_port));
        // Must follow the assignment of `cdn_port`, because cdn_url() is empty while that is 0.
        core.reactions->set_cdn_base(cdn_url());
    }
    return true;
}

void Server::stop() {
    if (!m_core)
        return;
    // The hub closes its sockets while the stores it refers to still exist; only then is the core
    // destroyed, its members in reverse order of declaration. With no core there is nothing to do,
    // so calling this twice is harmless.
    m_core->hub->close_all();
    m_core.reset();
}

bool Server::is_running() const {
    return m_core != nullptr;
}
quint16 Server::api_port() const {
    return m_core ? m_core->api_port : 0;
}
quint16 Server::web_port() const {
    return m_core ? m_core->web_port : 0;
}

QString Server::api_url() const {
    return m_core ? QStringLiteral("%1://%2:%3")
                        .arg(m_core->scheme("http"), m_core->host())
                        .arg(m_core->api_port)
                  : QString();
}

QString Server::ws_url() const {
    return m_core ? QStringLiteral("%1://%2:%3/ws")
                        .arg(m_core->scheme("ws"), m_core->host())
                        .arg(m_core->api_port)
                  : QString();
}

quint16 Server::cdn_port() const {
    return m_core ? m_core->cdn_port : 0;
}

QString Server::cdn_url() const {
    return m_core && m_core->cdn_port != 0
               ? QStringLiteral("https://%1:%2").arg(m_core->host()).arg(m_core->cdn_port)
               : QString();
}

int Server::reaction_count() const {
    return m_core ? int(m_core->reaction_library.reactions().size()) : 0;
}

QString Server::website_url() const {
    return m_core ? QStringLiteral("%1://%2:%3/")
                        .arg(m_core->scheme("http"), m_core->host())
                        .arg(m_core->web_port)
                  : QString();
}

quint16 Server::object_port() const {
    return m_core ? m_core->object_port : 0;
}

// HTTPS in either case, unlike the API and website URLs: the object store uses the configured
// certificate or the server's own.
QString Server::object_url() const {
    return m_core ? QStringLiteral("https://") + attachment_host() : QString();
}

QString Server::attachment_host() const {
    return m_core ? QStringLiteral("%1:%2").arg(m_core->object_host()).arg(m_core->object_port) : QString();
}

// Empty when a certificate was configured, since the server then keeps no identity of its own;
// made_new_ca() is false in that case for the same reason.
QString Server::ca_certificate_path() const {
    return m_core && m_core->identity ? m_core->identity->ca_certificate_path() : QString();
}

bool Server::made_new_ca() const {
    return m_core && m_core->identity && m_core->identity->made_ca();
}

qint64 Server::create_account(const QString &login, const QString &password, const QString &role,
                              QString *error) {
    if (!m_core)
        return 0;
    // Only a UserError is turned into text for the caller; any other exception passes through. A
    // result of 0 with `error` untouched means the server is not running.
    try {
        return m_core->accounts.create(login, password, role);
    } catch (const UserError &failure) {
        if (error)
            *error = failure.detail();
    }
    return 0;
}

// An unknown login and a stopped server both give nullopt, so a caller that must tell them apart
// asks is_running() too.
std::optional<qint64> Server::account_id(const QString &login) const {
    if (!m_core)
        return std::nullopt;
    const std::optional<Account> account = m_core->accounts.find_login(login);
    return account ? std::optional<qint64>(account->id) : std::nullopt;
}

qint64 Server::pair_accounts(qint64 first_account, qint64 second_account, QString *error) {
    if (!m_core)
        return 0;
    try {
        return m_core->accounts.pair(first_account, second_account);
    } catch (const UserError &failure) {
        if (error)
            *error = failure.detail();
    }
    return 0;
}

bool Server::unpair_account(qint64 account_id, QString *error) {
    if (!m_core)
        return false;
    try {
        // The argument is evaluated first, so the pairing is gone from the store before the hub
        // closes the sockets, and a client that reconnects at once already finds no conversation.
        // If unpair() throws, no socket is touched.
        m_core->hub->end_conversation(m_core->accounts.unpair(account_id));
        return true;
    } catch (const UserError &failure) {
        if (error)
            *error = failure.detail();
    }
    return false;
}

QString Server::issue_grant(qint64 account_id) {
    // Unknown accounts are turned away here, before a grant is issued, and get an empty string.
    if (!m_core || !m_core->accounts.find(account_id))
        return {};
    return m_core->sessions.issue_grant(account_id, m_core->options.grant_lifetime_seconds);
}

QString Server::activation_link(qint64 account_id, const QString &instance) {
    // Every successful call issues a fresh grant, so two calls for the same account make two
    // separate links.
    const QString grant = issue_grant(account_id);
    return grant.isEmpty() ? QString() : Website::activation_link(grant, instance);
}

QString Server::create_session(qint64 account_id) {
    if (!m_core || !m_core->accounts.find(account_id))
        return {};
    return m_core->api->open_desktop_session(account_id);
}

QList<Server::DemoAccount> Server::seed_demo(const QString &instance_brown, const QString &instance_white) {
    if (!m_core)
        return {};
    AccountStore &accounts = m_core->accounts;
    // Creates the account only when its login is missing, so seeding again reuses the earlier
    // accounts. The second lookup returns the full record of one just created.
    auto ensure = [&](const QString &login, const QString &role) -> std::optional<Account> {
        if (!accounts.find_login(login)) {
            // Nobody signs in to the demo accounts with a password; a random one locks the door.
            accounts.create(login, Credentials::random_token(24), role);
        }
        return accounts.find_login(login);
    };
    try {
        const std::optional<Account> brown = ensure(QStringLiteral("demo_brown"), QStringLiteral("brown"));
        const std::optional<Account> white = ensure(QStringLiteral("demo_white"), QStringLiteral("white"));
        if (!brown || !white)
            return {};
        // Three cases: neither account has a conversation and they are paired now; both share one
        // from an earlier run and nothing changes; or the two differ, including when only one has
        // a conversation, and no links are handed out.
        if (!brown->conversation_id && !white->conversation_id)
            accounts.pair(brown->id, white->id);
        else if (brown->conversation_id != white->conversation_id)
            return {}; // someone paired a demo account with another account on the website
        // Both records were read before the pairing, so their `conversation_id` may be out of date
        // by now; only the id, login and role are used from here on.
        return {
            DemoAccount{brown->id, brown->login, brown->role, activation_link(brown->id, instance_brown)},
            DemoAccount{white->id, white->login, white->role, activation_link(white->id, instance_white)}};
    } catch (const UserError &) {
        return {};
    }
}

QList<FeedbackStore::Entry> Server::feedback() const {
    return m_core ? m_core->feedback.list() : QList<FeedbackStore::Entry>();
}

int Server::connection_count(qint64 account_id) const {
    return m_core ? m_core->hub->connection_count(account_id) : 0;
}

int Server::desktop_session_count(qint64 account_id) const {
    // Counts live desktop sessions, whether or not they have a socket open; connection_count()
    // counts the open sockets.
    return m_core ? int(m_core->sessions.live_desktop_digests(account_id).size()) : 0;
}

} // namespace lintor::server
