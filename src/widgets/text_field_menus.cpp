#include "widgets/text_field_menus.h"

#include "widgets/kezu_context_menu.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace lintor {

namespace {

// Qt's standard menu for the field `widget` is (or whose viewport it is), or null.
QMenu *standard_menu(QWidget *widget, const QPoint &position) {
    if (auto *line = qobject_cast<QLineEdit *>(widget))
        return line->contextMenuPolicy() == Qt::DefaultContextMenu ? line->createStandardContextMenu()
                                                                   : nullptr;
    QWidget *parent = widget->parentWidget();
    if (!parent || parent->contextMenuPolicy() != Qt::DefaultContextMenu)
        return nullptr;
    if (auto *text = qobject_cast<QTextEdit *>(parent); text && text->viewport() == widget)
        return text->createStandardContextMenu(position);
    if (auto *plain = qobject_cast<QPlainTextEdit *>(parent); plain && plain->viewport() == widget)
        return plain->createStandardContextMenu(position);
    return nullptr;
}

} // namespace

TextFieldMenus::TextFieldMenus(QObject *parent) : QObject(parent) {}

bool TextFieldMenus::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::ContextMenu || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    auto *request = static_cast<QContextMenuEvent *>(event);
    QMenu *standard = standard_menu(widget, request->pos());
    if (!standard)
        return false;
    auto *menu = new KezuContextMenu(widget);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The standard menu is never shown; it lives with ours because its actions are its children.
    standard->setParent(menu, standard->windowFlags());
    menu->addActions(standard->actions());
    menu->popup(request->globalPos());
    request->accept();
    return true;
}

} // namespace lintor
