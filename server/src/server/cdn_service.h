#pragma once

#include "server/cdn_signer.h"
#include "server/http_reply.h"
#include "server/reaction_library.h"

#include <QHttpServerRequest>

#include <functional>

namespace lintor::server {

// The reaction CDN on its own HTTPS port: GET (or HEAD) "/webp/dedup_v1_webp/<sha256>.webp" with
// a signature from CdnSigner answers the file. An expired signature answers 403 "链接已过期" (the
// client then asks for a fresh grant), a missing or wrong one 403 "链接无效", anything else 404.
class CdnService {
public:
    CdnService(const ReactionLibrary &library, const CdnSigner &signer, std::function<qint64()> clock = {});

    HttpReply handle(const QHttpServerRequest &request) const;

private:
    const ReactionLibrary &m_library;
    const CdnSigner &m_signer;
    std::function<qint64()> m_clock;
};

} // namespace lintor::server
