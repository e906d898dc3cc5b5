#pragma once

#include <QFrame>
#include <QPoint>

#include <optional>

namespace lintor {

// The viewer's title bar: dragging it with the left button moves the (frameless) window.
class ImageViewerToolbar : public QFrame {
    Q_OBJECT

public:
    explicit ImageViewerToolbar(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::optional<QPoint> m_drag_offset;
};

} // namespace lintor
