#pragma once

#include "server/account_store.h"
#include "server/cdn_signer.h"
#include "server/http_reply.h"
#include "server/reaction_library.h"
#include "server/reaction_ranker.h"
#include "server/session_store.h"

#include <QHttpServerRequest>
#include <QUrlQuery>

#include <functional>

namespace lintor::server {

// The reaction endpoints under "/api/meme/" on the API port: catalogue version, state catalogue
// and state index, reaction manifest, picker pages with release feeds, search, the two-step
// reaction search for incoming messages, download grants and the two raw asset paths. Every one
// needs a live desktop session (401 otherwise). The three catalogue paths carry entity tags and
// answer 304 to a matching If-None-Match.
//
// Download addresses point at the CDN listener (CdnService) when there is one, signed by
// CdnSigner; without a CDN every `download_url` is empty, so the client takes the raw asset path.
class ReactionService {
public:
    // `clock` gives Unix seconds (tests move it); empty: the system clock.
    ReactionService(const AccountStore &accounts, const SessionStore &sessions,
                    const ReactionLibrary &library, const CdnSigner &signer,
                    std::function<qint64()> clock = {});

    // "https://HOST:PORT" of the CDN, or empty when none runs.
    void set_cdn_base(const QString &base);

    HttpReply handle(const QHttpServerRequest &request);

    // Longest search text looked at; longer ones are cut (never refused: typing on is no error).
    static constexpr int MAX_QUERY_CHARS = 64;
    static constexpr int MAX_MESSAGE_CHARS = 4000;
    static constexpr int MAX_PICKER_LIMIT = 60;
    static constexpr int MAX_SEARCH_RESULTS = 10;

private:
    using Method = QHttpServerRequest::Method;

    HttpReply catalog_version() const;
    HttpReply catalogue(const QHttpServerRequest &request, const Json &body) const;
    HttpReply picker(const QUrlQuery &query) const;
    HttpReply search(const QUrlQuery &query) const;
    HttpReply parse_message(const QHttpServerRequest &request) const;
    HttpReply reaction_search(const QHttpServerRequest &request) const;
    HttpReply grant(const QString &id) const;
    HttpReply raw_asset(const ReactionEntry *entry) const;

    Json reactions_body() const;
    Json state_index_body() const;
    Json manifest_body() const;
    Json reaction_item(const ReactionEntry &entry, bool with_urls) const;
    QString download_url(const ReactionEntry &entry) const;

    const AccountStore &m_accounts;
    const SessionStore &m_sessions;
    const ReactionLibrary &m_library;
    const CdnSigner &m_signer;
    std::function<qint64()> m_clock;
    ReactionRanker m_reaction_ranker;
    ReactionRanker m_state_ranker;
    QString m_cdn_base;
    QString m_library_version;
    QString m_reactions_version;
};

} // namespace lintor::server
