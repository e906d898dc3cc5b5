#pragma once

#include <QString>

namespace lintor::server {

// The website's shared frame: document (linking the served style sheet), header and escaping.
class HtmlPage {
public:
    static QString escape(const QString &text);
    // A whole document around `body` (already escaped HTML), titled "title · Kezu桌宠".
    static QString document(const QString &title, const QString &body);
};

} // namespace lintor::server
