/*
 * Finds web addresses in message text and renders that text as rich text with the addresses as
 * anchors. find_web_links looks for "http", drops matches that sit inside a word or another
 * address, runs over address characters, trims sentence punctuation and keeps what is_web_url
 * accepts. linked_html then copies the text piece by piece around those links, so their positions
 * must belong to the same text and ascend.
 */
#include "common/web_links.h"

#include "common/validators.h"

namespace lintor {
namespace {

// Used both to find where an address ends and to walk back to the start of its token, so a change
// here moves both scans in find_web_links.
bool address_char(QChar c) {
    const char16_t code = c.unicode();
    if (code <= 0x20 || code >= 0x7F)
        return false;
    switch (code) {
    case u'"':
    case u'<':
    case u'>':
    case u'\\':
    case u'{':
    case u'}':
    case u'|':
    case u'^':
    case u'`':
        return false;
    default:
        return true;
    }
}

// Length of the address once the sentence's punctuation is taken off its end.
qsizetype trimmed_length(QStringView address) {
    qsizetype length = address.size();
    while (length > 0) {
        const QChar last = address[length - 1];
        if (QStringLiteral(".,;:!?'").contains(last)) {
            --length;
            continue;
        }
        if (last == u')' || last == u']') {
            const QChar opener = last == u')' ? QChar(u'(') : QChar(u'[');
            const QStringView inside = address.first(length);
            if (inside.count(opener) < inside.count(last)) {
                --length;
                continue;
            }
        }
        break;
    }
    return length;
}

// Serves both visible text and the quoted href value, which is why quotes are escaped too. The
// flag starts true, so a leading space is kept hard; two spaces after a letter become a normal
// one, then a hard one.
void append_escaped(QString &html, QStringView text) {
    bool after_space = true;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            html += QStringLiteral("&amp;");
            break;
        case u'<':
            html += QStringLiteral("&lt;");
            break;
        case u'>':
            html += QStringLiteral("&gt;");
            break;
        case u'"':
            html += QStringLiteral("&quot;");
            break;
        case u'\'':
            html += QStringLiteral("&#x27;");
            break;
        case u'\n':
            html += QStringLiteral("<br>");
            after_space = true;
            continue;
        case u' ':
            // Rich text folds runs of spaces; every other one is kept hard, as plain text shows it.
            html += after_space ? QStringLiteral("&nbsp;") : QStringLiteral(" ");
            after_space = !after_space;
            continue;
        default:
            html += c;
        }
        after_space = false;
    }
}

} // namespace

QList<WebLink> find_web_links(const QString &text) {
    QList<WebLink> links;
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype at = text.indexOf(QStringLiteral("http"), from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        // Moves past this match first, so each `continue` below still makes progress.
        from = at + 4;
        // "xhttp://" is a word; Chinese runs into an address without a space.
        if (at > 0 && text[at - 1].unicode() < 0x80 && text[at - 1].isLetterOrNumber())
            continue;
        // "javascript:alert('http://x')" is one address of another scheme, not a web link in it.
        qsizetype token = at;
        while (token > 0 && address_char(text[token - 1]))
            --token;
        if (QStringView(text).sliced(token, at - token).contains(u':'))
            continue;
        const QStringView rest = QStringView(text).sliced(at);
        if (!rest.startsWith(u"http://", Qt::CaseInsensitive) &&
            !rest.startsWith(u"https://", Qt::CaseInsensitive))
            continue;
        qsizetype end = at;
        while (end < text.size() && address_char(text[end]))
            ++end;
        const qsizetype length = trimmed_length(QStringView(text).sliced(at, end - at));
        const QString url = text.mid(at, length);
        // Resumes right after the trimmed address, so links never overlap and their starts ascend,
        // as linked_html expects.
        from = at + std::max<qsizetype>(length, 4);
        if (is_web_url(url))
            links.append(WebLink{at, length, url});
    }
    return links;
}

QString linked_html(const QString &text, const QList<WebLink> &links, const QString &colour,
                    const QString &underlined_url) {
    QString html;
    html.reserve(text.size() + 64 * (links.size() + 1));
    qsizetype at = 0;
    for (const WebLink &link : links) {
        // A link that overlaps the previous one or runs past the text is skipped; its characters
        // then come out as plain text with the next stretch.
        if (link.start < at || link.end() > text.size())
            continue;
        append_escaped(html, QStringView(text).sliced(at, link.start - at));
        html += QStringLiteral("<a href=\"");
        append_escaped(html, link.url);
        // The URL is appended before this template, so a "%20" in it is never taken for a place
        // marker by arg().
        html += QStringLiteral("\" style=\"color: %1; text-decoration: %2;\">")
                    .arg(colour.toHtmlEscaped(),
                         link.url == underlined_url ? QStringLiteral("underline") : QStringLiteral("none"));
        append_escaped(html, QStringView(text).sliced(link.start, link.length));
        html += QStringLiteral("</a>");
        at = link.end();
    }
    // Writes what follows the last link, or the whole text when there is none.
    append_escaped(html, QStringView(text).sliced(at));
    return html;
}

} // namespace lintor
