/*
 * Runs one desktop portal screenshot request at a time as a chain of callbacks. capture()
 * subscribes to the predicted path and sends the call, on_reply() checks the reply and adds the
 * returned path, and on_response() takes the outcome and hands a picture to decode(). Whatever way
 * an accepted request ends, it goes through finish(), which clears the shared state and then calls
 * the stored answer. m_answer marks a request as pending, m_decoding marks the phase after the
 * portal has answered, and m_request lets late callbacks see that their request is over.
 */
#include "screenshot/portal_screenshot.h"

#include "common/background_job.h"
#include "screenshot/portal_picture.h"
#include "screenshot/screenshot_texts.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QScreen>

namespace lintor {
namespace {

Q_LOGGING_CATEGORY(lcPortal, "lintor.screenshot.portal")

const QString PORTAL_SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PORTAL_PATH = QStringLiteral("/org/freedesktop/portal/desktop");
const QString SCREENSHOT_INTERFACE = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString REQUEST_INTERFACE = QStringLiteral("org.freedesktop.portal.Request");

// Pads 64 random bits to 16 hex digits, so 255 gives "lintor_00000000000000ff".
QString fresh_token() {
    return QStringLiteral("lintor_%1")
        .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

// The request path the portal derives from the caller's unique name and the token.
QString predicted_path(const QString &unique_name, const QString &token) {
    // The unique name ":1.42" becomes "1_42", so the path ends in "/request/1_42/" and the token.
    QString sender = unique_name;
    sender.remove(QLatin1Char(':'));
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return PORTAL_PATH + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

// Two 1920 × 1080 screens side by side at x = 0 and x = 1920 give 3840 × 1080. Without usable
// screens the result is a null rectangle.
QRect virtual_geometry() {
    QRect geometry;
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen && !screen->geometry().isEmpty())
            geometry = geometry.united(screen->geometry());
    }
    return geometry;
}

} // namespace

PortalScreenshot::PortalScreenshot(QDBusConnection bus, std::chrono::milliseconds patience, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)) {
    m_patience.setSingleShot(true);
    m_patience.setInterval(patience);
    connect(&m_patience, &QTimer::timeout, this, [this] {
        if (!m_decoding)
            finish({{}, screenshot_texts::PORTAL_NO_ANSWER});
    });
}

PortalScreenshot::~PortalScreenshot() {
    wait_for_background_jobs(this);
}

void PortalScreenshot::capture(const QList<PopupLayer> &popups,
                               std::function<void(const CaptureResult &)> answer) {
    if (!answer)
        return;
    // The running request keeps its own answer and state; the newcomer gets the same empty result
    // as a cancelled one.
    if (pending()) {
        answer({});
        return;
    }
    if (!m_bus.isConnected()) {
        answer({{}, screenshot_texts::PORTAL_UNAVAILABLE});
        return;
    }
    m_answer = std::move(answer);
    m_popups = popups;
    // Incremented here and again in finish(): a first request is 1, its end makes the counter 2,
    // and the next request is 3, so an old number never matches.
    const quint64 request = ++m_request;
    const QString token = fresh_token();
    subscribe(predicted_path(m_bus.baseService(), token));

    QDBusMessage call = QDBusMessage::createMethodCall(PORTAL_SERVICE, PORTAL_PATH, SCREENSHOT_INTERFACE,
                                                       QStringLiteral("Screenshot"));
    // Must be the token used for the predicted path, or the Response would arrive on a path not
    // yet subscribed.
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("interactive"), false}};
    call << QString() << options;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, request](QDBusPendingCallWatcher *done) { on_reply(done, request); });
    m_patience.start();
}

void PortalScreenshot::subscribe(const QString &path) {
    // The returned path usually equals the predicted one; connecting it twice would deliver the
    // Response twice.
    if (m_paths.contains(path))
        return;
    // Any sender: resolving the portal's owner here would be a blocking call to the bus, and the
    // random token already keeps strangers off the path.
    if (m_bus.connect(QString(), path, REQUEST_INTERFACE, QStringLiteral("Response"), this,
                      SLOT(on_response(QDBusMessage))))
        m_paths << path;
}

void PortalScreenshot::on_reply(QDBusPendingCallWatcher *watcher, quint64 request) {
    watcher->deleteLater();
    // The Response can overtake this reply, in which case the request is already finished or
    // decoding and the reply has nothing to add.
    if (request != m_request || !pending() || m_decoding)
        return;
    const QDBusMessage reply = watcher->reply();
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCWarning(lcPortal) << "Screenshot portal refused the call:" << reply.errorName()
                            << reply.errorMessage();
        finish({{}, screenshot_texts::PORTAL_UNAVAILABLE});
        return;
    }
    const QList<QVariant> arguments = reply.arguments();
    if (arguments.isEmpty() || arguments.first().metaType() != QMetaType::fromType<QDBusObjectPath>()) {
        finish({{}, screenshot_texts::PORTAL_BAD_ANSWER});
        return;
    }
    // An older portal answers on a path of its own choosing.
    subscribe(arguments.first().value<QDBusObjectPath>().path());
}

void PortalScreenshot::on_response(const QDBusMessage &message) {
    if (!pending() || m_decoding || !m_paths.contains(message.path()))
        return;
    const QList<QVariant> arguments = message.arguments();
    // Qt leaves a D-Bus dictionary as an unparsed QDBusArgument, so its signature is checked
    // before the cast below.
    if (arguments.size() != 2 || arguments[0].metaType().id() != QMetaType::UInt ||
        arguments[1].metaType() != QMetaType::fromType<QDBusArgument>() ||
        arguments[1].value<QDBusArgument>().currentSignature() != QLatin1String("a{sv}")) {
        finish({{}, screenshot_texts::PORTAL_BAD_ANSWER});
        return;
    }
    const uint response = arguments[0].toUInt();
    if (response == 1) {
        finish({});
        return;
    }
    if (response != 0) {
        finish({{}, screenshot_texts::PORTAL_REFUSED});
        return;
    }
    const QVariantMap results = qdbus_cast<QVariantMap>(arguments[1].value<QDBusArgument>());
    const std::optional<QString> path = portal_file_path(results.value(QStringLiteral("uri")));
    if (!path) {
        finish({{}, screenshot_texts::PORTAL_BAD_ANSWER});
        return;
    }
    decode(*path);
}

void PortalScreenshot::decode(const QString &path) {
    // Set before the job starts: from here the timeout, a late reply and a repeated Response are
    // all ignored, and only the job's result ends the request.
    m_decoding = true;
    m_patience.stop();
    const quint64 request = m_request;
    // The geometry and popups are captured by value here, so the worker touches neither QScreen
    // nor members that finish() clears.
    run_in_background(
        this, this,
        [path, geometry = virtual_geometry(), popups = m_popups] {
            return read_portal_picture(path, geometry, popups);
        },
        [this, request](const CaptureResult &result) {
            if (request == m_request)
                finish(result);
        });
}

void PortalScreenshot::finish(const CaptureResult &result) {
    for (const QString &path : std::as_const(m_paths))
        m_bus.disconnect(QString(), path, REQUEST_INTERFACE, QStringLiteral("Response"), this,
                         SLOT(on_response(QDBusMessage)));
    m_paths.clear();
    m_patience.stop();
    m_decoding = false;
    m_popups.clear();
    // A reply still on its way belongs to a request that has ended.
    ++m_request;
    // A moved-from std::function has no guaranteed state, so m_answer is nulled explicitly for
    // pending(). The call comes last, when everything is reset, so the callback may start another
    // capture.
    std::function<void(const CaptureResult &)> answer = std::move(m_answer);
    m_answer = nullptr;
    if (answer)
        answer(result);
}

} // namespace lintor
