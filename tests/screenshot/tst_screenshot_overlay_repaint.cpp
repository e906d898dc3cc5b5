// The overlay repaints only what a change touches; these cases keep a copy of the screen that is
// updated only where the overlay repainted, the way the window system's backing store is, and
// compare it with a full render after every step. A pixel that differs is one the user would see
// stale until something repaints the whole overlay.
//
// With LINTOR_SCREENSHOT_RENDER_DIR set, a failing step writes the stale screen and the full render.
#include "overlay_fixture.h"

#include "screenshot/screenshot_overlay.h"

#include <QDir>
#include <QPaintEvent>
#include <QtTest>

#include <memory>

using namespace lintor;
using namespace lintor::test;

namespace {

enum class Action { hover, press, drag_to, release };

struct Step {
    Action action;
    QPoint point;
};

// Every region painted in the overlay or its children, in overlay coordinates.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget *overlay) : m_overlay(overlay) {}

    bool recording = true;
    QRegion painted;
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (recording && event->type() == QEvent::Paint) {
            auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && (widget == m_overlay || m_overlay->isAncestorOf(widget))) {
                const QRegion region = static_cast<QPaintEvent *>(event)->region();
                painted +=
                    widget == m_overlay ? region : region.translated(widget->mapTo(m_overlay, QPoint()));
                ++paints;
            }
        }
        return false;
    }

private:
    QWidget *m_overlay;
};

QImage full_render(ScreenshotOverlay *overlay, PaintRecorder &recorder) {
    recorder.recording = false;
    const QImage picture = overlay->grab().toImage().convertToFormat(QImage::Format_RGB32);
    recorder.recording = true;
    return picture;
}

// Waits for the repaint of what the step changed. One pixel in the corner is marked dirty as well,
// so that there is always a repaint to wait for; the corner is never what a case is about.
void flush(ScreenshotOverlay *overlay, PaintRecorder &recorder) {
    recorder.painted = QRegion();
    recorder.paints = 0;
    overlay->update(QRect(0, 0, 1, 1));
    QTRY_VERIFY_WITH_TIMEOUT(recorder.paints > 0, 10000);
}

QRect differing_area(const QImage &a, const QImage &b) {
    QRect area;
    for (int y = 0; y < a.height(); ++y) {
        const auto *left = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *right = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (left[x] != right[x])
                area = area.united(QRect(x, y, 1, 1));
        }
    }
    return area;
}

void save_render(const QImage &picture, const QString &name) {
    const QString folder = qEnvironmentVariable("LINTOR_SCREENSHOT_RENDER_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    picture.save(folder + QChar('/') + name + QStringLiteral(".png"));
}

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class TestScreenshotOverlayRepaint : public QObject {
    Q_OBJECT

private slots:
    void repaints_everything_a_change_uncovers_data();
    void repaints_everything_a_change_uncovers();
};

void TestScreenshotOverlayRepaint::repaints_everything_a_change_uncovers_data() {
    QTest::addColumn<QList<Step>>("steps");
    const QPoint in_a = WINDOW_A.center();
    const QPoint in_b = WINDOW_B.center();
    QTest::newRow("highlight moves from window to window")
        << QList<Step>{{Action::hover, in_a}, {Action::hover, in_b}, {Action::hover, QPoint(1250, 20)}};
    // The highlighted window must go dim at the press, and the selection grow out of it.
    QTest::newRow("drag starting over a highlighted window")
        << QList<Step>{{Action::hover, in_a},
                       {Action::press, in_a},
                       {Action::drag_to, in_a + QPoint(40, 30)},
                       {Action::drag_to, in_a + QPoint(140, 90)},
                       {Action::drag_to, in_a + QPoint(60, -120)},
                       {Action::release, in_a + QPoint(60, -120)}};
    QTest::newRow("click takes the highlighted window")
        << QList<Step>{{Action::hover, in_b}, {Action::press, in_b}, {Action::release, in_b}};
    QTest::newRow("drag near the top edge, where the size label moves inside")
        << QList<Step>{{Action::hover, QPoint(650, 10)},
                       {Action::press, QPoint(650, 10)},
                       {Action::drag_to, QPoint(660, 40)},
                       {Action::drag_to, QPoint(680, 90)},
                       {Action::release, QPoint(680, 90)}};
    // A selection drawn from right to left and upwards, then grown from its top-left handle and
    // moved.
    QTest::newRow("handles and moving")
        << QList<Step>{{Action::press, QPoint(900, 650)},   {Action::drag_to, QPoint(750, 560)},
                       {Action::release, QPoint(750, 560)}, {Action::press, QPoint(750, 560)},
                       {Action::drag_to, QPoint(720, 400)}, {Action::release, QPoint(720, 400)},
                       {Action::press, QPoint(800, 500)},   {Action::drag_to, QPoint(300, 200)},
                       {Action::release, QPoint(300, 200)}};
}

void TestScreenshotOverlayRepaint::repaints_everything_a_change_uncovers() {
    QFETCH(QList<Step>, steps);
    auto snap = std::make_unique<FakeSnapSource>(QList<QRect>{WINDOW_A, WINDOW_B});
    ScreenshotOverlayOptions options;
    options.snap_source = std::move(snap);
    options.stickers = QHash<QString, QImage>{};
    ScreenshotOverlay overlay(sample_desktop(), std::move(options));
    PaintRecorder recorder(&overlay);
    qApp->installEventFilter(&recorder);
    overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&overlay));
    flush(&overlay, recorder);
    QImage screen = full_render(&overlay, recorder);

    for (int i = 0; i < steps.size(); ++i) {
        const Step &step = steps[i];
        switch (step.action) {
        case Action::hover:
            hover(&overlay, step.point);
            break;
        case Action::press:
            press(&overlay, step.point);
            break;
        case Action::drag_to:
            drag_to(&overlay, step.point);
            break;
        case Action::release:
            release(&overlay, step.point);
            break;
        }
        flush(&overlay, recorder);
        const QImage full = full_render(&overlay, recorder);
        QPainter painter(&screen);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect &rect : recorder.painted)
            painter.drawImage(rect.topLeft(), full, rect);
        painter.end();
        const QRect stale = differing_area(screen, full);
        if (!stale.isNull()) {
            const QString name = QStringLiteral("repaint-%1-step-%2").arg(QTest::currentDataTag()).arg(i);
            save_render(screen, name + QStringLiteral("-stale"));
            save_render(full, name + QStringLiteral("-full"));
        }
        QVERIFY2(stale.isNull(), qPrintable(QStringLiteral("step %1 left %2,%3 %4x%5 stale")
                                                .arg(i)
                                                .arg(stale.x())
                                                .arg(stale.y())
                                                .arg(stale.width())
                                                .arg(stale.height())));
    }
    qApp->removeEventFilter(&recorder);
}

QTEST_MAIN(TestScreenshotOverlayRepaint)
#include "tst_screenshot_overlay_repaint.moc"
