/*
 * Decodes WebP and GIF animations into frames scaled for display, each with its delay at the same
 * index. decode_animation_frames chooses the decoder by the first four bytes: RIFF goes to
 * libwebp, everything else to Qt's image reader as a GIF. Both paths refuse an oversized canvas
 * before decoding, then stop at a frame count and at a total of shown pixels. Stopping early keeps
 * the frames decoded so far, so a file damaged midway still yields its beginning.
 * animation_canvas_size reads the dimensions without decoding frames.
 */
#include "widgets/animation_frames.h"

#include "widgets/animation_movie.h"

#include <QBuffer>
#include <QImageReader>

#include <webp/demux.h>

#include <algorithm>
#include <memory>

namespace lintor {

namespace {

// The size a frame of `natural` is shown at inside `bound`: fitted, never enlarged.
QSize fitted_size(const QSize &natural, const QSize &bound) {
    if (natural.width() <= bound.width() && natural.height() <= bound.height())
        return natural;
    // 1000x500 inside 200x200 becomes 200x100. A very flat picture could round to nothing, 1000x2
    // inside 100x100 to 100x0, so each side is kept at 1 or more.
    return natural.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// WebP through libwebp's own animation decoder: it composes every frame into one canvas it reuses,
// where an image reader allocates a full-size picture per frame. Frames come premultiplied.
AnimationFrames decode_webp(const QByteArray &bytes, const QSize &bound, int max_frames) {
    AnimationFrames result;
    WebPAnimDecoderOptions options;
    // Fails when the libwebp in use does not match the headers this was built with.
    if (!WebPAnimDecoderOptionsInit(&options))
        return result;
    // Premultiplied, in QImage's ARGB32 byte order on this machine.
    options.color_mode = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? MODE_bgrA : MODE_Argb;
    options.use_threads = 0;
    // Only points at the caller's bytes, which the decoder goes on reading for as long as it
    // lives.
    WebPData data{reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())};
    const std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)> decoder(
        WebPAnimDecoderNew(&data, &options), &WebPAnimDecoderDelete);
    WebPAnimInfo info;
    // The canvas may exceed the pixel budget fourfold, because the budget itself counts frames at
    // the size they are shown. The product is taken in 64 bits so that it cannot wrap.
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info) || info.canvas_width == 0 ||
        info.canvas_height == 0 || qint64(info.canvas_width) * info.canvas_height > MAX_ANIMATION_PIXELS * 4)
        return result;
    const QSize canvas(int(info.canvas_width), int(info.canvas_height));
    const QSize shown = fitted_size(canvas, bound);
    const int limit =
        std::min({int(std::max<uint32_t>(info.frame_count, 1)), MAX_ANIMATION_FRAMES, max_frames});
    qint64 pixels = 0;
    int previous_timestamp = 0;
    while (int(result.frames.size()) < limit && WebPAnimDecoderHasMoreFrames(decoder.get())) {
        uint8_t *pixels_out = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder.get(), &pixels_out, &timestamp) || !pixels_out)
            break;
        // Counted before the frame is stored, so the one that would pass the budget is left out.
        // At 200x100 each frame costs 20000 pixels.
        pixels += qint64(shown.width()) * shown.height();
        if (pixels > MAX_ANIMATION_PIXELS)
            break;
        // A view of the decoder's canvas, valid until the next frame: scaled (or copied) at once.
        const QImage frame(pixels_out, canvas.width(), canvas.height(), canvas.width() * 4,
                           QImage::Format_ARGB32_Premultiplied);
        result.frames.push_back(shown == canvas
                                    ? frame.copy()
                                    : frame.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        // libwebp gives the time at which a frame ends, so the difference is how long it shows:
        // timestamps 100 and 250 mean delays of 100 and 150 ms.
        const int delay = timestamp - previous_timestamp;
        previous_timestamp = timestamp;
        // A delay of 0 or less gets the default; a positive one is only raised to the minimum.
        result.delays_ms.push_back(delay > 0 ? std::max(delay, MIN_FRAME_DELAY_MS) : DEFAULT_FRAME_DELAY_MS);
    }
    return result;
}

} // namespace

AnimationFrames decode_animation_frames(const QByteArray &bytes, const QSize &bound, int max_frames) {
    AnimationFrames result;
    // Past this point max_frames is at least 1 and the bound has an area, which both decoders rely
    // on.
    if (bytes.isEmpty() || bound.isEmpty() || max_frames < 1)
        return result;
    if (bytes.startsWith("RIFF"))
        return decode_webp(bytes, bound, max_frames);
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return result;
    QImageReader reader(&buffer, QByteArrayLiteral("gif"));
    // A hostile header may claim a canvas far beyond anything shown here; refuse before decoding.
    const QSize canvas = reader.size();
    // A size the reader cannot tell is let through; the pixel budget in the loop still applies.
    if (canvas.isValid() && qint64(canvas.width()) * canvas.height() > MAX_ANIMATION_PIXELS * 4)
        return result;
    // Some handlers start over after the last frame instead of ending: stop at the count they name.
    const int named = reader.imageCount();
    // A count of 0 means the handler names none, and the general maximum takes its place.
    const int limit =
        std::min(named > 0 ? std::min(named, MAX_ANIMATION_FRAMES) : MAX_ANIMATION_FRAMES, max_frames);
    QSize shown;
    qint64 pixels = 0;
    while (int(result.frames.size()) < limit) {
        QImage frame = reader.read();
        if (frame.isNull())
            break;
        // The first frame fixes the size and later ones are scaled to it, so the whole animation
        // has one frame size.
        if (shown.isEmpty())
            shown = fitted_size(frame.size(), bound);
        if (frame.size() != shown)
            frame = frame.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        pixels += qint64(shown.width()) * shown.height();
        if (pixels > MAX_ANIMATION_PIXELS)
            break;
        // Asked after read(), when it gives the wait until the next frame, which is how long this
        // one shows.
        const int delay = reader.nextImageDelay();
        result.frames.push_back(frame.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        result.delays_ms.push_back(delay > 0 ? std::max(delay, MIN_FRAME_DELAY_MS) : DEFAULT_FRAME_DELAY_MS);
        if (!reader.canRead())
            break;
    }
    return result;
}

AnimationFrames decode_animation_file(const QString &path, const QSize &bound, int max_frames) {
    return decode_animation_frames(read_animation_bytes(path), bound, max_frames);
}

QSize animation_canvas_size(const QByteArray &bytes) {
    if (bytes.isEmpty())
        return {};
    if (bytes.startsWith("RIFF")) {
        WebPData data{reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())};
        // The demuxer parses only the container's structure, and is null when the data cannot be
        // parsed.
        const std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demuxer(WebPDemux(&data),
                                                                               &WebPDemuxDelete);
        if (!demuxer)
            return {};
        const QSize size(int(WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_WIDTH)),
                         int(WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_HEIGHT)));
        // A size with an empty side becomes the invalid QSize(), the same answer as for unreadable
        // bytes.
        return size.isEmpty() ? QSize() : size;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer, QByteArrayLiteral("gif"));
    const QSize size = reader.size();
    return size.isEmpty() ? QSize() : size;
}

} // namespace lintor
