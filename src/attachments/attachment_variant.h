#pragma once

#include "common/json.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace lintor {

// One encoded form of an attachment as it is uploaded: a picture's full or thumbnail WebP, or a
// file's bytes ("application/octet-stream", no dimensions).
struct AttachmentVariant {
    QByteArray data;
    QString mime_type;
    int width = 0;
    int height = 0;
};

// A variant under the name the server knows it by ("image", "thumbnail", "file").
struct NamedVariant {
    QString name;
    AttachmentVariant variant;
};
using VariantList = QList<NamedVariant>;

// The details the upload announces for a variant: "size", "sha256" and "md5" (lower-case hex),
// "mime_type", "width" and "height" (0 without dimensions).
Json variant_metadata(const AttachmentVariant &variant);

// Lower-case hex digests, as the grants and the metadata carry them.
QString digest_sha256_hex(const QByteArray &data);
QString digest_md5_hex(const QByteArray &data);

} // namespace lintor
