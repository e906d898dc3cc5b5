/*
 * Paints the current frame of a QMovie scaled to device pixels. setMovie follows the movie's
 * frameChanged signal, on_frame_changed marks the affected rectangle for repainting, and
 * paintEvent blits the pixmap that scaled_frame returns. That pixmap comes from a cache keyed by
 * frame number alone, so a new movie, device size or hard-edge setting empties it. opaque_region
 * reads the same pixmap, so the shape matches what is painted.
 */
#include "widgets/hi_dpi_movie_label.h"

#include "widgets/animation_frames.h"

#include <QBuffer>
#include <QImageReader>
#include <QMovie>
#include <QPaintEvent>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace lintor {

namespace {

// The canvas the movie's file names in its header, read without decoding a frame.
QSize canvas_size(const QMovie &movie) {
    // A movie playing from memory has a QBuffer as its device; its bytes are read directly, which
    // leaves the buffer's read position alone while the movie uses it.
    if (const auto *buffer = qobject_cast<const QBuffer *>(movie.device()))
        return animation_canvas_size(buffer->data());
    if (movie.fileName().isEmpty())
        return {};
    QImageReader reader(movie.fileName(), movie.format());
    const QSize size = reader.size();
    return size.isEmpty() ? QSize() : size;
}

// Alpha at or above this is opaque, below it clear: the same cut for painting and for the shape.
constexpr int HARD_ALPHA_THRESHOLD = 128;

// The conversion to unpremultiplied ARGB32 comes first, so a pixel that turns opaque keeps its
// full colour instead of one darkened by its alpha. Alpha 128 becomes 255, alpha 127 a clear
// pixel.
QImage thresholded(const QImage &frame) {
    QImage image = frame.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qAlpha(line[x]) >= HARD_ALPHA_THRESHOLD ? (line[x] | 0xFF000000u) : 0u;
    }
    return image;
}

} // namespace

HiDpiMovieLabel::HiDpiMovieLabel(QWidget *parent) : QLabel(parent) {}

HiDpiMovieLabel::~HiDpiMovieLabel() = default;

QRectF HiDpiMovieLabel::target_rect(const QSize &frame_size, const QSize &render_size,
                                    const QSize &widget_size) {
    if (frame_size.isEmpty())
        return {};
    const QSize bounds = render_size.isValid() ? render_size : widget_size;
    // A 100x50 frame with a 40x40 render size in a 60x60 widget is fitted to 40x20 and placed at
    // (10, 20).
    const QSizeF fitted = QSizeF(frame_size).scaled(QSizeF(bounds), Qt::KeepAspectRatio);
    return QRectF(
        QPointF((widget_size.width() - fitted.width()) / 2.0, (widget_size.height() - fitted.height()) / 2.0),
        fitted);
}

void HiDpiMovieLabel::setRenderSize(const QSize &size) {
    if (size == m_render_size)
        return;
    m_render_size = size;
    fit_decoding();
    update();
}

void HiDpiMovieLabel::set_decode_at_shown_size(bool on) {
    m_decode_at_shown_size = on;
    fit_decoding();
}

void HiDpiMovieLabel::set_hard_edges(bool on) {
    if (on == m_hard_edges)
        return;
    m_hard_edges = on;
    m_scaled_frames.clear();
    m_scaled_bytes = 0;
    m_cached_device_size = QSize();
    update();
}

QRegion HiDpiMovieLabel::opaque_region() {
    if (!m_movie || m_movie->currentPixmap().isNull())
        return {};
    const QRectF target = current_target_rect();
    if (target.isEmpty())
        return {};
    const qreal ratio = devicePixelRatioF();
    const QPixmap frame = scaled_frame(device_size(target), ratio);
    const QImage image = frame.toImage().convertToFormat(QImage::Format_ARGB32);
    QRegion region;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        int start = -1;
        for (int x = 0; x <= image.width(); ++x) {
            // The loop goes one step past the row, where opaque is false, so a run reaching the
            // right edge is closed too. Opaque pixels 3 to 5 give a rectangle at x 3, width 3.
            const bool opaque = x < image.width() && qAlpha(line[x]) >= HARD_ALPHA_THRESHOLD;
            if (opaque && start < 0) {
                start = x;
            } else if (!opaque && start >= 0) {
                region += QRect(start, y, x - start, 1);
                start = -1;
            }
        }
    }
    // The runs were counted in device pixels; the label's coordinates are logical.
    if (ratio != 1.0)
        region = QTransform::fromScale(1.0 / ratio, 1.0 / ratio).map(region);
    return region.translated(snapped_origin(target).toPoint());
}

QSize HiDpiMovieLabel::device_size(const QRectF &target) const {
    const qreal ratio = devicePixelRatioF();
    // At least one pixel each way: a very thin frame would otherwise round to an empty size.
    return QSize(std::max(1, int(std::lround(target.width() * ratio))),
                 std::max(1, int(std::lround(target.height() * ratio))));
}

// Snapped to the device-pixel grid the blit needs no resampling at paint time.
QPointF HiDpiMovieLabel::snapped_origin(const QRectF &target) const {
    const qreal ratio = devicePixelRatioF();
    return QPointF(std::round(target.x() * ratio) / ratio, std::round(target.y() * ratio) / ratio);
}

void HiDpiMovieLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    if (!m_render_size.isValid())
        fit_decoding();
}

void HiDpiMovieLabel::fit_decoding() {
    if (!m_movie)
        return;
    // Left invalid, this makes the movie decode at its native size. A 400x200 canvas shown in a
    // 100x100 box at ratio 2 is decoded at 200x100, while a 150x100 canvas fits and stays native.
    QSize wanted;
    const QSize box =
        (m_render_size.isValid() ? m_render_size : size()) * std::max<qreal>(1.0, devicePixelRatioF());
    if (m_decode_at_shown_size && !m_native_size.isEmpty() && !box.isEmpty() &&
        (m_native_size.width() > box.width() || m_native_size.height() > box.height()))
        wanted = m_native_size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    if (m_movie->scaledSize() != wanted)
        m_movie->setScaledSize(wanted);
}

void HiDpiMovieLabel::setMovie(QMovie *movie) {
    if (m_movie == movie)
        return;
    // The old movie may go on playing, and its frames must no longer cause repaints here.
    disconnect(m_frame_connection);
    m_scaled_frames.clear();
    m_scaled_bytes = 0;
    m_cached_device_size = QSize();
    m_movie = movie;
    m_native_size = QSize();
    if (movie) {
        movie->setScaledSize(QSize());
        // Needed before fit_decoding, which asks for the native size while the canvas is unknown.
        m_native_size = canvas_size(*movie);
        fit_decoding();
        m_frame_connection = connect(movie, &QMovie::frameChanged, this, &HiDpiMovieLabel::on_frame_changed);
    }
    update();
}

QRectF HiDpiMovieLabel::current_target_rect() const {
    if (!m_movie)
        return {};
    return target_rect(m_movie->currentPixmap().size(), m_render_size, size());
}

// The rectangle painted last is included, so a frame of another size leaves no trace of the one
// before.
void HiDpiMovieLabel::on_frame_changed(int) {
    // Only the frame's box changes; a one-pixel margin covers the rounding of the snapped blit.
    const QRectF dirty = current_target_rect() | m_painted_rect;
    update(dirty.toAlignedRect().adjusted(-1, -1, 1, 1));
}

QPixmap HiDpiMovieLabel::scaled_frame(const QSize &device_size, qreal device_pixel_ratio) {
    const QPixmap source = m_movie->currentPixmap();
    const int frame = m_movie->currentFrameNumber();
    if (device_size != m_cached_device_size) {
        m_scaled_frames.clear();
        m_scaled_bytes = 0;
        m_cached_device_size = device_size;
    }
    // A negative number names no frame, so nothing is looked up or kept under it.
    if (frame >= 0) {
        const auto found = m_scaled_frames.constFind(frame);
        if (found != m_scaled_frames.constEnd())
            return *found;
    }
    QPixmap scaled = source.size() == device_size
                         ? source
                         : source.scaled(device_size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Done after the scaling, because smoothing makes new half-transparent edge pixels.
    if (m_hard_edges)
        scaled = QPixmap::fromImage(thresholded(scaled.toImage()));
    scaled.setDevicePixelRatio(device_pixel_ratio);
    const qint64 bytes = qint64(device_size.width()) * device_size.height() * 4;
    // At 512x512 a frame takes 1 MiB, so 64 fit the budget. Later frames are scaled at each paint,
    // and the kept ones stay.
    if (frame >= 0 && m_scaled_bytes + bytes <= SCALED_FRAME_BUDGET_BYTES) {
        m_scaled_frames.insert(frame, scaled);
        m_scaled_bytes += bytes;
    }
    return scaled;
}

void HiDpiMovieLabel::paintEvent(QPaintEvent *event) {
    if (!m_movie || m_movie->currentPixmap().isNull()) {
        m_painted_rect = QRectF();
        QLabel::paintEvent(event);
        return;
    }
    const QRectF target = current_target_rect();
    m_painted_rect = target;
    if (target.isEmpty())
        return;
    const QPixmap frame = scaled_frame(device_size(target), devicePixelRatioF());
    QPainter painter(this);
    painter.drawPixmap(snapped_origin(target), frame);
}

} // namespace lintor
