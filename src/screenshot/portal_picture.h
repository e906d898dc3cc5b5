#pragma once

#include "screenshot/desktop_capture.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QVariant>

#include <optional>

namespace lintor {

// The picture the desktop portal wrote, read as untrusted input: the file must be a regular
// file of at most MAX_PORTAL_FILE_BYTES holding a PNG of at most MAX_PORTAL_PIXELS, and is only
// read, never removed (the portal may have put it in the user's Pictures folder).
inline constexpr qint64 MAX_PORTAL_FILE_BYTES = qint64(256) * 1024 * 1024;
inline constexpr qint64 MAX_PORTAL_PIXELS = qint64(16384) * 8192;

// The local path of a portal "uri" result: a string holding a file:// address without a remote
// host; absent for anything else.
std::optional<QString> portal_file_path(const QVariant &uri);

// Reads and decodes the file, then lays it over `virtual_geometry` (the desktop as Qt's screens
// span it; the portal's picture is scaled into it when its pixels are physical ones) with the
// popups on top. Blocking: off the GUI thread. A failure comes back as the notice to show.
CaptureResult read_portal_picture(const QString &path, const QRect &virtual_geometry,
                                  const QList<PopupLayer> &popups);

} // namespace lintor
