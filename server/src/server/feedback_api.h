#pragma once

#include "server/clock.h"
#include "server/feedback_store.h"
#include "server/http_reply.h"

#include <QHttpServerRequest>

namespace lintor::server {

// POST "/api/feedback" on the API port: feedback from the desktop's dialog, accepted without a
// session so that it works signed out too. Every field is checked before anything is stored; a
// refusal carries a Chinese "detail" the dialog shows. Because anyone may post, the server keeps
// at most MAX_PER_DAY entries in any 24 hours.
//
// Body: {"kind": "problem" | "suggestion" | "other", "content": 2 to 2000 code points once
// trimmed, "contact": up to 200 (may be empty or absent), "client_version", "platform",
// "screenshot": standard Base64 of a JPEG of at most MAX_SCREENSHOT_BYTES, or null}.
class FeedbackApi {
public:
    FeedbackApi(FeedbackStore &store, Clock clock_ms);

    static constexpr const char *PATH = "/api/feedback";
    static constexpr qsizetype MAX_SCREENSHOT_BYTES = 512000;
    // The screenshot's Base64 (682668 bytes) and every text field written entirely in \u escapes,
    // with room to spare; the API port lets this one path's bodies grow this large.
    static constexpr qint64 MAX_BODY_BYTES = 768 * 1024;
    static constexpr int MAX_CONTENT_CHARS = 2000;
    static constexpr int MAX_CONTACT_CHARS = 200;
    static constexpr int MAX_PER_DAY = 500;

    HttpReply handle(const QHttpServerRequest &request);

private:
    FeedbackStore &m_store;
    Clock m_now;
};

} // namespace lintor::server
