#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>

namespace lintor {

// Where the screenshot overlay learns which rectangles lie under the pointer: the desktop's
// top-level windows, taken once before the overlay showed (so the overlay is never among them),
// and the interface elements inside them, asked for point by point. All rectangles and points are
// global logical desktop coordinates. A source may be slow or never answer; the overlay works on
// without elements then. Lives on the GUI thread; every signal arrives there.
//
//     auto source = std::make_unique<NullSnapSource>();   // nothing to snap to
//     ScreenshotOverlay overlay(desktop, {.snap_source = std::move(source)});
class SnapSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The top-level window frames, topmost first.
    virtual QList<QRect> window_rects() const = 0;
    // Asks for the nested element rectangles at `point`; the answer (if any) comes as `detected`.
    // Called on every pointer move: a source skips repeats and keeps only the newest point while a
    // request is in flight.
    virtual void request(const QPoint &point) = 0;
    // The overlay's selection was reset: the next request must not be skipped as a repeat.
    virtual void forget_last_point() {}
    // The overlay closes: end any work; no `detected` follows.
    virtual void stop() = 0;

signals:
    // Element rectangles at `point`, outermost first; may be empty.
    void detected(const QPoint &point, const QList<QRect> &rects);
};

} // namespace lintor
