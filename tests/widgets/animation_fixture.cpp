/*
 * Encodes solid-colour images as an endlessly looping animated WebP with libwebp's animation
 * encoder.
 */
#include "animation_fixture.h"

#include <QImage>

#include <webp/encode.h>
#include <webp/mux.h>

QByteArray animated_webp(const QSize &size, const QList<QColor> &colours, int frame_ms) {
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    options.anim_params.loop_count = 0;
    WebPAnimEncoder *encoder = WebPAnimEncoderNew(size.width(), size.height(), &options);
    WebPConfig config;
    WebPConfigInit(&config);
    // Lossless coding keeps the given colours exact, so a test can compare decoded pixels with the
    // colours it passed in.
    config.lossless = 1;
    int timestamp = 0;
    for (const QColor &colour : colours) {
        QImage image(size, QImage::Format_RGBA8888);
        image.fill(colour);
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.use_argb = 1;
        picture.width = size.width();
        picture.height = size.height();
        WebPPictureImportRGBA(&picture, image.constBits(), int(image.bytesPerLine()));
        WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        timestamp += frame_ms;
    }
    // The null frame marks the end: its timestamp gives the last frame its duration. Three frames
    // at 40 ms start at 0, 40 and 80 and end at 120.
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData data;
    WebPDataInit(&data);
    WebPAnimEncoderAssemble(encoder, &data);
    QByteArray bytes(reinterpret_cast<const char *>(data.bytes), qsizetype(data.size));
    WebPDataClear(&data);
    WebPAnimEncoderDelete(encoder);
    return bytes;
}
