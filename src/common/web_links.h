#pragma once

#include <QList>
#include <QString>

namespace lintor {

// Bare web addresses inside message text, for labels that show them as links. The text comes from
// the other side: only an http or https address with a host becomes a link, everything else
// (javascript:, file:, data:, an address without a host) stays text, and the HTML made here
// escapes every character the sender wrote.

// One address found in a text: where it stands and what it opens (the same characters).
struct WebLink {
    qsizetype start = 0;
    qsizetype length = 0;
    QString url;

    qsizetype end() const { return start + length; }
    bool operator==(const WebLink &) const = default;
};

// The web addresses in `text`, in order. An address begins with "http://" or "https://" (any case)
// where no ASCII letter or digit stands before it and it is not inside an address of another scheme
// (nothing before it, up to the last space or non-address character, holds a ":"), and runs over the
// characters an address may hold (printable ASCII without space, quotes, angle brackets, backslash, braces,
// "|", "^" and "`"), so it stops at the first Chinese character. Closing punctuation at its end (".", ",",
// ";", ":",
// "!", "?", "'", and a ")" or "]" that closes nothing inside it) belongs to the sentence.
QList<WebLink> find_web_links(const QString &text);

// Rich text showing `text` as it reads in plain text (line breaks and runs of spaces kept), with
// each of `links` (found in `text`) as an anchor drawn in `colour` (a "#RRGGBB" colour); links to
// `underlined_url`, if any, are underlined.
QString linked_html(const QString &text, const QList<WebLink> &links, const QString &colour,
                    const QString &underlined_url = {});

} // namespace lintor
