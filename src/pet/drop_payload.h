#pragma once

#include <QPixmap>
#include <QString>

#include <optional>

class QMimeData;

namespace lintor {

// What a drag onto the pet carries, once recognised. The pet hands each kind to the controller
// through its own signal; the controller decides whether it can send it.
struct DropPayload {
    enum class Kind { LocalImage, File, RemoteImage, Link, ImageData };

    Kind kind = Kind::Link;
    QString text;   // local path or URL text
    QPixmap pixmap; // ImageData only

    // "local_image", "file", "remote_image", "link", "image_data"
    QString kind_name() const;
};

// Recognises the drag's payload, or nothing. Several URLs are refused outright, even when the drag
// also carries an image, so that a multi-file drop never sends only part of what was dragged.
std::optional<DropPayload> dragged_payload(const QMimeData *mime_data);

// True for the extensions the pet treats as pictures (case-insensitive).
bool has_image_extension(const QString &path);

} // namespace lintor
