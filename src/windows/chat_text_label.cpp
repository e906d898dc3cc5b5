#include "windows/chat_text_label.h"

#include "widgets/kezu_context_menu.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMouseEvent>

namespace lintor {

ChatTextLabel::ChatTextLabel(const QString &text, QWidget *parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
}

QString ChatTextLabel::copy_text() const {
    return hasSelectedText() ? selectedText() : text();
}

std::unique_ptr<QMenu> ChatTextLabel::context_menu() {
    auto menu = std::make_unique<KezuContextMenu>(this);
    const QString copied = copy_text();
    menu->addAction(kezu_icon(FluentIcon::COPY), QStringLiteral("复制"),
                    [copied] { QGuiApplication::clipboard()->setText(copied); });
    return menu;
}

void ChatTextLabel::contextMenuEvent(QContextMenuEvent *event) {
    context_menu()->exec(event->globalPos());
    event->accept();
}

void ChatTextLabel::mouseDoubleClickEvent(QMouseEvent *event) {
    QLabel::mouseDoubleClickEvent(event);
    event->ignore();
}

} // namespace lintor
