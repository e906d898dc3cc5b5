/*
 * Builds the website's common page frame and escapes text for it. The title is escaped here, while
 * `body` goes in as it is, so callers escape their own text first.
 */
#include "server/html_page.h"

#include "common/constants.h"
#include "server/site_assets.h"

namespace lintor::server {

QString HtmlPage::escape(const QString &text) {
    // Apostrophes go last: replaced earlier, the `&` of `&#39;` would itself be escaped.
    return text.toHtmlEscaped().replace(QChar('\''), QStringLiteral("&#39;"));
}

QString HtmlPage::document(const QString &title, const QString &body) {
    // One `arg` call fills all places in a single pass, so a `%1` inside `body` stays literal.
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
               "<title>%1 · %2</title><link rel=\"stylesheet\" href=\"%3\">"
               "<link rel=\"icon\" type=\"image/svg+xml\" href=\"%4\"></head><body>"
               "<header><span class=\"dot\"></span><a class=\"brand\" href=\"/account/\">%2</a></header>"
               "<main>%5</main></body></html>\n")
        .arg(escape(title), escape(DISPLAY_NAME), QLatin1String(SiteAssets::STYLE_SHEET),
             QLatin1String(SiteAssets::ICON), body);
}

} // namespace lintor::server
