/*
 * Turns a CDN request into a reply by checking path shape, then method, then signature, and reads
 * the library only after all three pass. The path text that matched the pattern is also the text
 * the signature is checked against, and its captured file name is the lookup key.
 */
#include "server/cdn_service.h"

#include <QDateTime>
#include <QRegularExpression>

namespace lintor::server {

CdnService::CdnService(const ReactionLibrary &library, const CdnSigner &signer, std::function<qint64()> clock)
    : m_library(library), m_signer(signer),
      m_clock(clock ? std::move(clock) : [] { return QDateTime::currentSecsSinceEpoch(); }) {}

HttpReply CdnService::handle(const QHttpServerRequest &request) const {
    static const QRegularExpression pattern(QStringLiteral("^/webp/dedup_v1_webp/([0-9a-f]{64}\\.webp)$"));
    // The path as sent, not decoded: "%2F" or "%2e" never name another file.
    const QString path = request.url().path(QUrl::FullyEncoded);
    const QRegularExpressionMatch match = pattern.match(path);
    if (!match.hasMatch())
        return HttpReply::detail(404, QStringLiteral("文件不存在"));
    const QHttpServerRequest::Method method = request.method();
    if (method != QHttpServerRequest::Method::Get && method != QHttpServerRequest::Method::Head)
        return HttpReply::detail(405, QStringLiteral("不支持的请求方法"));
    // Both path and query go in as sent, since the signature covers exact text. An expired address
    // gets its own message, so a client can tell it from a bad one.
    switch (m_signer.check(path, request.url().query(QUrl::FullyEncoded), m_clock())) {
    case CdnSigner::Verdict::Expired:
        return HttpReply::detail(403, QStringLiteral("链接已过期"));
    case CdnSigner::Verdict::Refused:
        return HttpReply::detail(403, QStringLiteral("链接无效"));
    case CdnSigner::Verdict::Valid:
        break;
    }
    const QByteArray bytes = m_library.file(match.captured(1));
    // Empty bytes count as no such file, even under a valid signature.
    if (bytes.isEmpty())
        return HttpReply::detail(404, QStringLiteral("文件不存在"));
    return HttpReply{200, "image/webp", bytes, {}, false};
}

} // namespace lintor::server
