#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;

namespace lintor {

// The icon in the notification area. Qt speaks StatusNotifierItem over D-Bus where a watcher
// runs and XEmbed otherwise; both report a plain click (and the host's "Activate") as a trigger,
// which is the activation here (on Windows a double click is).
//
// Signals: `activated()` when the user clicks the icon (or the host activates the item).
class DesktopTray : public QObject {
    Q_OBJECT
public:
    DesktopTray(QIcon icon, QMenu *menu, QObject *parent = nullptr);
    ~DesktopTray() override;

    // True once the icon stands in a tray: a host was there at start (always on macOS).
    bool available() const;
    // The unread count as a badge on the icon and in the tooltip; 0 takes both away.
    void set_unread(int count);
    int unread() const { return m_unread; }
    void show_message(const QString &title, const QString &text, int duration_ms);
    void hide();

    QSystemTrayIcon *icon() const { return m_tray; }

signals:
    void activated();

private:
    QIcon m_icon;
    QSystemTrayIcon *m_tray;
    int m_unread = 0;
};

// `icon` with a red badge carrying `count` (capped at 99) in its top right corner, drawn at each
// size a tray asks for so that no panel scales a large picture down; `icon` itself for 0.
QIcon tray_icon_with_badge(const QIcon &icon, int count);

// The tray's tooltip: the program's name, and the unread count when there is one.
QString tray_tooltip(int unread);

} // namespace lintor
