// lintor-server: the development server for two Lintor clients on one machine.
//
//   lintor-server --data DIR [--api-port 8000] [--web-port 14173] [--listen 127.0.0.1]
//                 [--seed-demo [--instance-brown ID] [--instance-white ID]] [--seed-only]
//                 [--tls-cert FILE --tls-key FILE] [--assets DIR] [--downloads DIR]
//                 [--object-port 8443] [--object-host HOST]
//                 [--cdn-port 8444] [--reaction-library DIR]
//   lintor-server --data DIR --list-feedback
//
// With --downloads DIR the files of DIR (update manifests such as latest-linux.json and the
// packages they name) are served under "/downloads/" on the website and API ports.
// With --seed-demo it prints, once both ports listen, one line per demo account to stdout:
//   "brown kezu://login?token=..." and "white kezu://login?token=..."
// With --list-feedback it prints the feedback received so far, one JSON object a line, oldest
// first, and exits without serving.

#include "common/constants.h"
#include "common/json.h"
#include "server/database.h"
#include "server/feedback_store.h"
#include "server/server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// Read end first, write end second. It stands outside any function because a signal handler gets
// no argument through which to reach it.
int signal_pipe[2] = {-1, -1};

// A handler may call only async-signal-safe functions, which write is and Qt's are not. It
// therefore just puts one byte into the pipe, and the event loop does the rest. The result is not
// acted on, as nothing useful could be done with it here.
void on_signal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signal_pipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop, so that sockets are closed and the database is shut cleanly.
void quit_on_signals(QCoreApplication &app) {
    // Without a pipe no handler is installed, so both signals keep their default action and still
    // end the process.
    if (::pipe(signal_pipe) != 0)
        return;
    // The pipe and its notifier are made before the handlers are set, so a handler never writes to
    // a descriptor of -1. The application owns the notifier.
    auto *notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
}

#else
// Elsewhere no handler is installed and the system's own way of ending a process applies.
void quit_on_signals(QCoreApplication &) {}
#endif

// One JSON line per entry: whatever a sender wrote, control characters included, stays inside
// its quoted, escaped value and cannot move the operator's terminal.
int list_feedback(const QString &data_dir) {
    const QString path = QDir(data_dir).filePath(QStringLiteral("server.db"));
    // A folder without a database is an error with status 1, so a mistyped --data is not taken for
    // a server that has received no feedback.
    if (!QFile::exists(path)) {
        std::fprintf(stderr, "lintor-server: no server database in %s\n", qPrintable(data_dir));
        return 1;
    }
    // One handler covers opening the database as well as reading from it.
    try {
        lintor::server::Database db;
        db.open(path);
        const lintor::server::FeedbackStore store(db);
        for (const lintor::server::FeedbackStore::Entry &entry : store.list()) {
            // Stored as milliseconds since the epoch and printed in UTC, so the output does not
            // depend on the machine's time zone: 0 becomes 1970-01-01T00:00:00Z.
            const QString received =
                QDateTime::fromMSecsSinceEpoch(entry.received_at).toUTC().toString(Qt::ISODate);
            // The screenshot is given by its size in bytes only, which keeps image data out of the
            // line.
            const lintor::Json line{{"id", entry.id},
                                    {"received_at", lintor::ustr(received)},
                                    {"kind", lintor::ustr(entry.kind)},
                                    {"content", lintor::ustr(entry.content)},
                                    {"contact", lintor::ustr(entry.contact)},
                                    {"client_version", lintor::ustr(entry.client_version)},
                                    {"platform", lintor::ustr(entry.platform)},
                                    {"screenshot_bytes", entry.screenshot.size()}};
            std::printf("%s\n", lintor::dump_json(line).c_str());
        }
    } catch (const lintor::server::DatabaseError &failure) {
        std::fprintf(stderr, "lintor-server: cannot read the feedback: %s\n", failure.what());
        return 1;
    }
    std::fflush(stdout);
    return 0;
}

} // namespace

// Options are checked first, then the server starts, then accounts are seeded, and the event loop
// runs last. The checks made here return 2 for a wrong command line; a start, seeding or listing
// that fails returns 1.
int main(int argc, char *argv[]) {
    // Everything the server writes (its database and journals, objects, keys, certificates) is
    // for its own user only, whatever umask it was started with.
    ::umask(077);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lintor-server"));
    QCoreApplication::setApplicationVersion(lintor::CLIENT_VERSION);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local server for Lintor clients: REST API, WebSocket and account website."));
    parser.addHelpOption();
    const QCommandLineOption data({QStringLiteral("d"), QStringLiteral("data")},
                                  QStringLiteral("Folder of the server's state."), QStringLiteral("DIR"));
    // Port defaults are strings, so they pass through the same conversion and range check as typed
    // values.
    const QCommandLineOption api_port(QStringLiteral("api-port"),
                                      QStringLiteral("Port of the API and /ws (default 8000)."),
                                      QStringLiteral("PORT"), QStringLiteral("8000"));
    const QCommandLineOption web_port(QStringLiteral("web-port"),
                                      QStringLiteral("Port of the account website (default 14173)."),
                                      QStringLiteral("PORT"), QStringLiteral("14173"));
    const QCommandLineOption listen(
        QStringLiteral("listen"),
        QStringLiteral("Address to bind (default 127.0.0.1; anything else exposes the server)."),
        QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption seed(
        QStringLiteral("seed-demo"),
        QStringLiteral("Create two paired demo accounts and print an activation link for each."));
    const QCommandLineOption seed_only(
        QStringLiteral("seed-only"),
        QStringLiteral("With --seed-demo: print the links and exit without serving."));
    const QCommandLineOption instance_brown(QStringLiteral("instance-brown"),
                                            QStringLiteral("Instance id appended to the brown link."),
                                            QStringLiteral("ID"));
    const QCommandLineOption instance_white(QStringLiteral("instance-white"),
                                            QStringLiteral("Instance id appended to the white link."),
                                            QStringLiteral("ID"));
    const QCommandLineOption assets(
        QStringLiteral("assets"), QStringLiteral("Packaged asset folder (avatars)."), QStringLiteral("DIR"));
    const QCommandLineOption downloads(
        QStringLiteral("downloads"),
        QStringLiteral("Folder of release files (update manifests, packages) served under /downloads/."),
        QStringLiteral("DIR"));
    const QCommandLineOption tls_certificate(
        QStringLiteral("tls-cert"),
        QStringLiteral("PEM certificate chain; with --tls-key every port speaks TLS."),
        QStringLiteral("FILE"));
    const QCommandLineOption tls_key(
        QStringLiteral("tls-key"), QStringLiteral("PEM private key of --tls-cert."), QStringLiteral("FILE"));
    const QCommandLineOption cdn_port(
        QStringLiteral("cdn-port"),
        QStringLiteral("HTTPS port of the reaction CDN (default 8444; 0: a free port)."),
        QStringLiteral("PORT"), QStringLiteral("8444"));
    const QCommandLineOption reaction_library(
        QStringLiteral("reaction-library"),
        QStringLiteral("Folder of the reaction library (default: the one the build drew)."),
        QStringLiteral("DIR"));
    const QCommandLineOption object_port(
        QStringLiteral("object-port"),
        QStringLiteral("HTTPS port of the attachment object store (default 8443)."), QStringLiteral("PORT"),
        QStringLiteral("8443"));
    const QCommandLineOption object_host(
        QStringLiteral("object-host"),
        QStringLiteral("Host name or address clients reach the object store by (default: the --listen "
                       "address); it goes into grant URLs and the server's certificate."),
        QStringLiteral("HOST"));
    const QCommandLineOption list(
        QStringLiteral("list-feedback"),
        QStringLiteral("Print the feedback received so far, one JSON object a line, and exit."));
    // An option has to be added here to be recognised; declaring it above is not enough. The help
    // text lists them in this order.
    parser.addOptions({list, data, api_port, web_port, listen, seed, seed_only, instance_brown,
                       instance_white, assets, downloads, tls_certificate, tls_key, object_port, object_host,
                       cdn_port, reaction_library});
    // Handles --help and unknown options itself by printing and ending the process, so the code
    // below sees only options it knows.
    parser.process(app);

    // Tested before --list-feedback is handled, since listing needs the folder as much as serving
    // does.
    if (!parser.isSet(data)) {
        std::fprintf(stderr, "lintor-server: --data DIR is required\n");
        return 2;
    }
    // Leaves before the ports, the TLS pair and the address are looked at, so none of them can
    // stop a listing.
    if (parser.isSet(list))
        return list_feedback(parser.value(data));
    lintor::server::Server::Options options;
    options.data_dir = parser.value(data);
    options.asset_dir = parser.value(assets);
    options.downloads_dir = parser.value(downloads);
    options.tls_certificate = parser.value(tls_certificate);
    options.tls_key = parser.value(tls_key);
    // The two differ only when exactly one is given. Both empty means no certificate of the user's
    // own, and both set is the complete pair.
    if (options.tls_certificate.isEmpty() != options.tls_key.isEmpty()) {
        std::fprintf(stderr, "lintor-server: --tls-cert and --tls-key go together\n");
        return 2;
    }
    options.reaction_library_dir = parser.value(reaction_library);
    options.cdn_on_server_certificate = true;
    // Port 0 is a valid choice and also what toUShort returns on failure, so only these flags tell
    // the two apart. 65535 passes; 65536, -1 and abc do not.
    bool ok_api = false, ok_web = false, ok_object = false, ok_cdn = false;
    options.api_port = parser.value(api_port).toUShort(&ok_api);
    options.web_port = parser.value(web_port).toUShort(&ok_web);
    options.object_port = parser.value(object_port).toUShort(&ok_object);
    // Empty when the option is absent: no default is filled in here.
    options.object_host = parser.value(object_host);
    options.cdn_port = parser.value(cdn_port).toUShort(&ok_cdn);
    if (!ok_api || !ok_web || !ok_object || !ok_cdn) {
        std::fprintf(stderr, "lintor-server: ports must be numbers from 0 to 65535\n");
        return 2;
    }
    if (!options.address.setAddress(parser.value(listen))) {
        std::fprintf(stderr, "lintor-server: --listen needs an IP address\n");
        return 2;
    }
    // This decides only whether serving follows; --seed-demo decides whether accounts are made.
    // Ports typed on the command line are replaced by 0 as well, though they have already been
    // checked: --seed-only --api-port 9000 still takes a free port.
    const bool only_seed = parser.isSet(seed_only);
    if (only_seed) {
        // Seeding alone must not collide with a server that already runs on the default ports.
        options.api_port = 0;
        options.web_port = 0;
        options.object_port = 0;
        options.cdn_port = 0;
    }

    // Declared after app, so it is destroyed first, while the application object still exists.
    lintor::server::Server server;
    QString error;
    if (!server.start(options, &error)) {
        std::fprintf(stderr, "lintor-server: %s\n", qPrintable(error));
        return 1;
    }
    // Status lines go to stderr. Stdout carries just the account lines, so a program that starts
    // this server can read them without sorting out other text.
    if (!only_seed)
        std::fprintf(stderr, "lintor-server: API %s, WebSocket %s, website %s\n",
                     qPrintable(server.api_url()), qPrintable(server.ws_url()),
                     qPrintable(server.website_url()));
    if (!only_seed) {
        // Clients trust the object store through this one file (LINTOR_CA_BUNDLE).
        const QString ca = server.ca_certificate_path();
        std::fprintf(stderr, "lintor-server: attachments %s, CA certificate %s\n",
                     qPrintable(server.object_url()),
                     ca.isEmpty() ? "(the --tls-cert chain)" : qPrintable(ca));
        if (server.made_new_ca())
            std::fprintf(stderr, "lintor-server: the CA certificate is new; clients trust it only once given "
                                 "this file (LINTOR_CA_BUNDLE)\n");
    }
    if (!only_seed && !server.cdn_url().isEmpty())
        std::fprintf(stderr, "lintor-server: reaction CDN %s\n", qPrintable(server.cdn_url()));
    // Only a warning: the server goes on without a library.
    if (!only_seed && server.reaction_count() == 0)
        std::fprintf(stderr, "lintor-server: no reaction library found; reaction searches answer empty\n");
    if (parser.isSet(seed)) {
        const auto accounts = server.seed_demo(parser.value(instance_brown), parser.value(instance_white));
        // Any count but two is a failure, and it is tested before printing, so a reader gets both
        // links or none.
        if (accounts.size() != 2) {
            std::fprintf(stderr, "lintor-server: demo accounts could not be created\n");
            return 1;
        }
        for (const auto &account : accounts)
            std::printf("%s %s\n", qPrintable(account.role), qPrintable(account.activation_link));
        // Stdout to a pipe is fully buffered, and the event loop below does not return until the
        // server ends. Without the flush, a parent process waiting for these lines, as the update
        // benchmark does, would not see them while the server runs.
        std::fflush(stdout);
    }
    // Ends with the links printed and the event loop never entered; the server is destroyed on
    // return.
    if (only_seed)
        return 0;
    // Until this call SIGINT and SIGTERM end the process at once. From here on they make exec
    // return, so main unwinds and the server's destructor runs.
    quit_on_signals(app);
    return app.exec();
}
