#include "screenshot/portal_picture.h"

#include "common/file_descriptor.h"
#include "common/held_database.h"
#include "screenshot/screenshot_texts.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QUrl>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lintor {
namespace {

const QByteArray PNG_SIGNATURE("\x89PNG\r\n\x1a\n", 8);

CaptureResult failure(const QString &text) {
    return {{}, text};
}

} // namespace

std::optional<QString> portal_file_path(const QVariant &uri) {
    if (uri.metaType().id() != QMetaType::QString)
        return std::nullopt;
    const QUrl url(uri.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("file") ||
        !(url.host().isEmpty() || url.host() == QLatin1String("localhost")))
        return std::nullopt;
    const QString path = url.toLocalFile();
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return path;
}

CaptureResult read_portal_picture(const QString &path, const QRect &virtual_geometry,
                                  const QList<PopupLayer> &popups) {
    // The program's own database is never opened: closing that descriptor would drop its locks.
    if (names_held_database(path))
        return failure(screenshot_texts::PORTAL_FILE_UNREADABLE);
    // Non-blocking, so that a FIFO planted under the name cannot hold the thread at open().
    FileDescriptor fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0)
        return failure(screenshot_texts::PORTAL_FILE_UNREADABLE);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return failure(screenshot_texts::PORTAL_FILE_UNREADABLE);
    if (is_held_database(status)) {
        fd.keep_open(); // renamed into place after the look by name: closing it now would do the harm
        return failure(screenshot_texts::PORTAL_FILE_UNREADABLE);
    }
    if (status.st_size > MAX_PORTAL_FILE_BYTES)
        return failure(screenshot_texts::PORTAL_FILE_TOO_LARGE);
    QByteArray bytes;
    bytes.resize(qsizetype(status.st_size));
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // shorter than it said: decode what is there, the PNG reader judges it
        got += n;
    }
    bytes.truncate(got);
    if (!bytes.startsWith(PNG_SIGNATURE))
        return failure(screenshot_texts::PORTAL_FILE_NOT_PNG);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > MAX_PORTAL_PIXELS)
        return failure(screenshot_texts::PORTAL_FILE_NOT_PNG);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return failure(screenshot_texts::PORTAL_FILE_NOT_PNG);
    const DesktopPicture desktop = compose_desktop({{virtual_geometry, std::move(image)}}, popups);
    if (desktop.is_null())
        return failure(screenshot_texts::PORTAL_FILE_UNREADABLE);
    return {desktop, {}};
}

} // namespace lintor
