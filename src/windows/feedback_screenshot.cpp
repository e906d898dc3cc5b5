#include "windows/feedback_screenshot.h"

#include "common/constants.h"
#include "common/held_database.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>

namespace lintor {
namespace {

const QString TOO_LARGE = QStringLiteral("截图太大啦，请选择 10 MB 以内的图片。");
const QString UNREADABLE = QStringLiteral("这张图片没能打开，请换一张。");
const QString NEEDS_CROP = QStringLiteral("截图内容较大，请裁剪后再添加。");

FeedbackScreenshot failed(const QString &text) {
    FeedbackScreenshot result;
    result.failure = text;
    return result;
}

// Whatever the file calls itself, only pictures of the kinds the open dialog offers are decoded,
// within the pixel limit every received picture is held to.
std::optional<QImage> decode(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg")
        return std::nullopt;
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > MAX_PIXELS)
        return std::nullopt;
    reader.setAllocationLimit(int(MAX_PIXELS * 8 / (1024 * 1024)) + 1);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

QImage fitted(const QImage &image) {
    const double scale = std::min(double(FeedbackScreenshot::FIT_SIDE) / image.width(),
                                  double(FeedbackScreenshot::FIT_SIDE) / image.height());
    const QSize target(std::clamp(int(image.width() * scale + 0.5), 1, FeedbackScreenshot::FIT_SIDE),
                       std::clamp(int(image.height() * scale + 0.5), 1, FeedbackScreenshot::FIT_SIDE));
    // JPEG keeps no transparency: what was see-through becomes white rather than black.
    QImage canvas(target, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), target), image);
    painter.end();
    return canvas;
}

QByteArray jpeg(const QImage &image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image))
        return {};
    return bytes;
}

} // namespace

FeedbackScreenshot FeedbackScreenshot::prepare(const QString &path) {
    // The program's own database is never opened: closing that descriptor would drop its locks.
    QFile file(path);
    if (names_held_database(path) || !file.open(QIODevice::ReadOnly))
        return failed(UNREADABLE);
    // Read one byte past the limit rather than trust the size: the file may grow meanwhile.
    const QByteArray bytes = file.read(MAX_FILE_BYTES + 1);
    if (bytes.size() > MAX_FILE_BYTES)
        return failed(TOO_LARGE);
    const std::optional<QImage> image = decode(bytes);
    if (!image)
        return failed(UNREADABLE);
    const QImage picture = fitted(*image);
    for (const int quality : {80, 60, 40}) {
        const QByteArray encoded = jpeg(picture, quality);
        if (encoded.isEmpty())
            return failed(UNREADABLE);
        if (encoded.size() <= MAX_JPEG_BYTES) {
            FeedbackScreenshot result;
            result.base64 = QString::fromLatin1(encoded.toBase64());
            result.width = picture.width();
            result.height = picture.height();
            result.quality = quality;
            return result;
        }
    }
    return failed(NEEDS_CROP);
}

} // namespace lintor
