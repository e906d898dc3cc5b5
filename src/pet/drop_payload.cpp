/*
 * Sorts what is dragged over the pet into one payload, or none when it cannot be used. URLs are
 * examined first, then raw image data, then text, and the first match decides, since one drag
 * often offers the same thing in several formats.
 */
#include "pet/drop_payload.h"

#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace lintor {

QString DropPayload::kind_name() const {
    switch (kind) {
    case Kind::LocalImage:
        return QStringLiteral("local_image");
    case Kind::File:
        return QStringLiteral("file");
    case Kind::RemoteImage:
        return QStringLiteral("remote_image");
    case Kind::Link:
        return QStringLiteral("link");
    case Kind::ImageData:
        return QStringLiteral("image_data");
    }
    // Reached for a value outside the listed kinds, which yields an empty name.
    return {};
}

bool has_image_extension(const QString &path) {
    static const QStringList extensions = {QStringLiteral("bmp"),  QStringLiteral("gif"),
                                           QStringLiteral("jpg"),  QStringLiteral("png"),
                                           QStringLiteral("jpeg"), QStringLiteral("webp")};
    // The dot must belong to the last path segment: "/album.png/readme" is no image, while
    // "cat.PNG" is one because case is ignored.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < slash)
        return false;
    return extensions.contains(path.mid(dot + 1).toLower());
}

namespace {

// Image data may arrive as a pixmap or as a QImage. Other types give a null pixmap, which
// dragged_payload() treats as no image.
QPixmap pixmap_of(const QMimeData *mime_data) {
    const QVariant data = mime_data->imageData();
    if (data.canConvert<QPixmap>() && data.typeId() == QMetaType::QPixmap)
        return data.value<QPixmap>();
    if (data.typeId() == QMetaType::QImage)
        return QPixmap::fromImage(data.value<QImage>());
    return {};
}

} // namespace

std::optional<DropPayload> dragged_payload(const QMimeData *mime_data) {
    if (!mime_data)
        return std::nullopt;
    if (mime_data->hasUrls()) {
        const QList<QUrl> urls = mime_data->urls();
        // Several URLs refuse the whole drag, even if it also carries an image or text.
        if (urls.size() != 1)
            return std::nullopt;
        const QUrl &url = urls.first();
        if (url.isLocalFile()) {
            const QString path = url.toLocalFile();
            const QFileInfo info(path);
            if (!info.exists())
                return std::nullopt;
            // A folder is caught like a file, so that sending it can say why it cannot go instead
            // of the drop sliding off the pet without a word.
            if (info.isDir())
                return DropPayload{DropPayload::Kind::File, path, {}};
            if (!info.isFile())
                return std::nullopt;
            return DropPayload{has_image_extension(path) ? DropPayload::Kind::LocalImage
                                                         : DropPayload::Kind::File,
                               path,
                               {}};
        }
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
            // Testing the path alone leaves out the query, so "/cat.png?w=200" still counts as an
            // image. Image data in the drag is taken as a hint; the payload carries the address,
            // not the pixels.
            const bool image = mime_data->hasImage() || has_image_extension(url.path());
            return DropPayload{
                image ? DropPayload::Kind::RemoteImage : DropPayload::Kind::Link, url.toString(), {}};
        }
    }
    // A single URL that is neither local nor http(s) also falls through to here.
    if (mime_data->hasImage()) {
        const QPixmap pixmap = pixmap_of(mime_data);
        if (!pixmap.isNull())
            return DropPayload{DropPayload::Kind::ImageData, {}, pixmap};
    }
    // Text counts when it starts as a web address after trimming, and it stays a Link even if it
    // ends in ".png".
    if (mime_data->hasText()) {
        const QString text = mime_data->text().trimmed();
        if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://")))
            return DropPayload{DropPayload::Kind::Link, text, {}};
    }
    return std::nullopt;
}

} // namespace lintor
