#pragma once

#include "server/database.h"

#include <QByteArray>
#include <QHttpServerRequest>
#include <QString>

#include <functional>
#include <set>
#include <utility>

namespace lintor::server {

// Decides whether a website POST comes from one of our own pages. Each browser gets a random
// form cookie; every form our pages show carries a token of its own: the time it was made, a
// random nonce and the HMAC of both, the cookie and the signed-in session (if any) under the
// server's key. A page of another site can neither read the cookie nor compute a token. A cookie
// and token pair that someone fetched for themselves and planted in another browser (cookies
// ignore ports, so any page on the same host can plant one) does not help either: the token names
// the session it was shown to, and the victim's is another.
//
// A token is good for one submission within a day of being shown: an accepted POST uses it up,
// so a script cannot fetch one page and post a thousand guesses with its form. The used nonces
// are kept in memory until their tokens expire; when too many are kept, the oldest are dropped
// and every token made before them counts as expired, so none can be used twice. A restart
// forgets them, and with them every token shown before it (the nonce floor starts at the start).
//
// Browser hints are checked on top: `Sec-Fetch-Site`, when sent, must say the request comes from
// this origin (or from the user, "none"), and an `Origin` that names a site must name this host.
// `Origin: null` names no site: browsers send it from privacy-sensitive contexts (pages with a
// strict referrer policy, sandboxed frames, local files), so the token alone has to decide.
class FormGuard {
public:
    // The key is made once per data folder and kept in its database (another process on the same
    // folder signs alike).
    // `clock` gives milliseconds since the epoch.
    FormGuard(const Database &db, std::function<qint64()> clock);

    enum class Verdict { Accepted, OtherSite, BadToken };

    // A fresh form cookie value.
    static QString new_cookie();
    // A fresh token for one form shown to a browser with this form cookie, signed in with
    // `session` (the web session's token; empty when signed out).
    QString new_token(const QString &cookie, const QString &session) const;
    // Accepting uses the token up; it must have been made for the same cookie and session.
    Verdict check(const QHttpServerRequest &request, const QString &cookie, const QString &session,
                  const QString &sent_token);

    // True when `origin` ("scheme://host[:port]") is the origin a request to `host` was sent to.
    static bool is_own_origin(const QByteArray &host, const QByteArray &origin);

private:
    QByteArray signature(const QString &cookie, const QString &session, const QByteArray &stamp) const;
    bool use_up(const QString &cookie, const QString &session, const QString &sent_token);

    QByteArray m_key;
    std::function<qint64()> m_clock;
    qint64 m_started_ms;
    std::set<std::pair<qint64, QByteArray>> m_used; // (made at, nonce) of used tokens, oldest first
    qint64 m_floor_ms;                              // tokens made before this are expired
};

} // namespace lintor::server
