/*
 * Fetches the manifest into memory under a size limit, parses it as JSON and lets UpdateRelease
 * build the release from it. The address is validated before the request, and each step that fails
 * throws an UpdateError, so a caller gets either a release or an exception.
 */
#include "updates/update_manifest.h"

#include "updates/update_error.h"
#include "updates/update_transfer.h"
#include "updates/update_url.h"

#include <QByteArray>

namespace lintor {
namespace {

[[noreturn]] void unreachable(const QString &detail) {
    throw UpdateError(QStringLiteral("无法获取版本信息：") + detail);
}

} // namespace

UpdateRelease fetch_release(const QUrl &manifest_url, const QString &trusted_object_host,
                            std::chrono::milliseconds timeout) {
    validate_update_url(manifest_url);

    QByteArray body;
    bool too_large = false;
    UpdateTransfer::Options options;
    options.connect = timeout;
    options.read = timeout;
    options.total = timeout;
    const TransferOutcome outcome = UpdateTransfer::get(manifest_url, options, [&](QByteArrayView piece) {
        // Tested before appending, so the body cannot outgrow the limit; a piece that lands
        // exactly on it is still accepted.
        if (body.size() + piece.size() > MAX_MANIFEST_BYTES) {
            too_large = true;
            return false;
        }
        body.append(piece);
        return true;
    });
    // Comes before the outcome's kind so that the error names the size, not the stop the callback
    // asked for.
    if (too_large)
        unreachable(QStringLiteral("版本信息过大"));
    if (outcome.kind != TransferOutcome::Kind::complete)
        unreachable(outcome.detail);

    const std::optional<Json> payload = parse_json(std::string_view(body.constData(), size_t(body.size())));
    if (!payload)
        unreachable(QStringLiteral("版本信息不是有效的 JSON"));
    if (!payload->is_object())
        throw UpdateError(QStringLiteral("版本信息格式错误"));
    return UpdateRelease::from_payload(*payload, manifest_url, trusted_object_host);
}

} // namespace lintor
