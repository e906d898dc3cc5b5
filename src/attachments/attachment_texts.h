#pragma once

#include <QString>

// What the attachment transfers say to the user, shared by the preparation, the transfers, the
// cache and the dialog. Each text is shown unchanged.
namespace lintor::attachment_texts {

// Preparing a picture.
inline const QString IMAGE_EMPTY_OR_LARGE = QStringLiteral("图片不能为空且不能超过 10 MiB");
inline const QString IMAGE_TOO_MANY_PIXELS = QStringLiteral("图片最多支持 2500 万像素");
inline const QString IMAGE_UNREADABLE = QStringLiteral("无法读取图片或图片尺寸过大");
inline const QString IMAGE_STILL_TOO_LARGE = QStringLiteral("图片处理后仍过大，请缩小图片后重试");

// Transfers.
inline const QString CANCELLED = QStringLiteral("已取消");
inline const QString STORAGE_ADDRESS_INVALID = QStringLiteral("附件存储地址无效");
inline const QString SIZE_INVALID = QStringLiteral("附件大小无效");
inline const QString SIZE_EXCEEDED = QStringLiteral("附件超出大小限制");
inline const QString CHECK_FAILED = QStringLiteral("附件校验失败，请重试");
inline const QString TRANSFER_FAILED = QStringLiteral("传输失败，请重试");
inline const QString LOCAL_SAVE_FAILED = QStringLiteral("本地保存失败，请检查磁盘空间后重试");

// Progress.
inline const QString PREPARING = QStringLiteral("正在准备…");
inline const QString UPLOADING = QStringLiteral("正在上传…");
inline const QString VERIFYING = QStringLiteral("正在校验附件…");
inline const QString DOWNLOADING = QStringLiteral("正在下载…");

// The dialog's buttons.
inline const QString RETRY = QStringLiteral("重试");
inline const QString CANCEL = QStringLiteral("取消");
inline const QString CLOSE = QStringLiteral("关闭");

} // namespace lintor::attachment_texts
