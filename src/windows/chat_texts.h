#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// Texts and small readers shared by the chat page and its message rows.
namespace lintor {

inline const QString STATUS_SENDING_TEXT = QStringLiteral("发送中");
inline const QString STATUS_FAILED_TEXT = QStringLiteral("发送失败，双击重试");
inline const QString IMAGE_PLACEHOLDER_TEXT = QStringLiteral("[图片]");
inline const QString REACTION_PLACEHOLDER_TEXT = QStringLiteral("[表情]");
inline const QString REACTION_LOADING_TEXT = QStringLiteral("正在下载…");
inline const QString DEFAULT_FILE_NAME = QStringLiteral("文件");
// The pet says the same when a picture or file is dropped on it.
inline const QString PICTURES_NOT_YET_TEXT = QStringLiteral("暂时还不能发送图片和文件，先发句话吧");

// A message time text as local time; absent when it is no ISO 8601 time.
std::optional<QDateTime> message_local_time(const QString &time_text);

// Text of a time separator, shortened against `now` (both local).
QString separator_text(const QDateTime &local, const QDateTime &now);

// True when two consecutive messages are far enough apart on the wall clock to be separated.
bool separated_by_pause(const QDateTime &previous_local, const QDateTime &local);

// The time appended to an event line, shortened against `now` (both local) as a separator is, so
// the line stays short enough for one line: the date only when not today.
QString event_time_text(const QDateTime &local, const QDateTime &now);

// What a file message shows: its display name and a short size text (empty when unknown).
struct FileSummary {
    QString name;
    QString size_text;
};
FileSummary file_summary(const QString &content);

// The name "复制文件名" copies: the last path component of "file_name", or "文件".
QString file_display_name(const QString &content);

// "[图片]", "[文件] <name>" or "[文件]", as the reference bar and reply strips show a quote.
QString reference_description(const QString &content_type, const QString &content);

// The web address a link message points to; empty when it is no http(s) address.
QString link_url(const QString &content);
// A rich-text anchor whose target and text are both `url`, escaped for HTML attributes; drawn in
// `colour` when one is given.
QString link_html(const QString &url, const QString &colour = {});

// Label of an event group's toggle button.
QString event_group_text(int count, bool expanded);

} // namespace lintor
