/*
 * Turns untrusted picture bytes into a QImage, and answers every refusal or failure with a null
 * image. The path overload reads the file and hands its bytes to the other one, which picks the
 * decoder by the leading bytes: libwebp for WebP, QImageReader for PNG and JPEG. Both decoders
 * check the dimensions before decoding pixels and shrink to `fit` while decoding.
 */
#include "widgets/picture_decoder.h"

#include "common/constants.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>

#include <webp/decode.h>

#include <memory>

namespace lintor {
namespace {

// Multiplied in 64 bits: 65536 x 65536 would overflow an int. An invalid QSize (-1, -1) is refused
// too.
bool within_limits(const QSize &size) {
    return size.width() > 0 && size.height() > 0 && qint64(size.width()) * size.height() <= MAX_PIXELS;
}

// Never enlarges, and an invalid `fit` means full size. Integer scaling can reach zero, so each
// side is kept at 1 or more: 4000 x 10 into 200 x 200 gives 200 x 0, hence 200 x 1.
QSize shrunk_to(const QSize &size, const QSize &fit) {
    if (!fit.isValid() || (size.width() <= fit.width() && size.height() <= fit.height()))
        return size;
    return size.scaled(fit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// Fed in pieces so that the clock is looked at between them: a picture that takes longer than
// any honest variant could is given up rather than waited for.
QImage decode_webp(const QByteArray &bytes, const QSize &fit) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return {};
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
    if (WebPGetFeatures(data, size_t(bytes.size()), &config.input) != VP8_STATUS_OK ||
        config.input.has_animation)
        return {};
    const QSize size(config.input.width, config.input.height);
    if (!within_limits(size))
        return {};
    const QSize target = shrunk_to(size, fit);
    if (target != size) {
        config.options.use_scaling = 1;
        config.options.scaled_width = target.width();
        config.options.scaled_height = target.height();
    }
    QImage picture(target, QImage::Format_RGBA8888);
    if (picture.isNull())
        return {};
    // libwebp writes straight into the picture's pixels, with QImage's own stride. `picture` and
    // `config` must outlive the decoder, hence their declaration before it.
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = picture.bits();
    config.output.u.RGBA.stride = int(picture.bytesPerLine());
    config.output.u.RGBA.size = size_t(picture.sizeInBytes());
    const std::unique_ptr<WebPIDecoder, decltype(&WebPIDelete)> decoder(WebPIDecode(nullptr, 0, &config),
                                                                        &WebPIDelete);
    if (!decoder)
        return {};
    constexpr qsizetype PIECE = 64 * 1024;
    QElapsedTimer clock;
    clock.start();
    // Suspended means more data is wanted. A truncated file is still suspended after its last
    // piece and so yields a null image.
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    for (qsizetype at = 0; at < bytes.size() && status == VP8_STATUS_SUSPENDED; at += PIECE) {
        if (clock.elapsed() > DECODE_TIME_LIMIT_MS)
            return {};
        status = WebPIAppend(decoder.get(), data + at, size_t(std::min(PIECE, bytes.size() - at)));
    }
    // The pixels are external memory, which this call leaves to `picture`.
    WebPFreeDecBuffer(&config.output);
    return status == VP8_STATUS_OK ? picture : QImage();
}

QImage decode_with(const QByteArray &bytes, const QByteArray &format, const QSize &fit) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!within_limits(size))
        return {};
    if (const QSize target = shrunk_to(size, fit); target != size)
        reader.setScaledSize(target);
    return reader.read();
}

} // namespace

QImage decode_received_picture(const QByteArray &bytes, bool webp_only, const QSize &fit) {
    if (bytes.isEmpty() || bytes.size() > MAX_BYTES)
        return {};
    // Bytes 4 to 7 hold the RIFF length and are skipped.
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return decode_webp(bytes, fit);
    if (webp_only)
        return {};
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return decode_with(bytes, QByteArrayLiteral("png"), fit);
    if (bytes.startsWith("\xff\xd8\xff"))
        return decode_with(bytes, QByteArrayLiteral("jpeg"), fit);
    return {};
}

QImage decode_received_picture(const QString &path, const QSize &fit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MAX_BYTES)
        return {};
    // The extra byte lets the size check there refuse a file that grew after being measured.
    return decode_received_picture(file.read(MAX_BYTES + 1), path.endsWith(QLatin1String(".thumb.webp")),
                                   fit);
}

} // namespace lintor
