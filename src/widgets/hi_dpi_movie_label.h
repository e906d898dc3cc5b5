#pragma once

#include <QHash>
#include <QLabel>
#include <QMovie>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QRegion>

namespace lintor {

// A QLabel that plays a QMovie sharp on high-DPI screens and at any size without re-decoding:
// the movie always decodes at its native resolution, and each frame is scaled once per target
// device size and kept, so steady playback only blits ready pixmaps. Repaints happen only when
// the movie shows a new frame or the render size changes.
class HiDpiMovieLabel : public QLabel {
    Q_OBJECT

public:
    explicit HiDpiMovieLabel(QWidget *parent = nullptr);
    ~HiDpiMovieLabel() override;

    // The box into which frames are fitted (aspect ratio kept, growing as well as shrinking),
    // centred in the label. Invalid (the initial value) stands for the label's own size.
    void setRenderSize(const QSize &size);
    QSize renderSize() const { return m_render_size; }

    // Clears the movie's scaled size, so it decodes at native resolution (or at the shown size,
    // see set_decode_at_shown_size), and shows it (null removes it). The label does not own the
    // movie; a movie deleted while shown simply leaves the label blank. The label follows the
    // movie's frame changes itself rather than through QLabel's own movie handling, which would
    // repaint the frame's native rectangle instead of the scaled one.
    void setMovie(QMovie *movie);
    QMovie *movie() const { return m_movie.data(); }

    // With it on, the movie decodes its frames at the size they are shown (fitted into the render
    // box in device pixels, never enlarged) instead of the file's own: an animation kept whole
    // (QMovie::CacheAll) then costs what it shows, not what its file holds. A frame decoded
    // before a change of size is scaled at paint time like any other. Off by default.
    void set_decode_at_shown_size(bool on);

    // With it on, every pixel of a frame is painted either opaque or not at all (alpha at least
    // half), for a window that cannot show translucency: there a half-transparent edge pixel
    // reaches the screen darkened towards black, and the window's shape cuts at that same
    // threshold (opaque_region()). Off by default.
    void set_hard_edges(bool on);
    bool hard_edges() const { return m_hard_edges; }
    // The pixels of the current frame, as painted, whose alpha is at least half, in the label's
    // coordinates; empty without a frame.
    QRegion opaque_region();

    // Where a frame of `frame_size` is painted in a widget of `widget_size` given the render
    // size `render_size` (invalid: the widget size).
    static QRectF target_rect(const QSize &frame_size, const QSize &render_size, const QSize &widget_size);

    // Scaled frames kept per label at most; a longer animation scales the rest at paint time.
    static constexpr qint64 SCALED_FRAME_BUDGET_BYTES = 64 * 1024 * 1024;

    // Frames scaled and kept for the current target size (for diagnostics and tests).
    int scaled_frame_count() const { return int(m_scaled_frames.size()); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void on_frame_changed(int frame_number);
    QPixmap scaled_frame(const QSize &device_size, qreal device_pixel_ratio);
    QRectF current_target_rect() const;
    QSize device_size(const QRectF &target) const;
    QPointF snapped_origin(const QRectF &target) const;
    void fit_decoding();

    QSize m_render_size;
    QPointer<QMovie> m_movie;
    QMetaObject::Connection m_frame_connection;
    QSize m_cached_device_size;
    QHash<int, QPixmap> m_scaled_frames;
    qint64 m_scaled_bytes = 0;
    QRectF m_painted_rect;
    bool m_decode_at_shown_size = false;
    bool m_hard_edges = false;
    QSize m_native_size; // the movie's canvas, read from its header
};

} // namespace lintor
