#pragma once

#include <QGraphicsView>
#include <QPixmap>

class QGraphicsPixmapItem;

namespace lintor {

// Shows one pixmap; the wheel and zoom_by() scale it around the pointer within [MIN_ZOOM,
// MAX_ZOOM], dragging pans, a double click fits it again. A picture whose fitted zoom already
// lies outside the limits (a long screenshot fits far below MIN_ZOOM, a small icon far above
// MAX_ZOOM) may still be stepped towards them, so it never gets stuck.
class ZoomableImageView : public QGraphicsView {
    Q_OBJECT

public:
    static constexpr double MIN_ZOOM = 0.08;
    static constexpr double MAX_ZOOM = 12.0;
    static constexpr double ZOOM_STEP = 1.18;

    explicit ZoomableImageView(QWidget *parent = nullptr);

    // Shows `pixmap` with the scene rectangle set to it, then fits it.
    void set_pixmap(const QPixmap &pixmap);
    // Swaps the pixmap keeping the current transform (the caller adjusts it); see
    // ImageViewer::replace_preview.
    void replace_pixmap(const QPixmap &pixmap);
    QPixmap pixmap() const;

    // Resets the transform and fits the whole pixmap, aspect ratio kept; nothing for a null one.
    void fit_image();
    // Scales by `factor` when zoom_step_allowed(zoom(), factor).
    void zoom_by(double factor);
    // A step lands inside [MIN_ZOOM, MAX_ZOOM], or at least ends nearer to it than it started.
    static bool zoom_step_allowed(double zoom, double factor);
    double zoom() const { return m_zoom; }
    // Makes `zoom` follow a transform set from outside.
    void sync_zoom_with_transform();

signals:
    void context_menu_requested(const QPoint &global_position);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    static double distance_outside_limits(double zoom);

    QGraphicsPixmapItem *m_item;
    double m_zoom = 1.0;
};

} // namespace lintor
