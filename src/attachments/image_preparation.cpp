// GLib, under libvips, names members "signals": it must come before Qt defines that word.
#include <vips/vips8>

#include "attachments/image_preparation.h"

#include "attachments/attachment_texts.h"
#include "common/constants.h"
#include "common/value_error.h"

#include <webp/mux.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <cmath>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

namespace lintor {

using vips::VImage;

struct DecodedPicture::Pixels {
    VImage image;
};

int DecodedPicture::width() const {
    return m_pixels ? m_pixels->image.width() : 0;
}
int DecodedPicture::height() const {
    return m_pixels ? m_pixels->image.height() : 0;
}
bool DecodedPicture::has_alpha() const {
    return m_pixels && m_pixels->image.bands() == 4;
}

namespace {

void init_vips_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        vips_init("lintor");
        // Loaders that are not meant for hostile input (ImageMagick, PDF and the like) stay off;
        // only the formats allow-listed below are read anyway.
        vips_block_untrusted_set(TRUE);
        // Results are never asked for twice; a cache would only keep decoded pictures alive.
        vips_cache_set_max(0);
    });
}

enum class SourceFormat { png, jpeg, gif, webp, bmp };

std::optional<SourceFormat> vips_format(const QByteArray &content) {
    const char *loader = vips_foreign_find_load_buffer(content.constData(), size_t(content.size()));
    vips_error_clear();
    if (!loader)
        return std::nullopt;
    // The loader's type name; builds differ in which library reads PNG and GIF.
    const std::string name(loader);
    if (name == "VipsForeignLoadPngBuffer" || name == "VipsForeignLoadSpngBuffer")
        return SourceFormat::png;
    if (name == "VipsForeignLoadJpegBuffer")
        return SourceFormat::jpeg;
    if (name == "VipsForeignLoadNsgifBuffer" || name == "VipsForeignLoadGifBuffer")
        return SourceFormat::gif;
    if (name == "VipsForeignLoadWebpBuffer")
        return SourceFormat::webp;
    return std::nullopt;
}

bool looks_like_bmp(const QByteArray &content) {
    return content.startsWith("BM");
}

[[noreturn]] void unreadable() {
    throw ValueError(attachment_texts::IMAGE_UNREADABLE);
}

void check_pixels(qint64 width, qint64 height) {
    if (width <= 0 || height <= 0)
        unreadable();
    if (width * height > MAX_PIXELS)
        throw ValueError(attachment_texts::IMAGE_TOO_MANY_PIXELS);
}

// libvips has no BMP reader of its own that is safe for input from outside; Qt's is. The size is
// read from the header before any pixel is decoded.
VImage decode_bmp(const QByteArray &content) {
    QByteArray bytes = content;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    const QSize size = reader.size();
    if (!size.isValid())
        unreadable();
    check_pixels(size.width(), size.height());
    QImage image = reader.read();
    if (image.isNull())
        unreadable();
    const bool alpha = image.hasAlphaChannel();
    image = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const int bands = alpha ? 4 : 3;
    const size_t row = size_t(image.width()) * size_t(bands);
    std::vector<unsigned char> pixels(row * size_t(image.height()));
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(pixels.data() + row * size_t(y), image.constScanLine(y), row);
    // An image made over memory is already "in memory" to libvips, so copy_memory() would keep
    // pointing at this buffer, which goes at the end of the function: libvips takes its own copy.
    VipsImage *copied = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), image.width(),
                                                        image.height(), bands, VIPS_FORMAT_UCHAR);
    if (!copied)
        throw vips::VError();
    return VImage(copied);
}

// Pixels only: EXIF, XMP, IPTC, colour profiles and comments go, whatever the encoder would keep.
VImage without_metadata(VImage image) {
    gchar **fields = vips_image_get_fields(image.get_image());
    for (gchar **field = fields; field && *field; ++field) {
        const std::string name(*field);
        const bool metadata = name.rfind("exif-", 0) == 0 || name == "xmp-data" || name == "iptc-data" ||
                              name == "icc-profile-data" || name.rfind("png-comment", 0) == 0 ||
                              name == "orientation" || name == "gif-comment";
        if (metadata)
            image.remove(name.c_str());
    }
    g_strfreev(fields);
    return image;
}

// Upright, 8-bit sRGB with or without alpha, fully decoded into memory.
VImage decode_with_vips(const QByteArray &content) {
    VImage image = VImage::new_from_buffer(content.constData(), size_t(content.size()), "",
                                           VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
    check_pixels(image.width(), image.height());
    image = image.autorot();
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB)
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    const bool alpha = image.has_alpha();
    if (image.format() != VIPS_FORMAT_UCHAR)
        image = image.cast(VIPS_FORMAT_UCHAR);
    VImage colour = image.bands() == 3 ? image : image.extract_band(0, VImage::option()->set("n", 3));
    if (alpha)
        colour = colour.bandjoin(image.extract_band(image.bands() - 1));
    return without_metadata(colour.copy_memory());
}

QSize fitted(int width, int height, int edge) {
    if (width <= edge && height <= edge)
        return {width, height};
    const double scale = double(edge) / double(std::max(width, height));
    return {std::max(1, int(std::lround(width * scale))), std::max(1, int(std::lround(height * scale)))};
}

VImage shrunk(const VImage &image, QSize target) {
    if (target.width() == image.width() && target.height() == image.height())
        return image;
    const double hscale = double(target.width()) / image.width();
    const double vscale = double(target.height()) / image.height();
    const auto resize = [&](const VImage &in) {
        return in.resize(hscale,
                         VImage::option()->set("vscale", vscale)->set("kernel", VIPS_KERNEL_LANCZOS3));
    };
    VImage out;
    if (image.bands() == 4) {
        // Resampled premultiplied, so transparent pixels lend no colour to their neighbours.
        out = resize(image.premultiply()).unpremultiply().cast(VIPS_FORMAT_UCHAR);
    } else {
        out = resize(image);
    }
    if (out.width() > target.width() || out.height() > target.height())
        out = out.crop(0, 0, std::min(out.width(), target.width()), std::min(out.height(), target.height()));
    return out;
}

// libvips writes a fresh EXIF block (resolution, orientation) into WebP even when asked to strip;
// the container's metadata chunks are taken out afterwards, so none ever leaves this machine.
QByteArray without_metadata_chunks(const QByteArray &webp) {
    const WebPData input{reinterpret_cast<const uint8_t *>(webp.constData()), size_t(webp.size())};
    WebPMux *mux = WebPMuxCreate(&input, 0);
    if (!mux)
        return {};
    for (const char *chunk : {"EXIF", "XMP ", "ICCP"})
        WebPMuxDeleteChunk(mux, chunk);
    WebPData output;
    WebPDataInit(&output);
    QByteArray bytes;
    if (WebPMuxAssemble(mux, &output) == WEBP_MUX_OK)
        bytes = QByteArray(reinterpret_cast<const char *>(output.bytes), qsizetype(output.size));
    WebPDataClear(&output);
    WebPMuxDelete(mux);
    return bytes;
}

QByteArray encode_webp(const VImage &image, bool lossless, int quality, int method) {
    VipsBlob *blob = image.webpsave_buffer(VImage::option()
                                               ->set("Q", quality)
                                               ->set("lossless", lossless)
                                               ->set("effort", method)
                                               ->set("strip", true));
    size_t length = 0;
    const void *data = vips_blob_get(blob, &length);
    QByteArray bytes(static_cast<const char *>(data), qsizetype(length));
    vips_area_unref(VIPS_AREA(blob));
    return without_metadata_chunks(bytes);
}

} // namespace

DecodedPicture decode_picture(const QByteArray &content, bool screenshot) {
    if (content.isEmpty() || content.size() > MAX_BYTES)
        throw ValueError(attachment_texts::IMAGE_EMPTY_OR_LARGE);
    init_vips_once();
    DecodedPicture picture;
    try {
        const std::optional<SourceFormat> format = vips_format(content);
        VImage image;
        if (format)
            image = decode_with_vips(content);
        else if (looks_like_bmp(content))
            image = decode_bmp(content);
        else
            unreadable();
        const bool lossless_source = !format || *format == SourceFormat::png;
        picture.m_pixels = std::make_shared<const DecodedPicture::Pixels>(DecodedPicture::Pixels{image});
        picture.m_lossless = screenshot || lossless_source;
    } catch (const vips::VError &) {
        vips_error_clear();
        unreadable();
    } catch (const std::bad_alloc &) {
        unreadable();
    }
    return picture;
}

AttachmentVariant image_variant(const DecodedPicture &picture, bool thumbnail, bool lossless) {
    if (!picture.m_pixels)
        unreadable();
    const VImage &source = picture.m_pixels->image;
    const qsizetype limit = thumbnail ? MAX_THUMBNAIL_BYTES : MAX_BYTES;
    const bool encode_lossless = lossless && !thumbnail;
    AttachmentVariant variant;
    try {
        const VImage image =
            shrunk(source, fitted(source.width(), source.height(), thumbnail ? THUMB_EDGE : MAX_IMAGE_EDGE));
        QByteArray data;
        if (thumbnail) {
            data = encode_webp(image, false, 78, 4);
        } else if (encode_lossless) {
            // The fast setting first; the slow one only when the fast result is too large.
            data = encode_webp(image, true, 50, 1);
            if (data.size() > MAX_BYTES)
                data = encode_webp(image, true, 85, 4);
        } else {
            data = encode_webp(image, false, 85, 4);
        }
        variant.data = data;
        variant.width = image.width();
        variant.height = image.height();
    } catch (const vips::VError &) {
        vips_error_clear();
        unreadable();
    } catch (const std::bad_alloc &) {
        unreadable();
    }
    if (variant.data.isEmpty() || variant.data.size() > limit)
        throw ValueError(attachment_texts::IMAGE_STILL_TOO_LARGE);
    variant.mime_type = QStringLiteral("image/webp");
    return variant;
}

PreparedImage prepare_image(const QByteArray &content, bool screenshot) {
    const DecodedPicture picture = decode_picture(content, screenshot);
    // The thumbnail encodes beside the full variant; the future's destructor waits for it even
    // when the full variant fails first.
    std::future<AttachmentVariant> thumbnail =
        std::async(std::launch::async, [picture] { return image_variant(picture, true); });
    PreparedImage prepared;
    prepared.image = image_variant(picture, false, picture.lossless());
    prepared.thumbnail = thumbnail.get();
    return prepared;
}

} // namespace lintor
