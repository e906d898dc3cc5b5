#include "app/desktop_tray.h"

#include "common/constants.h"

#include <QFont>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>

namespace lintor {
namespace {

// Sizes panels draw tray icons at (16 and 22 on most Linux panels, 24 and 32 on HiDPI ones).
const QList<int> TRAY_SIZES = {16, 22, 24, 32, 48, 64};
constexpr int SHOWN_UNREAD_LIMIT = 99;
#ifdef Q_OS_WIN
// The Windows habit: a double click brings a program forward, a single one only selects.
constexpr QSystemTrayIcon::ActivationReason ACTIVATION = QSystemTrayIcon::DoubleClick;
#else
// StatusNotifier hosts only ever send Activate (a trigger), and XEmbed and macOS report a click
// as one: a double click starts with a trigger, so it counts once.
constexpr QSystemTrayIcon::ActivationReason ACTIVATION = QSystemTrayIcon::Trigger;
#endif

QPixmap transparent_pixmap(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

QIcon tray_icon_with_badge(const QIcon &icon, int count) {
    if (count <= 0)
        return icon;
    const QString text = QString::number(std::min(count, SHOWN_UNREAD_LIMIT));
    QIcon badged;
    for (int size : TRAY_SIZES) {
        // Drawn on a transparent canvas: an XEmbed tray shows whatever the pixmap leaves
        // uncovered, so nothing may be filled behind the logo.
        QPixmap pixmap = transparent_pixmap(size);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        icon.paint(&painter, QRect(0, 0, size, size));
        const qreal diameter = size * (text.size() > 1 ? 0.62 : 0.56);
        const qreal width = text.size() > 1 ? diameter * 1.25 : diameter;
        const QRectF badge(size - width, 0, width, diameter);
        painter.setPen(QPen(QColor(0xFF, 0xFF, 0xFF), std::max(1.0, size / 24.0)));
        painter.setBrush(QColor(0xE5, 0x48, 0x4D));
        painter.drawRoundedRect(badge, diameter / 2, diameter / 2);
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(std::max(7, int(diameter * 0.72)));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, text);
        painter.end();
        badged.addPixmap(pixmap);
    }
    return badged;
}

QString tray_tooltip(int unread) {
    if (unread <= 0)
        return DISPLAY_NAME;
    return DISPLAY_NAME + QStringLiteral(" · ") + QString::number(unread) + QStringLiteral(" 条未读消息");
}

DesktopTray::DesktopTray(QIcon icon, QMenu *menu, QObject *parent)
    : QObject(parent), m_icon(std::move(icon)), m_tray(new QSystemTrayIcon(m_icon, this)) {
    m_tray->setToolTip(tray_tooltip(0));
    m_tray->setContextMenu(menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == ACTIVATION)
            emit activated();
    });
#ifdef Q_OS_MACOS
    // The menu bar is not always ready when the program starts.
    m_tray->show();
    for (int delay : {500, 2000})
        QTimer::singleShot(delay, m_tray, &QSystemTrayIcon::show);
#else
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_tray->show();
#endif
}

DesktopTray::~DesktopTray() {
    m_tray->hide();
}

bool DesktopTray::available() const {
    return m_tray->isVisible();
}

void DesktopTray::set_unread(int count) {
    count = std::max(count, 0);
    if (count == m_unread)
        return;
    m_unread = count;
#ifndef Q_OS_MACOS
    // The menu bar tints its template image: a coloured badge would come out grey there.
    m_tray->setIcon(tray_icon_with_badge(m_icon, count));
#endif
    m_tray->setToolTip(tray_tooltip(count));
}

void DesktopTray::show_message(const QString &title, const QString &text, int duration_ms) {
    if (available())
        m_tray->showMessage(title, text, QSystemTrayIcon::Information, duration_ms);
}

void DesktopTray::hide() {
    m_tray->hide();
}

} // namespace lintor
