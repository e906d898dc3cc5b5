/*
 * Stands in on the session bus for the tray watcher and the notification server, recording what
 * programs send and letting a test act as the user. Each fake exports its object on a named
 * connection, then moves to its own thread; start() afterwards claims the service name under which
 * clients find it. Bus calls run on that thread while a test reads from another, so the recorded
 * lists sit behind a mutex and are handed out as copies. Tray properties are fetched from the item
 * itself, and a notice can be drawn as an image.
 */
#include "fake_desktop_services.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFont>
#include <QIcon>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QTest>
#include <QUrl>
#include <QtEndian>

namespace lintor::test {
namespace {

// Clients look up these exact names and paths, so they must match the desktop protocols letter for
// letter.
const QString WATCHER_SERVICE = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString ITEM_PATH = QStringLiteral("/StatusNotifierItem");
const QString ITEM_INTERFACE = QStringLiteral("org.kde.StatusNotifierItem");
const QString NOTIFICATIONS_SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString NOTIFICATIONS_PATH = QStringLiteral("/org/freedesktop/Notifications");

// A named connection is separate from QDBusConnection::sessionBus(), so a fake has a bus identity
// apart from code using the shared one. Asking again for the same name returns the same
// connection.
QDBusConnection private_connection(const QString &name) {
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

// The item's pixmaps: a(iiay), each ARGB32 in network byte order.
QImage largest_pixmap(const QDBusArgument &argument) {
    // Stays null when the array is empty or holds no valid entry.
    QImage best;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0, height = 0;
        QByteArray bytes;
        argument.beginStructure();
        argument >> width >> height >> bytes;
        argument.endStructure();
        // The entry has been read to its end by now, so skipping it leaves the argument at the
        // next one. The byte count must fit the size, 22x22 needing 1936 bytes, before the loops
        // below index into it. Only width is compared: widths 16, 32, 24 give the 32 one, and of
        // equal widths the first stays.
        if (width <= 0 || height <= 0 || bytes.size() != qsizetype(width) * height * 4 ||
            width <= best.width())
            continue;
        QImage image(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y) {
            // Format_ARGB32 holds each pixel as a quint32 in host order, so the bytes A, R, G, B
            // are read as one big-endian number.
            auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
            for (int x = 0; x < width; ++x)
                line[x] = qFromBigEndian<quint32>(bytes.constData() + (qsizetype(y) * width + x) * 4);
        }
        best = image;
    }
    argument.endArray();
    return best;
}

} // namespace

// Registered before the move: QtDBus gives the object helpers of its own, which must move with it.
FakeStatusNotifierWatcher::FakeStatusNotifierWatcher() : m_bus(private_connection("fake-sni-watcher")) {
    m_registered = m_bus.isConnected() && m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                                               QDBusConnection::ExportAllSlots |
                                                                   QDBusConnection::ExportAllProperties |
                                                                   QDBusConnection::ExportAllSignals);
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("fake-sni-watcher"));
    m_thread->start();
    // From here slots called over the bus run on m_thread, so the watcher can answer even while
    // the test's thread is busy.
    moveToThread(m_thread);
}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher() {
    // The connection stays open until the process ends: QtDBus still hears of this object's end.
    m_bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    m_bus.unregisterService(WATCHER_SERVICE);
}

// Fails if the object could not be exported or the name cannot be claimed.
bool FakeStatusNotifierWatcher::start() {
    return m_registered && m_bus.registerService(WATCHER_SERVICE);
}

QStringList FakeStatusNotifierWatcher::items() const {
    QMutexLocker lock(&m_mutex);
    return m_items;
}

// QtDBus fills in the trailing message parameter itself; callers pass only the service. With
// "/StatusNotifierItem" sent from connection ":1.42", the recorded item is ":1.42", an address
// that later calls can use.
void FakeStatusNotifierWatcher::RegisterStatusNotifierItem(const QString &service,
                                                           const QDBusMessage &message) {
    // An item names its service, or only its object path on the connection that calls.
    const QString item = service.startsWith(QLatin1Char('/')) ? message.service() : service;
    {
        QMutexLocker lock(&m_mutex);
        m_items.append(item);
    }
    // Emitted after the lock is released, so a directly connected slot may call items() without
    // deadlock.
    emit StatusNotifierItemRegistered(item);
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierHost(const QString &) {}

// Does not wait for the item or report a failure; a test has to wait for the effect it expects.
void FakeStatusNotifierWatcher::call_item(const QString &item_service, const QString &method,
                                          const QVariantList &arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(item_service, ITEM_PATH, ITEM_INTERFACE, method);
    call.setArguments(arguments);
    m_bus.asyncCall(call);
}

// Returns an invalid variant when the item answers with an error or not in time.
QVariant FakeStatusNotifierWatcher::item_property(const QString &item_service, const QString &name) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        item_service, ITEM_PATH, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << ITEM_INTERFACE << name;
    QDBusPendingCall pending = m_bus.asyncCall(call, 5000);
    // Waiting this way keeps the caller's event loop running, so an item living in the same thread
    // can still answer. The wait outlasts the call's own 5000 ms limit, so a silent item normally
    // ends as an error reply.
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 6000))
        return {};
    const QDBusPendingReply<QDBusVariant> reply = pending;
    return reply.isError() ? QVariant() : reply.value().variant();
}

// Null when the property cannot be read or carries no usable pixmap.
QImage FakeStatusNotifierWatcher::item_icon(const QString &item_service) {
    const QVariant value = item_property(item_service, QStringLiteral("IconPixmap"));
    if (!value.canConvert<QDBusArgument>())
        return {};
    return largest_pixmap(value.value<QDBusArgument>());
}

QString FakeStatusNotifierWatcher::item_tooltip(const QString &item_service) {
    // (icon name, icon pixmaps, title, description)
    const QVariant value = item_property(item_service, QStringLiteral("ToolTip"));
    if (!value.canConvert<QDBusArgument>())
        return {};
    const QDBusArgument argument = value.value<QDBusArgument>();
    QString icon_name, title, description;
    argument.beginStructure();
    argument >> icon_name;
    // Called only to move the argument past the pixmaps; the title cannot be read before them.
    largest_pixmap(argument);
    argument >> title >> description;
    argument.endStructure();
    return title;
}

FakeNotificationServer::FakeNotificationServer() : m_bus(private_connection("fake-notifications")) {
    m_registered = m_bus.isConnected() &&
                   m_bus.registerObject(NOTIFICATIONS_PATH, this,
                                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("fake-notifications"));
    m_thread->start();
    moveToThread(m_thread);
}

// Gives up the name first, so clients stop finding the server before its object goes.
FakeNotificationServer::~FakeNotificationServer() {
    stop();
    m_bus.unregisterObject(NOTIFICATIONS_PATH);
}

bool FakeNotificationServer::start() {
    return m_registered && m_bus.registerService(NOTIFICATIONS_SERVICE);
}

// Only the name is released: the object stays exported and the records are kept, so start() can
// bring the server back.
void FakeNotificationServer::stop() {
    m_bus.unregisterService(NOTIFICATIONS_SERVICE);
}

QList<FakeNotificationServer::Notice> FakeNotificationServer::notices() const {
    QMutexLocker lock(&m_mutex);
    return m_notices;
}

QList<uint> FakeNotificationServer::closed() const {
    QMutexLocker lock(&m_mutex);
    return m_closed;
}

// Returns before the signal is sent, as the emit is queued to the server's thread. The id is not
// checked against the recorded notices.
void FakeNotificationServer::invoke(uint id, const QString &action) {
    // QtDBus relays a signal only from the thread its object lives in.
    QMetaObject::invokeMethod(
        this, [this, id, action] { emit ActionInvoked(id, action); }, Qt::QueuedConnection);
}

uint FakeNotificationServer::Notify(const QString &app_name, uint replaces_id, const QString &app_icon,
                                    const QString &summary, const QString &body, const QStringList &actions,
                                    const QVariantMap &hints, int expire_timeout) {
    QMutexLocker lock(&m_mutex);
    // A replacement keeps its id and leaves the counter alone: with m_next_id at 7, replaces_id 0
    // gives id 7, and a later call replacing 7 gives 7 again. Both calls are appended, so
    // notices() is a history of calls rather than the notices still open.
    Notice notice{replaces_id ? replaces_id : m_next_id++,
                  app_name,
                  replaces_id,
                  app_icon,
                  summary,
                  body,
                  actions,
                  hints,
                  expire_timeout};
    m_notices.append(notice);
    return notice.id;
}

// Records the id even if no notice has it, and leaves m_notices unchanged.
void FakeNotificationServer::CloseNotification(uint id) {
    {
        QMutexLocker lock(&m_mutex);
        m_closed.append(id);
    }
    emit NotificationClosed(id, 3); // called on the object's own thread
}

// Announcing "body-markup" tells clients that the body is read as markup, which is why render()
// decodes entities.
QStringList FakeNotificationServer::GetCapabilities() {
    return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
}

// QtDBus sends the return value first and then the reference parameters as further outputs, giving
// the protocol's order: name, vendor, version, specification version.
QString FakeNotificationServer::GetServerInformation(QString &vendor, QString &version,
                                                     QString &spec_version) {
    vendor = QStringLiteral("Lintor tests");
    version = QStringLiteral("1");
    spec_version = QStringLiteral("1.2");
    return QStringLiteral("fake-notifications");
}

QImage FakeNotificationServer::render(const Notice &notice) {
    QImage image(420, 110, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(4, 4, 412, 102), 12, 12);
    painter.fillPath(card, QColor(0x2B, 0x2B, 0x30));
    const QUrl icon_url(notice.app_icon);
    const QIcon icon(icon_url.isLocalFile() ? icon_url.toLocalFile() : notice.app_icon);
    icon.paint(&painter, QRect(18, 20, 56, 56));
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(QColor(0xB8, 0xB8, 0xC0));
    painter.drawText(QRect(88, 14, 310, 18), Qt::AlignLeft | Qt::AlignVCenter, notice.app_name);
    font.setPixelSize(16);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(88, 34, 310, 22), Qt::AlignLeft | Qt::AlignVCenter, notice.summary);
    font.setBold(false);
    font.setPixelSize(14);
    painter.setFont(font);
    // The body as a markup-reading server shows it: entities decoded, no tags run.
    QString body = notice.body;
    // The ampersand is decoded last so that nothing is decoded twice: "&amp;lt;" ends as the text
    // "&lt;", whereas decoding it first would produce "<".
    body.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    painter.drawText(QRect(88, 58, 310, 40), Qt::AlignLeft | Qt::TextWordWrap, body);
    return image;
}

} // namespace lintor::test
