#pragma once

#include "common/skin.h"

#include <QString>

// What the pet says to the user, and for how long: notices in its bubble, pairing hints, tooltips
// and the labels of its panels and menus. The partner is named by the character of their skin.
namespace lintor::pet_texts {

// A notice in the pet's bubble and how long it stays before the message shows again.
struct Notice {
    QString text;
    int duration_ms = 3000;
};

inline constexpr int DEFAULT_NOTICE_MS = 3000;

// "布布" for the brown character, "一二" for the white one.
inline QString character_name(Skin skin) {
    return skin == Skin::white ? QStringLiteral("一二") : QStringLiteral("布布");
}

// --- presence ---
inline Notice partner_back(Skin partner) {
    return {character_name(partner) + QStringLiteral("回来啦"), 2000};
}
inline Notice partner_away(Skin partner) {
    return {character_name(partner) + QStringLiteral("暂时离开啦"), 4000};
}
inline const QString CONNECTION_LOST_TEXT = QStringLiteral("连接中断");
inline const Notice CONNECTION_LOST{CONNECTION_LOST_TEXT, 4000};
inline const QString ONLINE_TOOLTIP = QStringLiteral("对方在线");
inline const QString OFFLINE_TOOLTIP = QStringLiteral("TA 不在窝里，留言会在上线后送达");
inline const QString UNREAD_TOOLTIP = QStringLiteral("打开Kezu");

// --- statuses ---
// A custom status whose label the pet was not told.
inline const QString CUSTOM_STATUS_LABEL = QStringLiteral("自定义状态");
inline Notice partner_status(Skin partner, const QString &label) {
    return {character_name(partner) + QStringLiteral(" · ") + label, 2500};
}
inline Notice partner_status_cleared(Skin partner) {
    return {character_name(partner) + QStringLiteral("清除了状态"), 2000};
}
inline Notice own_status(const QString &label) {
    return {QStringLiteral("我的状态 · ") + label, 2500};
}
inline const Notice OWN_STATUS_CLEARED{QStringLiteral("已清除我的状态"), 2500};

// --- pictures, files and links handed to the pet ---
// Shown while a drag is held over the pet, as long as the catch may last.
inline constexpr int CATCH_NOTICE_MS = 60000;
inline const Notice CATCH{QStringLiteral("松手发给 TA"), CATCH_NOTICE_MS};
// Shown from a drop until the controller reports the outcome; it has no timer of its own.
inline const QString DROP_TEXT = QStringLiteral("正在递给 TA…");
// How long the controller's outcome of a send stays.
inline constexpr int SEND_SUCCEEDED_MS = 2500;
inline constexpr int SEND_FAILED_MS = 4000;
inline const QString PICTURE_TOOLTIP = QStringLiteral("点击查看图片");

// --- pairing hints (tooltips, at most one per two seconds) ---
inline constexpr int HINT_DURATION_MS = 3500;
inline const QString HINT_DEFAULT = QStringLiteral("邀请 TA 后，就能把这份可爱递过去啦");
inline const QString HINT_MESSAGE = QStringLiteral("邀请 TA 后，就能把这句话送过去啦");
inline const QString HINT_PASTED_PICTURE = QStringLiteral("图片还在剪贴板里，邀请 TA 后就能发送啦");
inline const QString HINT_DRAGGED_PICTURE = QStringLiteral("邀请 TA 后，就能把图片递过去啦");

// --- composer and guest tools ---
inline const QString COMPOSER_PLACEHOLDER = QStringLiteral("给 TA 留句话");
inline const QString PENDING_PICTURE_PLACEHOLDER = QStringLiteral("按 Enter 发送图片，也可以再写句话");
inline const QString PENDING_PICTURE_TOOLTIP = QStringLiteral("要发送的图片");
inline const QString PENDING_PICTURE_CANCEL = QStringLiteral("不发这张图片");
inline const QString SEND_TOOLTIP = QStringLiteral("发送");
inline const QString INVITE_TOOLTIP = QStringLiteral("邀请 TA，一起住进Kezu");
inline const QString INVITE_NAME = QStringLiteral("邀请 TA");
inline const QString REACTION_ACTION = QStringLiteral("找个表情");
inline const QString REACTION_ACTION_UNREAD = QStringLiteral("找个表情 · 有新表情");
inline const QString INTERACTION_ACTION = QStringLiteral("互动");
inline const QString GUEST_REACTIONS = QStringLiteral("找表情");
inline const QString GUEST_REACTIONS_TOOLTIP = QStringLiteral("找喜欢的表情，本地预览");
inline const QString GUEST_INTERACTION = QStringLiteral("做动作");
inline const QString GUEST_INTERACTION_TOOLTIP = QStringLiteral("预览情侣互动动作");

// --- interaction palette ---
inline const QString PALETTE_TITLE = QStringLiteral("做个动作");
inline const QString PALETTE_PAIRED = QStringLiteral("双人互动");
inline const QString PALETTE_SOLO = QStringLiteral("本地预览");
inline const QString TILE_PAIRED_TOOLTIP = QStringLiteral("与 TA 一起播放");
inline const QString TILE_SOLO_TOOLTIP = QStringLiteral("仅在本地预览");

// --- context menu ---
inline const QString MENU_LOGIN = QStringLiteral("登录Kezu");
inline const QString MENU_INVITE = QStringLiteral("邀请 TA 来Kezu");
inline const QString MENU_OPEN = QStringLiteral("打开Kezu");
inline const QString MENU_REGISTER = QStringLiteral("注册Kezu账号");
inline const QString MENU_STATUS = QStringLiteral("设置状态");
inline const QString MENU_CLEAR_STATUS = QStringLiteral("清除状态");
inline const QString MENU_STATE_ANIMATIONS = QStringLiteral("自定义状态表情…");
#ifdef Q_OS_WIN
inline const QString MENU_SCREENSHOT = QStringLiteral("截图（Alt+S）");
#else
inline const QString MENU_SCREENSHOT = QStringLiteral("截图");
#endif
inline const QString MENU_NOTEBOOK = QStringLiteral("小纸条");
#ifdef Q_OS_WIN
inline const QString MENU_HIDE = QStringLiteral("隐藏桌宠（Alt+H）");
#else
inline const QString MENU_HIDE = QStringLiteral("隐藏桌宠");
#endif
inline const QString MENU_SETTINGS = QStringLiteral("桌宠设置");
inline const QString MENU_SIZE = QStringLiteral("桌宠大小");
inline const QString MENU_LOCK = QStringLiteral("锁定位置");
inline const QString MENU_RESET = QStringLiteral("恢复默认位置和大小");
inline const QString MENU_REACTIONS = QStringLiteral("发个表情");
inline const QString MENU_INTERACTIONS = QStringLiteral("互动");
inline const QString MENU_AUTO_REACTIONS = QStringLiteral("收到消息时自动回表情");
inline const QString MENU_AUTOSTART = QStringLiteral("开机自启动");
inline const QString MENU_FEEDBACK = QStringLiteral("给Kezu捎个话");
inline const QString MENU_CHECK_UPDATE = QStringLiteral("检查更新");
inline const QString MENU_ACCOUNT = QStringLiteral("账号");
inline const QString MENU_ACCOUNT_CENTRE = QStringLiteral("账号中心");
inline const QString MENU_LOGOUT = QStringLiteral("退出账号");

} // namespace lintor::pet_texts
