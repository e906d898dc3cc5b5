#include "windows/chat_style_sheet.h"

namespace lintor {

// Rules with an object name outweigh the plain type rules near the end, although those come later.
// That is how chatInput stays without a border while focused, even though QTextEdit:focus asks for
// a 2px one.
QString chat_style_sheet() {
    // A button held down by the mouse is also hovered, and both states weigh the same, so each
    // :pressed rule has to follow its :hover rule. The raw string ends at the first closing
    // parenthesis followed by a double quote, so the rules may not contain that pair.
    return QStringLiteral(R"(
QWidget { color: #3B2927; font-size: 14px; }
QMainWindow { background: #FFF8F5; }
QWidget#chatRoot { background: #FFF7F4; }
QWidget#chatHeader { background: #FFFDFC; border-bottom: 1px solid #EED8D4; }
QLabel#chatTitle { background: transparent; color: #3B2927; font-size: 21px; font-weight: 700; }
QLabel#chatSubtitle { background: transparent; color: #866B67; font-size: 12px; }
QLabel#chatStatus { background: #FFF0ED; color: #A93631; border: 1px solid #F3C4BF; border-radius: 12px;
    font-size: 12px; padding: 5px 11px; }
QLabel#chatEmptyHint { background: transparent; color: #9A7D78; padding: 18px 0px 4px 0px; }
QListWidget#chatMessages { background: #F8F5F3; border: none; padding: 12px 0px 16px 0px; outline: none; }
QListWidget#chatMessages::item, QListWidget#chatMessages::item:hover,
QListWidget#chatMessages::item:selected { background: transparent; border: none; }
QWidget#messageRow { background: transparent; }
QFrame#ownMessageBubble { background: #F45B52; border: 1px solid #E84E46; border-radius: 10px; }
QFrame#partnerMessageBubble { background: #FFFDFC; border: 1px solid #E8DFDC; border-radius: 10px; }
QLabel#messageText { background: transparent; color: #3B2927; border: none; font-size: 15px; }
QFrame#ownMessageBubble QLabel#messageText { color: #FFFFFF; }
QLabel#messageTime { background: transparent; color: #A39490; border: none; font-size: 11px; }
QLabel#messageImage { background: transparent; border: none; }
QLabel#conversationEvent { background: #F6E9E5; color: #9A736D; border: none; border-radius: 11px;
    font-size: 12px; padding: 5px 12px; }
QLabel#messageStatus { background: transparent; color: #967873; font-size: 11px; }
QLabel#failedMessageStatus { background: transparent; color: #D9433D; font-size: 11px; font-weight: 700; }
QWidget#chatComposer { background: #FFFFFF; border-top: 1px solid #E1DDDB; }
QWidget#chatTools { background: transparent; border: none; }
QToolButton#chatToolButton { background: transparent; border: none; border-radius: 5px; }
QToolButton#chatToolButton:hover { background: #F1EFEE; }
QToolButton#chatToolButton:pressed { background: #E8E4E2; }
QTextEdit#chatInput, QTextEdit#chatInput:focus { background: transparent; color: #2F2928; border: none;
    border-radius: 0px; font-size: 15px; padding: 4px 2px; }
QPushButton#chatSendButton { background: #FF765F; color: #FFFFFF; border: 1px solid #FF765F; border-radius: 5px;
    font-size: 13px; font-weight: 600; }
QPushButton#chatSendButton:hover { background: #F06450; border-color: #F06450; }
QPushButton#chatSendButton:pressed { background: #DB5745; border-color: #DB5745; }
QPushButton#chatSendButton:disabled { background: #F1EFEE; color: #AAA3A1; border-color: #E5E1DF; }
QLineEdit, QTextEdit, QPlainTextEdit, QListView { background: #FFFDFC; border: 1px solid #E5CAC5; border-radius: 7px;
    padding: 8px 12px; selection-background-color: #F47B74; }
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border: 2px solid #F05047; }
QStackedWidget, QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }
QPushButton { background: #F05047; color: #FFFDFC; border: none; border-radius: 7px; padding: 9px 16px; }
QPushButton:hover { background: #D9433D; }
)");
}

QString chat_page_style_sheet() {
    return QStringLiteral(R"(
QToolButton#eventGroupToggle { background: transparent; border: none; color: #967873; font-size: 12px; padding: 4px; }
QToolButton#eventGroupToggle:hover { color: #C44740; background: #FFF0EA; border-radius: 6px; }
QFrame#mediaMessageBubble { background: transparent; border: none; }
QToolButton#messageReference { border: none; border-left: 2px solid #D99A90; background: #FFF2EE; color: #644B46;
    text-align: left; padding: 6px; font-size: 11px; }
QToolButton#chatAvatar, QToolButton#chatProfileButton { border: none; background: transparent; }
QWidget#chatReferenceBar { background: #F8EFEC; border-radius: 4px; }
QProgressBar#chatTransferProgress { border: none; background: #F0E5E1; border-radius: 4px; }
QProgressBar#chatTransferProgress::chunk { background: #F05047; border-radius: 4px; }
QFrame#ownMessageBubble QLabel#messageStatus { color: #FFE4E1; }
QFrame#ownMessageBubble QLabel#failedMessageStatus { color: #FFFFFF; background: #C7362F; border-radius: 4px;
    padding: 1px 6px; }
QToolButton#imagePlaceholder, QToolButton#reactionPlaceholder { background: #F3ECEA; color: #8C7A77; border: none;
    border-radius: 8px; padding: 10px 18px; font-size: 13px; }
QToolButton#imagePlaceholder:hover, QToolButton#reactionPlaceholder:hover { background: #FFF0EA; color: #C44740; }
)");
}

} // namespace lintor
