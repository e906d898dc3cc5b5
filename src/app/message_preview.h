#pragma once

#include <QString>

namespace lintor {

// What a desktop notice shows of a partner's message: the text itself on one line, cut to a
// length a notice can hold, or a placeholder for other kinds ("[图片]", "[文件] <name>",
// "[链接] <address>"). Unreadable content still gives a placeholder, never the raw content.
QString message_preview(const QString &content_type, const QString &content);

} // namespace lintor
