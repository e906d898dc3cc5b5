#include "widgets/kezu_context_menu.h"

#include "widgets/popup_translucency.h"

#include <QScreen>

#include <algorithm>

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

namespace {

// The sheet's margin round a translucent menu, the room its shadow falls into.
constexpr QMargins SHADOW_MARGIN(16, 8, 16, 24);
// Between a submenu moved aside and the menu it came from.
constexpr int SUBMENU_GAP = 2;

// Square corners and no room for a shadow: nothing of the window is left for translucency.
const QString OPAQUE_FORM_QSS = QStringLiteral(R"(
QMenu#kezuContextMenu {
    border-radius: 0px;
    margin: 0px;
}
)");

} // namespace

KezuContextMenu::KezuContextMenu(QWidget *parent) : KezuContextMenu(QString(), parent) {}

KezuContextMenu::KezuContextMenu(const QString &title, QWidget *parent) : QMenu(title, parent) {
    setObjectName(QStringLiteral("kezuContextMenu"));
    setToolTipsVisible(true);
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowFlag(Qt::NoDropShadowWindowHint);
    // Rounded corners and the shadow need a translucent popup, the sheet's margin leaving the
    // shadow room to fall into; without a compositor the menu is a plain opaque rectangle.
    new PopupTranslucency(*this, [this](bool translucent) {
        m_translucent = translucent;
        if (translucent) {
            setStyleSheet(KEZU_CONTEXT_MENU_QSS);
            auto *shadow = new QGraphicsDropShadowEffect(this);
            shadow->setBlurRadius(28);
            shadow->setOffset(0, 8);
            shadow->setColor(QColor(78, 45, 39, 55));
            setGraphicsEffect(shadow);
        } else {
            setStyleSheet(KEZU_CONTEXT_MENU_QSS + OPAQUE_FORM_QSS);
            setGraphicsEffect(nullptr);
        }
    });
}

QRect KezuContextMenu::drawn_geometry() const {
    return m_translucent ? geometry().marginsRemoved(SHADOW_MARGIN) : geometry();
}

void KezuContextMenu::showEvent(QShowEvent *event) {
    QMenu::showEvent(event);
    keep_beside_parent();
}

// Qt pushes a submenu that has no room on the right back inside the screen, over its parent
// (a third-level menu near the right edge hid the second). Before the window maps, it is moved
// to whichever side of the parent has room, or the roomier one.
void KezuContextMenu::keep_beside_parent() {
    auto *parent_menu = qobject_cast<KezuContextMenu *>(parentWidget());
    if (!parent_menu || !parent_menu->isVisible())
        return;
    const QRect parent = parent_menu->drawn_geometry();
    const QRect drawn = drawn_geometry();
    if (drawn.left() > parent.right() || drawn.right() < parent.left())
        return;
    const QScreen *screen = parent_menu->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const int room_right = area.right() - parent.right() - SUBMENU_GAP;
    const int room_left = parent.left() - area.left() - SUBMENU_GAP;
    const bool right = room_right >= drawn.width() || room_right >= room_left;
    int left = right ? parent.right() + 1 + SUBMENU_GAP : parent.left() - SUBMENU_GAP - drawn.width();
    left = std::clamp(left, area.left(), std::max(area.left(), area.right() - drawn.width() + 1));
    move(x() + left - drawn.left(), y());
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
