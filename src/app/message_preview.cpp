/*
 * Chooses a notice's text by content type, passing whatever comes from the message through
 * one_line() so that line breaks and length stay bounded.
 */
#include "app/message_preview.h"

#include "common/protocol.h"
#include "windows/chat_texts.h"

namespace lintor {
namespace {

constexpr int PREVIEW_LIMIT = 120;

QString one_line(const QString &text) {
    QString line = text.simplified();
    // The ellipsis counts towards the limit: 121 characters become 119 plus the ellipsis, 120 in
    // all.
    if (line.size() > PREVIEW_LIMIT)
        line = line.left(PREVIEW_LIMIT - 1) + QChar(0x2026);
    return line;
}

} // namespace

QString message_preview(const QString &content_type, const QString &content) {
    if (content_type == QLatin1String("image"))
        return IMAGE_PLACEHOLDER_TEXT;
    if (content_type == QLatin1String("file"))
        return one_line(reference_description(content_type, content));
    if (content_type == REACTION_CONTENT_TYPE)
        return REACTION_PLACEHOLDER_TEXT;
    if (content_type == QLatin1String("link")) {
        const QString url = link_url(content);
        return url.isEmpty() ? QStringLiteral("[链接]") : one_line(QStringLiteral("[链接] ") + url);
    }
    // Text made only of whitespace simplifies to nothing, so it gets the placeholder too.
    const QString text = one_line(content);
    return text.isEmpty() ? QStringLiteral("[消息]") : text;
}

} // namespace lintor
