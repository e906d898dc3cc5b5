/*
 * Computes hex digests of a variant's bytes and gathers them with its size, type and dimensions
 * into one JSON object.
 */
#include "attachments/attachment_variant.h"

#include <QCryptographicHash>

namespace lintor {

QString digest_sha256_hex(const QByteArray &data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

QString digest_md5_hex(const QByteArray &data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

Json variant_metadata(const AttachmentVariant &variant) {
    Json details = Json::object();
    // Cast because qsizetype follows the platform's pointer size, while the JSON value should have
    // one integer width everywhere.
    details["size"] = qint64(variant.data.size());
    details["sha256"] = ustr(digest_sha256_hex(variant.data));
    details["md5"] = ustr(digest_md5_hex(variant.data));
    details["mime_type"] = ustr(variant.mime_type);
    details["width"] = variant.width;
    details["height"] = variant.height;
    return details;
}

} // namespace lintor
