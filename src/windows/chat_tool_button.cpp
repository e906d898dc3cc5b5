/*
 * Configures a KezuToolButton with the look shared across the chat page and hands it back as a
 * plain QToolButton; a non-null parent owns it, and the caller connects its signals.
 */
#include "windows/chat_tool_button.h"

#include "widgets/kezu_tool_button.h"

namespace lintor {

QToolButton *make_chat_tool_button(const QIcon &icon, const QString &tooltip, QWidget *parent) {
    auto *button = new KezuToolButton(parent);
    button->setObjectName(QStringLiteral("chatToolButton"));
    button->setIcon(icon);
    button->setIconSize(QSize(ICON_SIZE, ICON_SIZE));
    button->setFixedSize(34, 34);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace lintor
