/*
 * Turns QImage frames into WebP bytes with libwebp, either as an endless animation or as a single
 * picture. An animation passes through one encoder: frames go in with their start times, a closing
 * call fixes the end, and the result is assembled. Both routes convert to straight RGBA first and
 * copy libwebp's buffer into a QByteArray before freeing it. The still route uses the simple API,
 * so method_ affects animations only.
 */
#include "artgen/webp_writer.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace lintor::artgen {

namespace {

struct EncoderDeleter {
    void operator()(WebPAnimEncoder *encoder) const { WebPAnimEncoderDelete(encoder); }
};

WebPConfig lossy_config(int quality, int method) {
    WebPConfig config;
    // Fills in the defaults, so it has to run before the fields below are set.
    if (!WebPConfigInit(&config))
        throw std::runtime_error("libwebp version mismatch");
    config.quality = static_cast<float>(quality);
    config.alpha_quality = 90;
    config.method = method;
    // Colour under fully transparent pixels may change (it is never shown) and compresses
    // better; sharp YUV keeps the thin outlines from bleeding into their neighbours.
    config.exact = 0;
    // (only for the careful methods: it costs more time than the rest of a fast encode).
    config.use_sharp_yuv = method >= 4 ? 1 : 0;
    return config;
}

// libwebp reads straight (non-premultiplied) RGBA bytes.
QImage rgba(const QImage &frame) {
    return frame.convertToFormat(QImage::Format_RGBA8888);
}

} // namespace

QByteArray WebpWriter::encode_animation(const QList<QImage> &frames, int fps) const {
    if (frames.isEmpty())
        throw std::runtime_error("no frames");
    // The first frame fixes the canvas size; a later frame of another size is rejected by the
    // encoder and ends in an exception.
    const QSize size = frames.first().size();
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options))
        throw std::runtime_error("libwebp version mismatch");
    // Zero means loop forever.
    options.anim_params.loop_count = 0;
    options.allow_mixed = 0;
    options.kmax = 12;
    std::unique_ptr<WebPAnimEncoder, EncoderDeleter> encoder(
        WebPAnimEncoderNew(size.width(), size.height(), &options));
    if (!encoder)
        throw std::runtime_error("cannot create the animation encoder");

    const WebPConfig config = lossy_config(quality_, method_);
    // Start times come from the index, not from summed rounded durations, so rounding never
    // accumulates: 30 fps gives 0, 33, 67, 100. fps must be positive.
    auto timestamp = [fps](int index) {
        return static_cast<int>(std::lround(index * 1000.0 / fps));
    };
    for (int i = 0; i < frames.size(); ++i) {
        const QImage image = rgba(frames[i]);
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.width = image.width();
        picture.height = image.height();
        picture.use_argb = 1;
        const bool imported =
            WebPPictureImportRGBA(&picture, image.constBits(), static_cast<int>(image.bytesPerLine()));
        const bool added = imported && WebPAnimEncoderAdd(encoder.get(), &picture, timestamp(i), &config);
        // Freed before the check so that the throw cannot leak the picture.
        WebPPictureFree(&picture);
        if (!added)
            throw std::runtime_error(WebPAnimEncoderGetError(encoder.get()));
    }
    // A null frame marks the end and gives the last frame its duration: three frames at 30 fps end
    // at 100 ms.
    WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp(static_cast<int>(frames.size())), nullptr);

    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAssemble(encoder.get(), &data))
        throw std::runtime_error(WebPAnimEncoderGetError(encoder.get()));
    QByteArray bytes(reinterpret_cast<const char *>(data.bytes), static_cast<qsizetype>(data.size));
    WebPDataClear(&data);
    return bytes;
}

QByteArray WebpWriter::encode_still(const QImage &frame) const {
    const QImage image = rgba(frame);
    uint8_t *output = nullptr;
    const size_t size =
        WebPEncodeRGBA(image.constBits(), image.width(), image.height(),
                       static_cast<int>(image.bytesPerLine()), static_cast<float>(quality_), &output);
    // Zero bytes is how WebPEncodeRGBA reports failure.
    if (size == 0)
        throw std::runtime_error("cannot encode a still WebP");
    QByteArray bytes(reinterpret_cast<const char *>(output), static_cast<qsizetype>(size));
    WebPFree(output);
    return bytes;
}

} // namespace lintor::artgen
