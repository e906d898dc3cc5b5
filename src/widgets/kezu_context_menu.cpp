/*
 * Builds a popup menu styled by one sheet that matches its object name, with a shadow painted by a
 * graphics effect into the sheet's outer margin. The public submenu methods turn an enumerator or
 * asset name into an icon and pass it to the private overload, which creates a child of this same
 * class, so nested menus repeat the look.
 */
#include "widgets/kezu_context_menu.h"

#include <QGraphicsDropShadowEffect>

namespace lintor {

const QString KEZU_CONTEXT_MENU_QSS = QStringLiteral(R"(
QMenu#kezuContextMenu {
    background: #FFFCFA;
    color: #493532;
    border: 1px solid #E9D8D3;
    border-radius: 10px;
    padding: 7px;
    font-size: 13px;
    margin: 8px 16px 24px 16px;
}
QMenu#kezuContextMenu::item {
    min-width: 168px;
    min-height: 24px;
    padding: 6px 30px 6px 12px;
    margin: 1px 0px;
    border-radius: 7px;
}
QMenu#kezuContextMenu::item:selected {
    background: #FFF0EC;
    color: #C73F38;
}
QMenu#kezuContextMenu::item:pressed {
    background: #FFE1DB;
}
QMenu#kezuContextMenu::item:disabled {
    color: #BDA9A5;
    background: transparent;
}
QMenu#kezuContextMenu::item:checked {
    background: #FFF3EF;
    color: #B73530;
    font-weight: 600;
}
QMenu#kezuContextMenu::icon {
    padding-left: 4px;
}
QMenu#kezuContextMenu::indicator {
    width: 14px;
    height: 14px;
    left: 10px;
}
QMenu#kezuContextMenu::separator {
    height: 1px;
    margin: 6px 8px;
    background: #F0E2DE;
}
QMenu#kezuContextMenu::right-arrow {
    width: 8px;
    height: 8px;
    margin-right: 9px;
}
)");

KezuContextMenu::KezuContextMenu(QWidget *parent) : KezuContextMenu(QString(), parent) {}

KezuContextMenu::KezuContextMenu(const QString &title, QWidget *parent) : QMenu(title, parent) {
    setObjectName(QStringLiteral("kezuContextMenu"));
    setStyleSheet(KEZU_CONTEXT_MENU_QSS);
    setToolTipsVisible(true);
    // Rounded corners and the shadow need a translucent popup; the sheet's margin leaves the
    // shadow room to fall into.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlag(Qt::FramelessWindowHint);
    // Keeps the window system from adding a shadow of its own to the one drawn below.
    setWindowFlag(Qt::NoDropShadowWindowHint);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(28);
    // The shadow falls straight down, and the sheet's margin fits that with 24 pixels below
    // against 8 above.
    shadow->setOffset(0, 8);
    shadow->setColor(QColor(78, 45, 39, 55));
    setGraphicsEffect(shadow);
}

KezuContextMenu *KezuContextMenu::add_kezu_menu(const QIcon &icon, const QString &title) {
    // The parent argument is what gives this menu ownership, because addMenu() does not take it.
    auto *submenu = new KezuContextMenu(title, this);
    submenu->setIcon(icon);
    addMenu(submenu);
    return submenu;
}

// kezu_icon() throws ValueError for an enumerator without an asset, and it runs before any submenu
// is created.
KezuContextMenu *KezuContextMenu::add_kezu_menu(FluentIcon icon, const QString &title) {
    return add_kezu_menu(kezu_icon(icon, IconTone::ink), title);
}

KezuContextMenu *KezuContextMenu::add_kezu_menu(const QString &icon, const QString &title) {
    return add_kezu_menu(kezu_icon(icon, IconTone::ink), title);
}

} // namespace lintor
