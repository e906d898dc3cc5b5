#pragma once

#include <QString>

// What the program says on the pet, in the tray and in the chat window's status line, with how
// long each notice stays. Shared by the controller's collaborators.
namespace lintor {

struct Notice {
    QString text;
    int duration_ms;
};

// Updates.
inline const Notice UPDATE_BLOCKS_SENDING{QStringLiteral("需要完成更新后才能继续发送"), 3500};

// Signing in and out.
inline const Notice ACTIVATION_INVALID{QStringLiteral("官网授权信息无效"), 3000};
inline const Notice SIGNING_IN{QStringLiteral("正在登录桌宠…"), 8000};
inline const Notice SIGNED_IN{QStringLiteral("登录成功"), 2500};
inline const Notice SESSION_LAPSED{QStringLiteral("登录已失效，需要互动时请重新登录"), 4000};
inline const Notice ACTIVATION_FAILED{QStringLiteral("官网授权失败，请重新登录"), 4000};
inline const Notice SESSION_TAKEN_OVER{QStringLiteral("账号已在其他设备登录或授权已失效，请重新登录"), 10000};
inline const Notice SIGNED_IN_UNBOUND{QStringLiteral("账号已登录，邀请 TA 后就能一起互动啦"), 4000};
inline const Notice SIGNED_OUT{QStringLiteral("已退出账号，桌宠会继续陪着你"), 3000};
inline const Notice REPLACED_BY_FRAME{QStringLiteral("账号已在其他设备登录，请重新登录"), 10000};
inline const Notice EXPIRED_BY_FRAME{QStringLiteral("登录已失效，请重新登录"), 10000};

// Messages.
inline const QString PAIRING_HINT_FOR_MESSAGE = QStringLiteral("邀请 TA 后，就能把这句话送过去啦");
inline const Notice SAVED_UNTIL_ONLINE{QStringLiteral("已保存，等对方上线后送达"), 3000};
// Shown once when the message traffic's writes have waited for a while.
inline const Notice STORE_STALLED{QStringLiteral("本机聊天记录暂时无法保存，恢复后会自动补存"), 6000};
inline const Notice INTERACTION_PREVIEW{QStringLiteral("互动预览 · 邀请 TA 后就能一起玩啦"), 3500};
inline const QString RECEIVED_FILE_TEXT = QStringLiteral("TA 给你发了一个文件");
inline const QString RECEIVED_LINK_TEXT = QStringLiteral("TA 给你分享了一个链接");
inline const QString SEND_REFUSED_TEXT = QStringLiteral("服务器拒收了这条消息，可以点击重发");
inline const QString LINK_INVALID_TEXT = QStringLiteral("链接格式不正确");
inline const QString LINK_NEEDS_PARTNER_TEXT = QStringLiteral("登录并邀请 TA 后才能发送链接");
inline const QString LINK_SENT_TEXT = QStringLiteral("链接已经递给 TA 啦");
inline const QString CONNECTED_TEXT = QStringLiteral("已连接");
inline const QString RECONNECTING_TEXT = QStringLiteral("正在重连…");
inline const QString CONNECTION_FAILED_PREFIX = QStringLiteral("陪伴连接失败：");

// Tray, windows and the account website.
inline const QString TRAY_SIGN_IN_TEXT = QStringLiteral("登录Kezu");
inline const QString TRAY_OPEN_TEXT = QStringLiteral("打开Kezu");
inline const QString TRAY_INVITE_TEXT = QStringLiteral("邀请 TA 来Kezu");
inline const QString TRAY_REGISTER_TEXT = QStringLiteral("注册Kezu账号");
inline const QString TRAY_QUIT_TEXT = QStringLiteral("退出程序");
inline const QString TRAY_CHECK_UPDATE_TEXT = QStringLiteral("检查更新");
inline const QString TRAY_NOTEBOOK_TEXT = QStringLiteral("小纸条");
#ifdef Q_OS_WIN
inline const QString TRAY_SCREENSHOT_TEXT = QStringLiteral("截图（Alt+S）");
#else
inline const QString TRAY_SCREENSHOT_TEXT = QStringLiteral("截图");
#endif
#ifdef Q_OS_WIN
inline const QString TRAY_SHOW_PET_TEXT = QStringLiteral("显示桌宠（Alt+H）");
#else
inline const QString TRAY_SHOW_PET_TEXT = QStringLiteral("显示桌宠");
#endif
// Named after the click the tray icon really takes (desktop_tray.cpp).
#ifdef Q_OS_WIN
inline const Notice STILL_RUNNING{QStringLiteral("程序仍在后台运行，可双击托盘图标显示桌宠。"), 1800};
#else
inline const Notice STILL_RUNNING{QStringLiteral("程序仍在后台运行，可单击托盘图标显示桌宠。"), 1800};
#endif
// The notice after the pet was hidden names only the ways back that work at that moment: the tray
// when an icon stands in one, the hotkey when it is registered, else starting the program again
// (a second start brings the running pet forward).
inline Notice pet_hidden_notice(bool tray_available, bool hotkey_available) {
#ifdef Q_OS_MACOS
    Q_UNUSED(tray_available)
    Q_UNUSED(hotkey_available)
    return {QStringLiteral("桌宠已隐藏，点击 Dock 中的Kezu图标即可恢复，也可以使用顶部菜单栏。"), 2500};
#else
    if (tray_available && hotkey_available)
        return {QStringLiteral("桌宠已隐藏，可按 Alt+H 或从系统托盘恢复。"), 2500};
    if (tray_available)
        return {QStringLiteral("桌宠已隐藏，可从系统托盘恢复。"), 2500};
    if (hotkey_available)
        return {QStringLiteral("桌宠已隐藏，可按 Alt+H 恢复。"), 2500};
    return {QStringLiteral("桌宠已隐藏，再次启动Kezu桌宠即可恢复。"), 4000};
#endif
}
// No tray, no hotkey and no notice service: hiding would leave no way back that the user is told of.
inline const Notice PET_CANNOT_HIDE{QStringLiteral("没有找到系统托盘，桌宠先留在桌面上啦"), 4000};
inline const Notice CONNECTING_PARTNER{QStringLiteral("正在连接 TA，稍等一下啦"), 2500};
inline const Notice WEBSITE_MISSING{QStringLiteral("官网地址未配置"), 3000};
inline const Notice WEBSITE_SIGN_IN{QStringLiteral("请在官网登录或注册"), 4000};
inline const Notice WEBSITE_INVITE{QStringLiteral("请在官网邀请 TA 并完成绑定"), 4000};

// Starting at login: the reason comes from the platform's entry.
inline constexpr int AUTOSTART_FAILED_MS = 4000;

// Status and avatar.
inline const Notice STATUS_UPDATING{QStringLiteral("正在更新状态…"), 2000};
inline const Notice STATUS_UPDATE_FAILED{QStringLiteral("状态更新失败："), 4000}; // followed by the reason
inline constexpr int AVATAR_UPDATE_FAILED_MS = 4000;                              // the reason alone
inline const QString AVATAR_PRESET_ONLY_TEXT = QStringLiteral("请选择系统内置头像");

// Reactions.
inline const Notice REACTION_NOT_READY{QStringLiteral("表情还没加载好，再选一次试试"), 2500};
inline const Notice FAVORITE_NOT_SAVED{QStringLiteral("没能保存收藏，请再试一次"), 2500};
inline const Notice CHAT_REACTION_UNAVAILABLE{QStringLiteral("表情记录不可用"), 2500};
inline const Notice CHAT_REACTION_DOWNLOAD_FAILED{QStringLiteral("表情下载失败，素材可能已移除，请稍后重试"),
                                                  3500};

} // namespace lintor
