// Prints how fast the screenshot tool opens and draws on the screens it runs on (meant for an Xvfb
// display with one 1920 × 1080 screen, or two 2560 × 1440 ones), and what it costs in memory:
//
//     xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session --
//         sh -c 'openbox --sm-disable & sleep 1; build/default/bin/lintor-screenshot-bench'
//
// The first figure is the user's: the program's controller (a guest), its pet on the desktop
// beside five other programs' windows, and Alt+S's handler ScreenshotFlow::start_screenshot with
// everything it does (the wait for menus to leave the screen, the grab, the window snapshot of the
// real snap source) until the frozen overlay has painted. Beside it the overlay alone, built on a
// grab with no snap source: what the tool itself costs. Every figure is printed; nothing is
// asserted.
#include "app/application_controller.h"
#include "app/screenshot_flow.h"
#include "common/process_memory.h"
#include "controller_probe.h"
#include "reactions/reaction_cache.h"
#include "screenshot/desktop_capture.h"
#include "screenshot/element_snap_source.h"
#include "screenshot/null_snap_source.h"
#include "screenshot/screenshot_overlay.h"
#include "screenshot/screenshot_toolbar.h"
#include "store/secret_backend.h"
#include "widgets/animation_movie.h"
#include "widgets/kezu_kit_style.h"
#include "windows/chat_style_sheet.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextStream>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "bench_support.h"

using namespace lintor;
using namespace lintor::bench;

namespace {

// Counts paint events and the area they covered.
class PaintCounter : public QObject {
public:
    int paints = 0;
    qint64 area = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        // A filter sees only the events of the object it is installed on: paints of the overlay's
        // child widgets are not counted. The rectangles of a region don't overlap, so their areas
        // can simply be added.
        if (event->type() == QEvent::Paint) {
            ++paints;
            for (const QRect &rect : static_cast<QPaintEvent *>(event)->region())
                area += qint64(rect.width()) * rect.height();
        }
        // Passes the event on. Returning true would swallow the paint and leave the overlay
        // undrawn.
        return false;
    }
};

// `buttons` is the state after the event, as Qt defines it: left for a press or a drag, none for a
// release. A move has no button of its own, hence NoButton there.
void mouse(QWidget *widget, QEvent::Type type, const QPoint &point, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(point), QPointF(widget->mapToGlobal(point)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    // Delivered synchronously, past the window system: the widget's handler has run when this
    // returns, though a repaint it requested with update() is still pending.
    QApplication::sendEvent(widget, &event);
}

// The desktop is captured in here too, so a timer started before the call includes the capture.
// The counter must live as long as paints are to be counted.
std::unique_ptr<ScreenshotOverlay> open_overlay(PaintCounter *counter) {
    ScreenshotOverlayOptions options;
    options.snap_source = std::make_unique<NullSnapSource>();
    options.stickers = QHash<QString, QImage>();
    auto overlay =
        std::make_unique<ScreenshotOverlay>(capture_desktop({}, GRAB_MISSES_OWN_WINDOWS), std::move(options));
    // Installed before show() so that the very first paint is counted.
    overlay->installEventFilter(counter);
    overlay->show();
    overlay->raise();
    overlay->activateWindow();
    return overlay;
}

// Several passes, because handling one event may post others. Each pass returns early when nothing
// is pending, so 25 ms is roughly the upper limit unless a single handler takes longer.
void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Averages the two middle values of an even count: ten runs give the mean of sorted items 4 and 5.
// An empty list gives 0.
double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Milliseconds from the start call (capture included) to the first frame painted.
double time_to_first_frame() {
    PaintCounter counter;
    QElapsedTimer timer;
    timer.start();
    auto overlay = open_overlay(&counter);
    // Gives up after 5 seconds, so a platform that never paints the overlay yields a figure of
    // about 5000 ms instead of a hang.
    QElapsedTimer limit;
    limit.start();
    while (counter.paints == 0 && limit.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    // Read before the overlay is destroyed, so closing it isn't part of the figure. The settling
    // afterwards keeps leftover events out of the next run.
    const double elapsed = timer.nsecsElapsed() / 1e6;
    overlay.reset();
    settle();
    return elapsed;
}

// A keyring that never answers: the screenshot does not care, and nothing is prompted.
class SilentKeyring : public SecretBackend {
public:
    void read(const QString &, QObject *, ReadDone) override {}
    void write(const QString &, const QString &, QObject *, WriteDone) override {}
    void remove(const QString &, QObject *, WriteDone) override {}
};

// Sees the first paint of any screenshot overlay, wherever it was made.
class OverlayPaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && qobject_cast<ScreenshotOverlay *>(watched))
            painted = true;
        return false;
    }
};

// Milliseconds from Alt+S's handler to the overlay's first frame painted and flushed (the turn of
// the event loop after the paint), through the controller's own flow and hooks.
double time_flow_to_first_frame(ScreenshotFlow &flow) {
    OverlayPaintWatch watch;
    qApp->installEventFilter(&watch);
    QElapsedTimer timer;
    timer.start();
    flow.start_screenshot(true);
    run_until([&] { return watch.painted; }, 5000);
    const double elapsed = timer.nsecsElapsed() / 1e6;
    qApp->removeEventFilter(&watch);
    if (ScreenshotOverlay *overlay = flow.overlay())
        overlay->cancel();
    run_until([&] { return !flow.busy(); }, 5000);
    settle();
    return elapsed;
}

struct StrokeFigures {
    double worst_ms = 0;
    double median_ms = 0;
    double repainted_share = 0; // of the overlay's area, per frame on average
    int frames = 0;
};

// Draws `points` with `tool` inside `selection`, one frame per point, each frame the move's
// handling plus the repaint it asked for.
StrokeFigures stroke(ScreenshotTool tool, const QRect &selection, const QList<QPoint> &points) {
    PaintCounter counter;
    auto overlay = open_overlay(&counter);
    // Under a window manager the window is mapped a while after show(); until it is exposed
    // nothing paints, and a stroke drawn meanwhile would measure nothing.
    run_until([&] { return counter.paints > 0; }, 5000);
    settle();
    mouse(overlay.get(), QEvent::MouseButtonPress, selection.topLeft(), Qt::LeftButton);
    mouse(overlay.get(), QEvent::MouseMove, selection.bottomRight(), Qt::LeftButton);
    mouse(overlay.get(), QEvent::MouseButtonRelease, selection.bottomRight(), Qt::NoButton);
    overlay->toolbar()->select_tool(tool);
    settle();
    const int paints_before = counter.paints;
    const qint64 area_before = counter.area;
    QList<double> frames;
    mouse(overlay.get(), QEvent::MouseButtonPress, points.first(), Qt::LeftButton);
    QElapsedTimer timer;
    for (const QPoint &point : points) {
        timer.start();
        mouse(overlay.get(), QEvent::MouseMove, point, Qt::LeftButton);
        QCoreApplication::processEvents();
        frames.append(timer.nsecsElapsed() / 1e6);
    }
    mouse(overlay.get(), QEvent::MouseButtonRelease, points.last(), Qt::NoButton);
    StrokeFigures figures;
    figures.frames = int(frames.size());
    figures.worst_ms = *std::max_element(frames.begin(), frames.end());
    figures.median_ms = median(frames);
    const int paints = std::max(1, counter.paints - paints_before);
    const double full = double(overlay->width()) * overlay->height();
    figures.repainted_share = double(counter.area - area_before) / paints / full;
    overlay.reset();
    settle();
    return figures;
}

// Runs left to right along nearly two sine waves around the middle. `count` must be at least 2, as
// the step divides by count - 1. For the 960 × 560 area used below, the height swings by at most
// 186 px around y = 399, which stays inside.
QList<QPoint> pen_path(const QRect &area, int count) {
    QList<QPoint> points;
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / (count - 1);
        points.append(QPoint(area.left() + int(t * (area.width() - 1)),
                             area.center().y() + int(area.height() / 3 * std::sin(t * 12))));
    }
    return points;
}

// A zigzag over the whole area, 12 px between points, so the discs cover it.
QList<QPoint> mosaic_path(const QRect &area) {
    QList<QPoint> points;
    bool forward = true;
    // For the 1000 × 600 area at (100, 100), rows run from y = 112 to 672, 29 of them with 82
    // points each: 2378 points. Areas narrower than 24 px or lower than 25 px give an empty list,
    // which stroke() can't take.
    for (int y = area.top() + 12; y <= area.bottom() - 12; y += 20) {
        for (int x = 0; x <= area.width() - 24; x += 12)
            points.append(QPoint(forward ? area.left() + 12 + x : area.right() - 12 - x, y));
        // Every other row runs backwards, so the stroke goes on from the end it has reached
        // instead of jumping across the area.
        forward = !forward;
    }
    return points;
}

} // namespace

int main(int argc, char **argv) {
    return_large_blocks_when_freed(); // as the program's entry does
    QApplication app(argc, argv);
    app.setStyleSheet(with_kezu_kit_style(chat_style_sheet()));
    set_encrypted_asset_reader(&read_asset);
    QTextStream out(stdout);
    QStringList screens;
    for (QScreen *screen : QGuiApplication::screens())
        screens << QStringLiteral("%1x%2@%3")
                       .arg(screen->geometry().width())
                       .arg(screen->geometry().height())
                       .arg(screen->devicePixelRatio());
    out << "platform " << QGuiApplication::platformName() << ", screens "
        << screens.join(QStringLiteral(", ")) << "\n";

    settle();
    malloc_trim(0);
    const long resting = resident_kib();

    {
        // Other programs' windows, for the window snapshot to list.
        std::vector<std::unique_ptr<QProcess>> others;
        const QString bare =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("lintor-bare-window"));
        for (int i = 0; i < 5; ++i) {
            others.push_back(std::make_unique<QProcess>());
            others.back()->start(bare, {});
        }
        QTemporaryDir data;
        qputenv("LINTOR_DATA_DIR", data.path().toUtf8());
        qputenv("LINTOR_API_URL", "http://127.0.0.1:9");
        qputenv("LINTOR_INSTANCE_ID", "screenshot-bench");
        ApplicationController::Options options;
        options.pet_places_dir = data.filePath(QStringLiteral("places"));
        options.keyring = [] {
            return std::make_unique<SilentKeyring>();
        };
        auto controller = std::make_unique<ApplicationController>(qApp, options);
        run_for(1500); // the pet shows and the other windows are mapped
        ScreenshotFlow &flow = *test::ControllerProbe(controller).screenshots();
        const double first = time_flow_to_first_frame(flow);
        QList<double> flows;
        for (int i = 0; i < 10; ++i)
            flows.append(time_flow_to_first_frame(flow));
        QList<double> snapshots;
        int windows = 0;
        for (int i = 0; i < 10; ++i) {
            QElapsedTimer timer;
            timer.start();
            const std::unique_ptr<SnapSource> source = ElementSnapSource::for_desktop();
            snapshots.append(timer.nsecsElapsed() / 1e6);
            windows = int(source->window_rects().size());
        }
        out << QStringLiteral(
                   "Alt+S handler (ScreenshotFlow::start_screenshot, the controller's hooks) to the "
                   "frozen overlay painted: median %1 ms, fastest %2 ms, slowest %3 ms (10 runs after "
                   "the first of the process, %4 ms)\n")
                   .arg(median(flows), 0, 'f', 1)
                   .arg(*std::min_element(flows.begin(), flows.end()), 0, 'f', 1)
                   .arg(*std::max_element(flows.begin(), flows.end()), 0, 'f', 1)
                   .arg(first, 0, 'f', 1);
        out << QStringLiteral("  of which the wait for closing menus to leave the screen: %1 ms; the window "
                              "snapshot of the snap source (%2 windows): median %3 ms\n")
                   .arg(ScreenshotFlow::Hooks{}.settle_ms)
                   .arg(windows)
                   .arg(median(snapshots), 0, 'f', 1);
        controller.reset();
        for (const auto &other : others) {
            other->terminate();
            other->waitForFinished(3000);
        }
        settle();
    }

    time_to_first_frame(); // warm-up: fonts, icons, style sheets
    QList<double> opens;
    for (int i = 0; i < 10; ++i)
        opens.append(time_to_first_frame());
    out << QStringLiteral(
               "the overlay alone (grab, no snap source, no wait) to its first frame painted: median "
               "%1 ms, fastest %2 ms, slowest %3 ms (10 runs)\n")
               .arg(median(opens), 0, 'f', 1)
               .arg(*std::min_element(opens.begin(), opens.end()), 0, 'f', 1)
               .arg(*std::max_element(opens.begin(), opens.end()), 0, 'f', 1);

    QList<double> grabs, composes;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QList<ScreenGrab> screens = grab_screens();
        grabs.append(timer.nsecsElapsed() / 1e6);
        timer.start();
        const DesktopPicture desktop = compose_desktop(screens, own_window_layers());
        composes.append(timer.nsecsElapsed() / 1e6);
    }
    out << QStringLiteral(
               "  of which grabbing the screens: median %1 ms; composing the desktop picture: median %2 ms\n")
               .arg(median(grabs), 0, 'f', 1)
               .arg(median(composes), 0, 'f', 1);

    const QRect pen_area(100, 100, 1000, 600);
    // Inside the selection: a press on its edge would resize it instead of drawing.
    const StrokeFigures pen =
        stroke(ScreenshotTool::pen, pen_area, pen_path(pen_area.adjusted(20, 20, -20, -20), 500));
    out << QStringLiteral("pen stroke of %1 points: worst frame %2 ms, median %3 ms, %4 % of the overlay "
                          "repainted per frame\n")
               .arg(pen.frames)
               .arg(pen.worst_ms, 0, 'f', 2)
               .arg(pen.median_ms, 0, 'f', 2)
               .arg(pen.repainted_share * 100, 0, 'f', 3);
    const QRect mosaic_area(100, 100, 1000, 600);
    const StrokeFigures mosaic = stroke(ScreenshotTool::mosaic, mosaic_area, mosaic_path(mosaic_area));
    out << QStringLiteral("mosaic over 1000x600 (%1 points): worst frame %2 ms, median %3 ms, %4 % of the "
                          "overlay repainted per frame\n")
               .arg(mosaic.frames)
               .arg(mosaic.worst_ms, 0, 'f', 2)
               .arg(mosaic.median_ms, 0, 'f', 2)
               .arg(mosaic.repainted_share * 100, 0, 'f', 3);

    settle();
    malloc_trim(0);
    const long before_open = resident_kib();
    long open_kib = 0;
    {
        PaintCounter counter;
        auto overlay = open_overlay(&counter);
        settle();
        open_kib = resident_kib();
    }
    settle();
    malloc_trim(0);
    const long after_close = resident_kib();
    out << QStringLiteral("memory (resident): at rest %1 MiB, before opening %2 MiB, open %3 MiB, after "
                          "closing %4 MiB\n")
               .arg(resting / 1024.0, 0, 'f', 1)
               .arg(before_open / 1024.0, 0, 'f', 1)
               .arg(open_kib / 1024.0, 0, 'f', 1)
               .arg(after_close / 1024.0, 0, 'f', 1);
    return 0;
}
