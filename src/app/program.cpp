/*
 * Takes the program from its arguments to its exit code. Options that only print return before a
 * Qt application object exists; then the display platform is settled, the application object is
 * made and prepared, and the instance lock decides whether this process goes on. The controller is
 * built only with the lock held, and activation links, quit requests and termination signals are
 * connected to it before the event loop starts. Afterwards the controller goes first, then the
 * lock, then a relaunch if one is wanted.
 */
#include "app/program.h"

#include "app/activation_link.h"
#include "app/application_controller.h"
#include "app/application_identity.h"
#include "app/desktop_application.h"
#include "app/display_platform.h"
#include "app/qt_translations.h"
#include "app/single_instance.h"
#include "app/termination_signals.h"
#include "common/client_config.h"
#include "common/constants.h"
#include "common/process_memory.h"
#include "reactions/reaction_cache.h"
#include "widgets/animation_movie.h"
#include "widgets/kezu_kit_style.h"
#include "widgets/text_field_menus.h"
#include "windows/chat_style_sheet.h"

#include <QMessageBox>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace lintor {
namespace {

// A raw string, so its line breaks and indentation reach the terminal as typed. It is printed
// before the client configuration is read, which is why defaults are given in words and not as the
// values in force.
const char *HELP_TEXT = R"(Usage: lintor [kezu://login?token=...]

Kezu desktop pet for two. With an activation link from the account website, the running copy
(or this one) logs in with it.

Options:
  --version    print the client version and exit
  --help       print this text and exit

Environment:
  LINTOR_DATA_DIR      user data folder (default: $XDG_DATA_HOME/Lintor or ~/.local/share/Lintor)
  LINTOR_API_URL       server address (default: client_config.json "api_url", else http://127.0.0.1:8000)
  LINTOR_UPDATE_URL    address of the update manifest (default: client_config.json "update_url",
                       else downloads/latest-linux.json under the website)
  LINTOR_WEB_URL       account website address (default: client_config.json "web_url", else
                       derived from the server address: port 14173 for a non-standard port)
  LINTOR_INSTANCE_ID   run a separate copy with its own lock, title and website links
  LINTOR_CA_BUNDLE     PEM file of extra certificate authorities to trust besides the system's
  LINTOR_ATTACHMENT_HOST
                       the object store's host (and port, e.g. 127.0.0.1:8443) that pictures and
                       files may be sent to and fetched from over https; compared exactly
                       (default: client_config.json "attachment_host", else none: no attachments)
  LINTOR_ASSET_CDN_HOST
                       host[:port] of the reaction CDN whose https links are fetched directly
                       (default: client_config.json "asset_cdn_host", else none: reactions
                       then come through the server)
  LINTOR_OBJECT_STORAGE_HOST
                       host[:port] of the object storage trusted as the CDN's mirror
                       (default: client_config.json "object_storage_host", else none)
)";

} // namespace

void prepare_application(QApplication &app, const QLocale &system) {
    apply_application_identity(app);
    install_qt_translations(app, system);
    // The application owns the filter and deletes it. Installed on the application object, it sees
    // the events of every object in the GUI thread, so text fields made later need no setup of
    // their own.
    app.installEventFilter(new TextFieldMenus(&app));
    app.setStyleSheet(with_kezu_kit_style(chat_style_sheet()));
}

int run(int argc, char **argv) {
    // Scanned on the raw arguments so that both options work without a display. The first match
    // wins: "--version --help" prints the version alone.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", APP_NAME.toUtf8().constData(), CLIENT_VERSION.toUtf8().constData());
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(HELP_TEXT, stdout);
            return 0;
        }
    }

    // Qt reads QT_QPA_PLATFORM as the application object is made; the session is judged before.
    const DisplayPlatform display = choose_display_platform(DisplayEnvironment::current());
    // Printed whatever the action is, so a start that goes ahead can carry a message too.
    if (!display.message.isEmpty())
        std::fprintf(stderr, "%s\n", display.message.toUtf8().constData());
    // Exit code 2 marks a refused display, apart from 1 for a controller that could not be built.
    if (display.action == DisplayAction::refuse)
        return 2;
    if (display.action == DisplayAction::use_xcb)
        qputenv("QT_QPA_PLATFORM", "xcb");

    return_large_blocks_when_freed();
    DesktopApplication app(argc, argv);
    prepare_application(app);
    set_encrypted_asset_reader(&read_asset);
    // From here on a logout, a shutdown or Ctrl+C waits for the event loop and then quits in order.
    TerminationSignals termination;

    // Needs the application object above only by order here; it supplies the instance id when the
    // start link names none.
    const ClientConfig config;
    QString start_link;
    const QStringList arguments = app.arguments();
    // Index 0 is the program itself. The first activation link is kept for this copy, while the
    // whole argument list still goes to the instance check.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (is_activation_link(arguments[i])) {
            start_link = arguments[i];
            break;
        }
    }
    // An instance named by the link outranks the configured one: with "a" configured and a link
    // for "b", the lock taken is that of "b".
    const QString lock_instance = activation_instance(start_link).value_or(config.instance_id());
    // No lock means this process ends, and with 0, since that is not a failure. This has to come
    // before the controller, so that a process without the lock never builds one.
    std::unique_ptr<QLocalServer> lock = ensure_single_instance(lock_instance, arguments);
    if (!lock)
        return 0;

    // Declared after the lock and the application object, so on an early return it is destroyed
    // before both.
    std::unique_ptr<ApplicationController> controller;
    try {
        controller = std::make_unique<ApplicationController>(
            &app, ApplicationController::Options{.global_hotkeys = true,
                                                 .desktop_portal_capture = display.wayland_session});
    } catch (const std::exception &error) {
        const QString text = QStringLiteral("Kezu桌宠无法启动：") + QString::fromUtf8(error.what());
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
        // The box is modal and waits for a click, which nobody can give on the offscreen platform;
        // there the text on stderr has to do.
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QMessageBox::critical(nullptr, DISPLAY_NAME, text);
        return 1;
    }

    QObject::connect(&app, &DesktopApplication::activation_received, controller.get(),
                     &ApplicationController::handle_activation);
    QObject::connect(&app, &DesktopApplication::quit_requested, controller.get(),
                     &ApplicationController::quit);
    QObject::connect(&termination, &TerminationSignals::requested, controller.get(),
                     &ApplicationController::quit);
    QLocalServer *server = lock.get();
    ApplicationController *owner = controller.get();
    // With the controller as context object the connection ends when the controller does, so the
    // two raw pointers are not used after it. The lock, which owns the server, is released later
    // still.
    QObject::connect(server, &QLocalServer::newConnection, owner, [server, owner] {
        receive_instance_activation(server,
                                    [owner](const QString &payload) { owner->handle_activation(payload); });
    });
    // A zero timer puts the link off until the event loop runs, with all the connections above in
    // place.
    if (!start_link.isEmpty())
        QTimer::singleShot(0, owner, [owner, start_link] { owner->handle_activation(start_link); });
    // Links the application object collected before its signal was connected. The start link is
    // left out because it is queued already: start link A with A and B pending handles each once.
    for (const QString &link : app.pending_activations()) {
        if (link != start_link)
            QTimer::singleShot(0, owner, [owner, link] { owner->handle_activation(link); });
    }
    const int code = app.exec();
    // Read now, because the answer goes with the controller on the next line.
    const bool relaunch = controller->wants_relaunch();
    controller.reset();
    // The new version takes this copy's place once its lock is free.
    lock.reset();
    // Started detached, so the new process outlives this one, and without arguments, so the start
    // link is not handled a second time. A failed start is only reported; the exit code stays that
    // of the event loop.
    if (relaunch && !QProcess::startDetached(QCoreApplication::applicationFilePath(), {}))
        std::fprintf(stderr, "Kezu桌宠: the updated program could not be started again\n");
    return code;
}

} // namespace lintor
