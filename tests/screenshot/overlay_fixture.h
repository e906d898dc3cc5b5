/*
 * Gives widget tests a drawn desktop, a snap source they control and helpers that send mouse and
 * wheel events. The events go straight to the widget through sendEvent(), so its handlers have run
 * when a helper returns, and points are in the widget's own coordinates. The windows painted in
 * the picture and those given to FakeSnapSource are not linked: a test that wants them to agree
 * passes WINDOW_A and WINDOW_B itself.
 */
#pragma once

#include "screenshot/desktop_capture.h"
#include "screenshot/snap_source.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QWidget>

namespace lintor::test {

// A snap source that answers what the test says: fixed windows, and element reports sent by hand.
class FakeSnapSource : public SnapSource {
    Q_OBJECT

public:
    explicit FakeSnapSource(QList<QRect> windows) : m_windows(std::move(windows)) {}

    QList<QRect> window_rects() const override { return m_windows; }
    // Only records the point. Nothing is reported until the test calls answer(), so it decides
    // when a reply arrives, or that none does.
    void request(const QPoint &point) override { requests.append(point); }
    void forget_last_point() override { ++forgets; }
    void stop() override { ++stops; }
    // The point need not be one that was requested, which lets a test play a late or unrelated
    // reply.
    void answer(const QPoint &point, const QList<QRect> &rects) { emit detected(point, rects); }

    QList<QPoint> requests;
    int forgets = 0;
    int stops = 0;

private:
    QList<QRect> m_windows;
};

// The two windows of the sample desktop, in desktop coordinates.
inline const QRect WINDOW_A(100, 80, 500, 400);
// Starts at x 700 while WINDOW_A ends at x 599, so the two never overlap and bare desktop lies
// between them.
inline const QRect WINDOW_B(700, 200, 450, 350);

// A 1280 × 800 desktop: a warm gradient with a grid (so that dimming, pixelation and any shift of
// the picture show) and two windows with title bars.
inline DesktopPicture sample_desktop(const QRect &geometry = QRect(0, 0, 1280, 800)) {
    QImage picture(geometry.size(), QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, geometry.width(), geometry.height());
    gradient.setColorAt(0, QColor(0x6C, 0x8E, 0xBF));
    gradient.setColorAt(1, QColor(0xE8, 0xA8, 0x7C));
    painter.fillRect(picture.rect(), gradient);
    painter.setPen(QColor(255, 255, 255, 60));
    for (int x = 0; x < geometry.width(); x += 16)
        painter.drawLine(x, 0, x, geometry.height());
    for (int y = 0; y < geometry.height(); y += 16)
        painter.drawLine(0, y, geometry.width(), y);
    const auto window = [&](const QRect &frame, const QColor &title, const QString &text) {
        // Frames are in desktop coordinates but the picture starts at 0,0. With a desktop at (100,
        // 50), WINDOW_A is painted at (0, 30).
        const QRect local = frame.translated(-geometry.topLeft());
        painter.fillRect(local, QColor(0xFB, 0xF8, 0xF4));
        painter.fillRect(QRect(local.topLeft(), QSize(local.width(), 28)), title);
        painter.setPen(QColor(0x3B, 0x29, 0x27));
        for (int line = 0; line < 10; ++line)
            painter.drawText(local.adjusted(16, 44 + line * 22, -16, 0), Qt::AlignLeft | Qt::AlignTop,
                             text + QStringLiteral(" %1").arg(line + 1));
        painter.setPen(QColor(0x8C, 0x7A, 0x77));
        // A one-pixel outline reaches one pixel past the rectangle's width and height, so both are
        // reduced to keep it inside the frame.
        painter.drawRect(local.adjusted(0, 0, -1, -1));
    };
    window(WINDOW_A, QColor(0xF0, 0x50, 0x47), QStringLiteral("Notes — line"));
    window(WINDOW_B, QColor(0x51, 0x45, 0x43), QStringLiteral("Terminal $ make"));
    // Painting ends before the picture is copied into the result.
    painter.end();
    return {geometry, picture};
}

inline void send_mouse(QWidget *widget, QEvent::Type type, const QPoint &point, Qt::MouseButton button,
                       Qt::MouseButtons buttons) {
    // `button` is the one that caused the event and `buttons` those held after it, so a press
    // names its button in both and a release leaves the second empty.
    QMouseEvent event(type, QPointF(point), QPointF(widget->mapToGlobal(point)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// QApplication passes on a move without a held button only if the widget has mouse tracking on.
inline void hover(QWidget *widget, const QPoint &point) {
    send_mouse(widget, QEvent::MouseMove, point, Qt::NoButton, Qt::NoButton);
}

inline void press(QWidget *widget, const QPoint &point, Qt::MouseButton button = Qt::LeftButton) {
    send_mouse(widget, QEvent::MouseButtonPress, point, button, button);
}

inline void drag_to(QWidget *widget, const QPoint &point) {
    send_mouse(widget, QEvent::MouseMove, point, Qt::NoButton, Qt::LeftButton);
}

inline void release(QWidget *widget, const QPoint &point, Qt::MouseButton button = Qt::LeftButton) {
    send_mouse(widget, QEvent::MouseButtonRelease, point, button, Qt::NoButton);
}

// Qt reports the second press as a double click instead of a press, so the sequence has one press
// but two releases.
inline void double_click(QWidget *widget, const QPoint &point) {
    send_mouse(widget, QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::LeftButton);
    send_mouse(widget, QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton);
    send_mouse(widget, QEvent::MouseButtonDblClick, point, Qt::LeftButton, Qt::LeftButton);
    send_mouse(widget, QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton);
}

// A whole drag from `from` to `to` through `steps` moves.
inline void drag(QWidget *widget, const QPoint &from, const QPoint &to, int steps = 4) {
    press(widget, from);
    // Multiplying before dividing makes the last move land exactly on `to`. From (10, 10) to (110,
    // 50) in four steps gives (35, 20), (60, 30), (85, 40) and (110, 50).
    for (int i = 1; i <= steps; ++i)
        drag_to(widget, from + (to - from) * i / steps);
    release(widget, to);
}

// `delta` is the vertical angle in eighths of a degree, so 120 is one notch of a common wheel. The
// pixel delta stays empty.
inline void wheel(QWidget *widget, const QPoint &point, int delta) {
    QWheelEvent event(QPointF(point), QPointF(widget->mapToGlobal(point)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

} // namespace lintor::test
