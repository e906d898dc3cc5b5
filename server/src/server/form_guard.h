#pragma once

#include "server/database.h"

#include <QByteArray>
#include <QHttpServerRequest>
#include <QString>

namespace lintor::server {

// Decides whether a website POST comes from one of our own pages. Each browser gets a random
// form cookie; our pages carry its HMAC under the server's key as the form token. A page of
// another site can neither read the cookie nor compute the token, and a cookie planted from a
// neighbouring host does not help it either, since the token needs the key.
//
// Browser hints are checked on top: `Sec-Fetch-Site`, when sent, must say the request comes from
// this origin (or from the user, "none"), and an `Origin` that names a site must name this host.
// `Origin: null` names no site: browsers send it from privacy-sensitive contexts (pages with a
// strict referrer policy, sandboxed frames, local files), so the token alone has to decide.
class FormGuard {
public:
    // The key is made once per data folder and kept in its database, so forms stay valid across
    // a restart.
    explicit FormGuard(const Database &db);

    enum class Verdict { Accepted, OtherSite, BadToken };

    // A fresh form cookie value.
    static QString new_cookie();
    // The token that the pages shown to a browser with this form cookie carry.
    QString token_for(const QString &cookie) const;
    Verdict check(const QHttpServerRequest &request, const QString &cookie, const QString &sent_token) const;

    // True when `origin` ("scheme://host[:port]") is the origin the request was sent to.
    static bool is_own_origin(const QHttpServerRequest &request, const QByteArray &origin);

private:
    QByteArray m_key;
};

} // namespace lintor::server
