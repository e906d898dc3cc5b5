#pragma once

#include <QString>

// What the screenshot tool says to the user.
namespace lintor::screenshot_texts {

inline const QString HINT = QStringLiteral("拖动选择截图区域 · Esc 取消");

inline const QString PAIR_MARK = QStringLiteral("Kezu截图 · 布布和一二");
inline const QString RECT = QStringLiteral("矩形");
inline const QString ELLIPSE = QStringLiteral("椭圆");
inline const QString ARROW = QStringLiteral("箭头");
inline const QString PEN = QStringLiteral("画笔");
inline const QString MOSAIC = QStringLiteral("马赛克");
inline const QString STICKERS = QStringLiteral("布布一二贴纸");
// The brackets must be full-width: an ASCII one would not be found, and the shortcut would end up
// in the accessible name.
inline const QString UNDO = QStringLiteral("撤销（Ctrl+Z）");
inline const QString RESET = QStringLiteral("重新框选");
inline const QString SAVE = QStringLiteral("保存到本地（Ctrl+S）");
inline const QString SEND = QStringLiteral("发送给 TA");
// Takes the place of SEND on the send button after set_send_allowed(false).
inline const QString SEND_LOCKED = QStringLiteral("配对后可发送给 TA");
inline const QString CANCEL = QStringLiteral("取消（Esc）");
inline const QString COMPLETE = QStringLiteral("完成并复制（Enter）");

inline const QString SEND_UNAVAILABLE = QStringLiteral("邀请 TA 后就能发送啦，现在可以复制或保存截图");

inline const QString COPIED = QStringLiteral("收好啦，截图已复制");
inline const QString COPIED_EDIT = QStringLiteral("收好啦，图片已复制");
inline const QString SAVED = QStringLiteral("截图已保存");
inline const QString SAVED_EDIT = QStringLiteral("图片已保存");
inline const QString SAVE_TITLE = QStringLiteral("保存截图");
inline const QString SAVE_TITLE_EDIT = QStringLiteral("保存图片");
inline const QString SAVE_NAME = QStringLiteral("Kezu截图.png");
inline const QString SAVE_NAME_EDIT = QStringLiteral("Kezu图片.png");
inline const QString SAVE_FILTER = QStringLiteral("PNG 图片 (*.png)");
// A failed save says why, beside the save button; the tool stays open for another try.
inline const QString SAVE_FAILED = QStringLiteral("保存失败：");
inline const QString SAVE_FAILED_NO_FOLDER = QStringLiteral("文件夹不存在");
inline const QString SAVE_FAILED_IS_FOLDER = QStringLiteral("已有同名的文件夹");
inline const QString SAVE_FAILED_NO_PERMISSION = QStringLiteral("没有权限写入这个文件夹");
inline const QString SAVE_FAILED_DISK_FULL = QStringLiteral("磁盘空间不足");
inline const QString SAVE_FAILED_ENCODING = QStringLiteral("图片无法编码为 PNG");
inline const QString SAVE_FAILED_WRITE = QStringLiteral("无法写入文件");

// The desktop portal's screenshot (a Wayland session).
inline const QString PORTAL_UNAVAILABLE = QStringLiteral("无法截取屏幕：系统截图服务不可用");
inline const QString PORTAL_REFUSED = QStringLiteral("无法截取屏幕：系统拒绝了截图");
inline const QString PORTAL_NO_ANSWER = QStringLiteral("无法截取屏幕：系统截图服务没有回应");
inline const QString PORTAL_BAD_ANSWER = QStringLiteral("无法截取屏幕：系统截图服务的回答无法识别");
inline const QString PORTAL_FILE_UNREADABLE = QStringLiteral("无法截取屏幕：截图文件无法读取");
inline const QString PORTAL_FILE_TOO_LARGE = QStringLiteral("无法截取屏幕：截图文件过大");
inline const QString PORTAL_FILE_NOT_PNG = QStringLiteral("无法截取屏幕：截图文件不是 PNG 图片");

inline constexpr int SEND_UNAVAILABLE_MS = 4000;
inline constexpr int SAVE_FAILED_MS = 5000;

} // namespace lintor::screenshot_texts
