#pragma once

#include "common/json.h"

#include <QString>

#include <optional>

namespace lintor {

// The kinds in the order the dialog lists them; `website` is a recommendation of a website with
// artwork of the two characters, sent as a suggestion.
enum class FeedbackKind { problem, suggestion, other, website };

// What the feedback dialog's fields hold, and the rules its send button follows. Pure values: the
// dialog fills one from its fields on every change.
struct FeedbackForm {
    static constexpr int MIN_CHARS = 2;
    static constexpr int MAX_CHARS = 2000;
    static constexpr int MAX_WEBSITE_CHARS = 500;
    static constexpr int MAX_CONTACT_CHARS = 200;

    FeedbackKind kind = FeedbackKind::problem;
    QString website; // only for FeedbackKind::website
    QString text;
    QString contact;

    // The text sent as "content": the trimmed text, or for a website recommendation a fixed first
    // line, the trimmed website and the trimmed text, trimmed as a whole.
    QString content() const;
    // Unicode code points of content(), as the counter shows them.
    qsizetype count() const;
    // An http or https address with a host, no user name or password and no white space anywhere.
    bool website_valid() const;
    // Whether send may be pressed (a running send aside).
    bool complete() const;

    // The request body; `screenshot` is the JPEG's Base64 text, null when absent.
    Json payload(const std::optional<QString> &screenshot) const;

    static QString kind_code(FeedbackKind kind);
    // The operating system's name as it calls itself ("Windows", "Darwin", "Linux"), a blank and
    // its release.
    static QString platform();
};

} // namespace lintor
