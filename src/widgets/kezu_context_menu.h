#pragma once

#include "widgets/kezu_icon.h"

#include <QMenu>

namespace lintor {

// Style of every context menu inside the client's own windows (object name "kezuContextMenu").
extern const QString KEZU_CONTEXT_MENU_QSS;

// The branded context menu: warm palette, rounded corners, soft drop shadow, action tooltips
// shown; without a compositing manager an opaque rectangle instead. Submenus made with
// add_kezu_menu() share the look, and open on the side of their parent menu that has room for
// them: a submenu never covers the menu it came from. The tray menu stays a plain menu.
class KezuContextMenu : public QMenu {
    Q_OBJECT

public:
    explicit KezuContextMenu(QWidget *parent = nullptr);
    explicit KezuContextMenu(const QString &title, QWidget *parent = nullptr);

    // Creates a child KezuContextMenu titled `title` with `icon` in tone ink, adds it as a
    // submenu and returns it (owned by this menu).
    KezuContextMenu *add_kezu_menu(FluentIcon icon, const QString &title);
    KezuContextMenu *add_kezu_menu(const QString &icon, const QString &title);

protected:
    void showEvent(QShowEvent *event) override;

private:
    KezuContextMenu *add_kezu_menu(const QIcon &icon, const QString &title);
    // The menu's drawn rectangle in global coordinates: its window less the shadow's margin.
    QRect drawn_geometry() const;
    void keep_beside_parent();

    bool m_translucent = true;
};

} // namespace lintor
