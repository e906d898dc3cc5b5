/*
 * Plays a QMovie with each frame scaled to the device pixels it covers. A frame change marks the
 * old and new rectangles for repaint; paintEvent() then takes the picture from scaled_frame(),
 * which keeps results by frame number for one device size at a time. Apart from that,
 * fit_decoding() can make the movie itself decode smaller, based on the canvas size read when the
 * movie is set.
 */
#include "widgets/hi_dpi_movie_label.h"

#include "widgets/animation_frames.h"

#include <QBuffer>
#include <QImageReader>
#include <QMovie>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lintor {

namespace {

// The canvas the movie's file names in its header, read without decoding a frame.
QSize canvas_size(const QMovie &movie) {
    // Reads the buffer's bytes directly, leaving the position from which the movie itself reads
    // untouched.
    if (const auto *buffer = qobject_cast<const QBuffer *>(movie.device()))
        return animation_canvas_size(buffer->data());
    // With another kind of device the size stays unknown, and fit_decoding() then leaves the movie
    // at native resolution.
    if (movie.fileName().isEmpty())
        return {};
    QImageReader reader(movie.fileName(), movie.format());
    const QSize size = reader.size();
    return size.isEmpty() ? QSize() : size;
}

} // namespace

HiDpiMovieLabel::HiDpiMovieLabel(QWidget *parent) : QLabel(parent) {}

HiDpiMovieLabel::~HiDpiMovieLabel() = default;

QRectF HiDpiMovieLabel::target_rect(const QSize &frame_size, const QSize &render_size,
                                    const QSize &widget_size) {
    if (frame_size.isEmpty())
        return {};
    // A 100x50 frame with a 40x40 render size in a 60x60 widget is fitted to 40x20 and placed at
    // (10, 20).
    const QSize bounds = render_size.isValid() ? render_size : widget_size;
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

void HiDpiMovieLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    // With a render size set, resizing the label only moves the frame.
    if (!m_render_size.isValid())
        fit_decoding();
}

void HiDpiMovieLabel::fit_decoding() {
    if (!m_movie)
        return;
    // Left invalid, this tells the movie to decode at native size.
    QSize wanted;
    const QSize box =
        (m_render_size.isValid() ? m_render_size : size()) * std::max<qreal>(1.0, devicePixelRatioF());
    // A 512x512 movie in a 100x100 box at ratio 2 decodes at 200x200; a 150x150 one already fits
    // those 200 pixels and is left alone.
    if (m_decode_at_shown_size && !m_native_size.isEmpty() && !box.isEmpty() &&
        (m_native_size.width() > box.width() || m_native_size.height() > box.height()))
        wanted = m_native_size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    if (m_movie->scaledSize() != wanted)
        m_movie->setScaledSize(wanted);
}

void HiDpiMovieLabel::setMovie(QMovie *movie) {
    if (m_movie == movie)
        return;
    disconnect(m_frame_connection);
    // Kept frames are keyed by number alone, so those of the previous movie would otherwise be
    // shown for the new one.
    m_scaled_frames.clear();
    m_scaled_bytes = 0;
    m_cached_device_size = QSize();
    m_movie = movie;
    m_native_size = QSize();
    if (movie) {
        // A scaled size left from earlier use is cleared first, since fit_decoding() may return
        // early or find nothing to change.
        movie->setScaledSize(QSize());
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

void HiDpiMovieLabel::on_frame_changed(int) {
    // Only the frame's box changes; a one-pixel margin covers the rounding of the snapped blit.
    const QRectF dirty = current_target_rect() | m_painted_rect;
    // The rectangle painted last is included so that no rest of a larger or differently placed
    // frame stays visible.
    update(dirty.toAlignedRect().adjusted(-1, -1, 1, 1));
}

QPixmap HiDpiMovieLabel::scaled_frame(const QSize &device_size, qreal device_pixel_ratio) {
    const QPixmap source = m_movie->currentPixmap();
    const int frame = m_movie->currentFrameNumber();
    // Only one target size is kept, so a new render size or screen ratio empties the store here,
    // at the next paint.
    if (device_size != m_cached_device_size) {
        m_scaled_frames.clear();
        m_scaled_bytes = 0;
        m_cached_device_size = device_size;
    }
    // The number is negative while the movie has no current frame; such a picture is neither
    // looked up nor kept.
    if (frame >= 0) {
        const auto found = m_scaled_frames.constFind(frame);
        if (found != m_scaled_frames.constEnd())
            return *found;
    }
    QPixmap scaled = source.size() == device_size
                         ? source
                         : source.scaled(device_size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Makes the pixmap cover its logical size: 200 pixels at ratio 2 are drawn 100 units wide.
    scaled.setDevicePixelRatio(device_pixel_ratio);
    const qint64 bytes = qint64(device_size.width()) * device_size.height() * 4;
    // Nothing is evicted when the budget is full; frames kept earlier stay and the others are
    // scaled at each paint. At 200x200 a frame takes 160,000 bytes, so 419 fit.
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
    const qreal ratio = devicePixelRatioF();
    // Rounded to whole pixels, so 33 units at ratio 1.5 become 50. At least one pixel per side
    // keeps a very thin frame from scaling to a null pixmap.
    const QSize device_size(std::max(1, int(std::lround(target.width() * ratio))),
                            std::max(1, int(std::lround(target.height() * ratio))));
    const QPixmap frame = scaled_frame(device_size, ratio);
    // Snapped to the device-pixel grid the blit needs no resampling at paint time.
    const QPointF origin(std::round(target.x() * ratio) / ratio, std::round(target.y() * ratio) / ratio);
    QPainter painter(this);
    painter.drawPixmap(origin, frame);
}

} // namespace lintor
