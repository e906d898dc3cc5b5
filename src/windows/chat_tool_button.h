#pragma once

#include <QIcon>
#include <QString>

class QToolButton;
class QWidget;

namespace lintor {

// Every tool button of the chat page looks alike: "chatToolButton", a 20 px vector icon in a
// 34 x 34 button, the tooltip doubling as accessible name, a pointing hand.
QToolButton *make_chat_tool_button(const QIcon &icon, const QString &tooltip, QWidget *parent);

} // namespace lintor
