/*
 * Drives the image viewer and its zoomable view with real files written to a temporary directory,
 * covering zoom limits, background loading, the swap from a preview to its full image, rotation,
 * saving and window behaviour. A request goes in through show_image() or replace_preview(), and
 * the answer comes back later as a shown or refused signal, so the tests wait on signal spies
 * before they read the viewer's state. Pictures made of coloured quadrants let a turn be checked
 * by a single pixel, while bulky vector drawings play the files that have to be refused.
 */
#include "widgets/image_viewer.h"
#include "widgets/kezu_context_menu.h"
#include "widgets/zoomable_image_view.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace lintor;

namespace {

// Four coloured quadrants, so orientation and the shown region can be told apart.
QString write_image(const QTemporaryDir &dir, const QString &name, const QSize &size) {
    // The colours written below carry no alpha byte. RGB32 ignores that byte, so the pixels read
    // back as opaque. With an odd size the integer halves leave the extra column and row to the
    // right and bottom quadrants.
    QImage image(size, QImage::Format_RGB32);
    const int w = size.width() / 2;
    const int h = size.height() / 2;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, x < w ? (y < h ? 0xFF0000 : 0x00FF00) : (y < h ? 0x0000FF : 0xFFFF00));
    }
    const QString path = dir.filePath(name);
    // The suffix of the name picks the file format. An empty string tells the caller that nothing
    // was saved.
    return image.save(path) ? path : QString();
}

// Asks the viewer to show or swap in `path` and waits for its answer: true when the picture is on
// show, false when it was refused.
bool settled(ImageViewer &viewer, void (ImageViewer::*request)(const QString &), const QString &path) {
    // Both spies have to be listening before the request goes out, or an early answer would be
    // missed and the wait below would run to its end.
    QSignalSpy shown(&viewer, &ImageViewer::shown);
    QSignalSpy refused(&viewer, &ImageViewer::refused);
    (viewer.*request)(path);
    // The wait keeps the event loop running, which the answer needs in order to be delivered.
    // Either signal ends it, so a refusal is known at once; after ten seconds without an answer
    // the result is false as well.
    if (!QTest::qWaitFor([&] { return !shown.isEmpty() || !refused.isEmpty(); }, 10000))
        return false;
    // The path in the signal is compared too, so an answer that belongs to some other request does
    // not count as success.
    return !shown.isEmpty() && shown.first().first().toString() == path;
}

bool show(ImageViewer &viewer, const QString &path) {
    return settled(viewer, &ImageViewer::show_image, path);
}

// Needs an earlier show_image() on the same viewer: with nothing requested, replace_preview()
// starts no load, and this would only wait for an answer.
bool replace(ImageViewer &viewer, const QString &path) {
    return settled(viewer, &ImageViewer::replace_preview, path);
}

// A vector drawing of about 506 KB: what the image library would render for minutes if it were
// let to pick the format from the bytes.
QByteArray hostile_drawing() {
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"480\" height=\"480\">";
    // Each circle adds 50 bytes, so the loop stacks roughly ten thousand nearly full-size shapes
    // on one another. That makes the file small to store but long to draw.
    while (svg.size() < 506 * 1024)
        svg += "<circle cx=\"240\" cy=\"240\" r=\"230\" fill=\"#f05047\"/>";
    return svg + "</svg>";
}

// Writes the bytes as they are, under whatever name the test wants, so that content and suffix can
// disagree. An empty result means the file could not be opened or fully written; otherwise the
// file is closed, and so flushed, by the time the caller has the path.
QString write_bytes(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return file.fileName();
}

// Gives the scene point under the middle of the visible area. Scene units are picture pixels here,
// so the result grows with the picture when a preview gives way to a larger image.
QPointF viewport_centre_in_scene(const ZoomableImageView *view) {
    return view->mapToScene(view->viewport()->rect().center());
}

} // namespace

// Qt Test calls a slot ending in _data first to fill a table, then runs the slot of the same name
// once for each row. The column names and types given there must match the QFETCH lines, or the
// fetch fails at run time.
class TestImageViewer : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and each data row; when the check fails, the test itself is
    // skipped.
    void init() { QVERIFY(m_dir.isValid()); }

    // The expected sizes fit 76 % of the width and 78 % of the height, held between 640 x 480 and
    // a width of 1100. For the laptop, 1280 x 0.76 = 972.8 gives 973 and 680 x 0.78 = 530.4 gives
    // 530; the small screen would come to 608 x 436 and is raised to the minimum.
    void window_size_follows_the_screen_data() {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("full hd") << QSize(1920, 1040) << QSize(1100, 811);
        QTest::newRow("laptop") << QSize(1280, 680) << QSize(973, 530);
        QTest::newRow("small") << QSize(800, 560) << QSize(640, 480);
    }

    void window_size_follows_the_screen() {
        QFETCH(QSize, available);
        QFETCH(QSize, expected);
        QCOMPARE(ImageViewer::window_size_for(available), expected);
    }

    // One step multiplies the zoom by 1.18. Five steps give 2.28776 and fifteen give 11.97375; a
    // sixteenth would reach 14.13, beyond 12, and is dropped whole instead of being cut to the
    // limit. Going out, fifteen steps end at 0.08352 and the next would fall to 0.0708.
    void zoom_steps_stay_within_limits_data() {
        QTest::addColumn<int>("steps_in");
        QTest::addColumn<double>("factor");
        QTest::addColumn<double>("expected");
        QTest::newRow("five steps in") << 5 << 1.0 << 2.28776;
        QTest::newRow("step past 12 refused") << 15 << ZoomableImageView::ZOOM_STEP << 11.97375;
        QTest::newRow("step below 0.08 refused") << -15 << 1.0 / ZoomableImageView::ZOOM_STEP << 0.08352;
        QTest::newRow("far jump refused") << 0 << 13.0 << 1.0;
    }

    void zoom_steps_stay_within_limits() {
        QFETCH(int, steps_in);
        QFETCH(double, factor);
        QFETCH(double, expected);
        ZoomableImageView view;
        QCOMPARE(view.zoom(), 1.0);
        // The sign of steps_in gives the direction and its size the number of steps, all of which
        // are allowed. The zoom_by(factor) after the loop is the step under test; in the first row
        // its factor of 1.0 changes nothing.
        for (int i = 0; i < std::abs(steps_in); ++i)
            view.zoom_by(steps_in > 0 ? ZoomableImageView::ZOOM_STEP : 1.0 / ZoomableImageView::ZOOM_STEP);
        view.zoom_by(factor);
        QVERIFY2(qAbs(view.zoom() - expected) < 1e-4, qPrintable(QString::number(view.zoom())));
        // The horizontal scale of the view's transform has to agree with zoom() after a refused
        // step too, so a refusal must leave both untouched.
        QVERIFY(qAbs(view.transform().m11() - view.zoom()) < 1e-9);
    }

    // A picture whose fitted zoom lies outside the limits can always be stepped back towards them.
    void zoom_steps_towards_the_limits_data() {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("factor");
        QTest::addColumn<bool>("allowed");
        const double in = ZoomableImageView::ZOOM_STEP;
        const double out = 1.0 / ZoomableImageView::ZOOM_STEP;
        // 0.047 x 1.18 = 0.055 is still below the lower limit of 0.08, yet the step is allowed
        // because it leads towards the range. The opposite step leads further away and is refused.
        QTest::newRow("long screenshot, in") << 0.047 << in << true;
        QTest::newRow("long screenshot, out") << 0.047 << out << false;
        QTest::newRow("below, step lands inside") << 0.07 << in << true;
        QTest::newRow("small icon, out") << 31.5 << out << true;
        QTest::newRow("small icon, in") << 31.5 << in << false;
        QTest::newRow("above, step lands inside") << 13.0 << out << true;
        // From inside the range the result itself has to stay inside: 0.0835 / 1.18 = 0.0708 is
        // too small, and 11.9 x 1.18 = 14.04 in the next row is too large.
        QTest::newRow("inside, step leaves below") << 0.0835 << out << false;
        QTest::newRow("inside, step leaves above") << 11.9 << in << false;
        QTest::newRow("inside, step stays inside") << 1.0 << in << true;
        QTest::newRow("on the lower limit, in") << ZoomableImageView::MIN_ZOOM << in << true;
        QTest::newRow("on the upper limit, out") << ZoomableImageView::MAX_ZOOM << out << true;
        // 0.047 x 400 = 18.8 starts below the range and ends above it. The direction is right, but
        // a step may not leap over the whole range.
        QTest::newRow("below, jump past the range to its far side") << 0.047 << 400.0 << false;
        // A factor of 1 brings the zoom no closer to the range, so it is refused even though it
        // does no harm.
        QTest::newRow("no step") << 0.047 << 1.0 << false;
        QTest::newRow("nonsense factor") << 1.0 << 0.0 << false;
    }

    void zoom_steps_towards_the_limits() {
        QFETCH(double, zoom);
        QFETCH(double, factor);
        QFETCH(bool, allowed);
        QCOMPARE(ZoomableImageView::zoom_step_allowed(zoom, factor), allowed);
    }

    // Fitted to the view, a long screenshot sits far below the lower limit and a tiny icon far
    // above the upper one; the toolbar's steps still move both.
    void pictures_fitted_outside_the_limits_still_zoom_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<bool>("below");
        QTest::newRow("long screenshot") << QSize(400, 12000) << true;
        QTest::newRow("icon") << QSize(24, 24) << false;
    }

    void pictures_fitted_outside_the_limits_still_zoom() {
        QFETCH(QSize, picture);
        QFETCH(bool, below);
        ZoomableImageView view;
        // The size decides the fitted zoom: 760 / 12000 is about 0.063 for the screenshot, under
        // 0.08, and 760 / 24 is about 31.7 for the icon, over 12. A frame around the viewport
        // takes a little off both.
        view.resize(800, 760);
        view.show();
        // The view must be on screen with its final size before the picture is set, since the
        // fitted zoom depends on the viewport.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.set_pixmap(QPixmap(write_image(m_dir, QStringLiteral("fit.png"), picture)));
        const double fitted = view.zoom();
        // Guards the premise of the test: if the picture fitted within the limits, the checks
        // below would prove nothing about pictures outside them.
        QVERIFY2(below ? fitted < ZoomableImageView::MIN_ZOOM : fitted > ZoomableImageView::MAX_ZOOM,
                 qPrintable(QString::number(fitted)));
        // The factor that leads back to the range: larger for the screenshot, smaller for the
        // icon. Its inverse leads away.
        const double towards = below ? ZoomableImageView::ZOOM_STEP : 1.0 / ZoomableImageView::ZOOM_STEP;
        view.zoom_by(1.0 / towards); // away from the range: refused
        QCOMPARE(view.zoom(), fitted);
        view.zoom_by(towards);
        QVERIFY(qAbs(view.zoom() - fitted * towards) < 1e-9);
        QVERIFY(qAbs(view.transform().m11() - view.zoom()) < 1e-9);
        // Further steps reach the allowed range and then stop at its edge.
        for (int i = 0; i < 60; ++i)
            view.zoom_by(towards);
        // Sixty steps of 1.18 make a factor of about 20,000, enough to cross the range from either
        // side and leave it at the far end. Staying inside shows that the limits hold again once
        // the zoom has come back within them.
        QVERIFY(view.zoom() >= ZoomableImageView::MIN_ZOOM && view.zoom() <= ZoomableImageView::MAX_ZOOM);
    }

    void wheel_and_double_click() {
        ZoomableImageView view;
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.set_pixmap(QPixmap(write_image(m_dir, QStringLiteral("w.png"), QSize(800, 600))));
        const double fitted = view.zoom();
        // 800 x 600 in a 400 x 300 view fits at about one half, a little less with a frame. The
        // wide bounds leave room for what the platform style takes away.
        QVERIFY(fitted > 0.3 && fitted < 0.6);
        // An angle delta of 120 is one notch of an ordinary mouse wheel and must equal one zoom
        // step. The event goes to the viewport, the widget that receives mouse input in a scroll
        // area.
        QWheelEvent up(QPointF(200, 150), view.mapToGlobal(QPointF(200, 150)), QPoint(), QPoint(0, 120),
                       Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &up);
        QVERIFY(qAbs(view.zoom() - fitted * ZoomableImageView::ZOOM_STEP) < 1e-9);
        QWheelEvent down(QPointF(200, 150), view.mapToGlobal(QPointF(200, 150)), QPoint(), QPoint(0, -120),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &down);
        // The first notch down undoes the notch up and the second goes one step below the fitted
        // zoom, so the double click that follows has something to restore.
        QApplication::sendEvent(view.viewport(), &down);
        QVERIFY(qAbs(view.zoom() - fitted / ZoomableImageView::ZOOM_STEP) < 1e-9);
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        QVERIFY(qAbs(view.zoom() - fitted) < 1e-9);
    }

    // Whatever the file holds, the request returns at once and the answer comes later: a picture,
    // or the placeholder in a shown viewer with nothing to copy, save or edit.
    void pictures_load_off_the_gui_thread_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable");
        // Encodes a small one-colour picture in memory, so the bytes can be saved under any name
        // or altered first.
        const auto encoded = [](const char *format) {
            QImage image(48, 32, QImage::Format_RGB32);
            image.fill(QColor(0xF0, 0x50, 0x47));
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, format);
            return bytes;
        };
        QByteArray riff_drawing = "RIFF\x10\x00\x08\x00WEBPVP8 " + hostile_drawing();
        // A true PNG header asking for 30000 x 30000 pixels.
        QByteArray huge = encoded("PNG");
        // In a PNG the width starts at byte 16, after the 8-byte signature and the length and type
        // of the first chunk, with the height right behind it. Both are big-endian, and 0x7530 is
        // 30000.
        huge.replace(16, 8, QByteArray::fromHex("0000753000007530"));
        QTest::newRow("png") << "p.png" << encoded("PNG") << true;
        // Under a .png name other picture formats are accepted too, whereas a name ending in
        // .thumb.webp admits WebP only, as the PNG in the last row shows.
        QTest::newRow("jpeg under a png name") << "j.png" << encoded("JPEG") << true;
        QTest::newRow("webp thumbnail") << "w.thumb.webp" << encoded("WEBP") << true;
        QTest::newRow("drawing under a png name") << "d.png" << hostile_drawing() << false;
        QTest::newRow("drawing as a thumbnail") << "d.thumb.webp" << hostile_drawing() << false;
        QTest::newRow("drawing behind a webp header") << "r.png" << riff_drawing << false;
        QTest::newRow("png of 900 megapixels") << "h.png" << huge << false;
        QTest::newRow("empty") << "e.png" << QByteArray() << false;
        QTest::newRow("png as a thumbnail") << "p.thumb.webp" << encoded("PNG") << false;
    }
    void pictures_load_off_the_gui_thread() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        const QString path = write_bytes(m_dir, name, bytes);
        QVERIFY(!path.isEmpty());
        ImageViewer viewer;
        // The handler copies this flag when the answer arrives. Were a signal sent from inside
        // show_image(), the flag would still be false and the check further down would fail.
        bool returned = false;
        bool answered_after_return = false;
        const auto answered = [&] {
            answered_after_return = returned;
        };
        connect(&viewer, &ImageViewer::shown, this, answered);
        connect(&viewer, &ImageViewer::refused, this, answered);
        QSignalSpy shown(&viewer, &ImageViewer::shown);
        QSignalSpy refused(&viewer, &ImageViewer::refused);
        viewer.show_image(path);
        returned = true;
        QVERIFY(viewer.loading());
        // The window stays hidden while the file is being read and appears with the answer,
        // whether that is a picture or the placeholder.
        QVERIFY(!viewer.isVisible());
        // The sum of both counts must be exactly one, so a request answered twice or with both
        // signals fails here.
        QTRY_COMPARE(shown.count() + refused.count(), 1);
        // The GUI thread was back in its event loop before the answer came.
        QVERIFY(answered_after_return);
        QVERIFY(viewer.isVisible());
        // A refused file still becomes the current path; the null pixmap and the placeholder tell
        // it apart from a picture on show.
        QCOMPARE(viewer.current_path(), path);
        QCOMPARE(viewer.placeholder_shown(), !readable);
        QCOMPARE(viewer.current_pixmap().isNull(), !readable);
        if (readable)
            return;
        QCOMPARE(refused.first().first().toString(), path);
        QVERIFY(!viewer.create_context_menu(&viewer));
        QSignalSpy edits(&viewer, &ImageViewer::edit_requested);
        viewer.edit_image();
        QCOMPARE(edits.count(), 0);
    }

    // The full image swaps in for a preview that could not be shown, and one that fails leaves a
    // shown preview as it was.
    void full_image_after_a_refused_or_shown_preview() {
        ImageViewer viewer;
        const QString drawing = write_bytes(m_dir, QStringLiteral("d.thumb.webp"), hostile_drawing());
        // The refusal leaves the viewer open with its placeholder. That still counts as a preview,
        // so the replacement below is accepted instead of being ignored.
        QVERIFY(!show(viewer, drawing));
        QVERIFY(viewer.placeholder_shown());
        const QString full = write_image(m_dir, QStringLiteral("f.png"), QSize(320, 200));
        QVERIFY(replace(viewer, full));
        QVERIFY(!viewer.placeholder_shown());
        QCOMPARE(viewer.current_pixmap().width(), 320);

        const QString full_drawing = write_bytes(m_dir, QStringLiteral("fd.png"), hostile_drawing());
        QVERIFY(!replace(viewer, full_drawing));
        QVERIFY(!viewer.placeholder_shown());
        // The path stays with the picture on show, not with the last file asked for.
        QCOMPARE(viewer.current_path(), full);
    }

    // A preview still loading is overtaken by its full image, which is then shown in its place;
    // closing the viewer forgets the picture on its way.
    void requests_overtaken_or_forgotten() {
        ImageViewer viewer;
        QSignalSpy shown(&viewer, &ImageViewer::shown);
        const QString full = write_image(m_dir, QStringLiteral("o.png"), QSize(64, 40));
        const QString preview = write_image(m_dir, QStringLiteral("op.png"), QSize(32, 20));
        viewer.show_image(preview);
        QCOMPARE(viewer.requested_path(), preview);
        viewer.replace_preview(full);
        QTRY_COMPARE(shown.count(), 1);
        QCOMPARE(shown.first().first().toString(), full);
        QCOMPARE(viewer.current_pixmap().width(), 64);
        // Leaves time for the overtaken preview to report after all; the count must stay at one.
        QTest::qWait(50);
        QCOMPARE(shown.count(), 1);

        viewer.hide();
        viewer.show_image(write_image(m_dir, QStringLiteral("late.png"), QSize(30, 30)));
        // The viewer is already hidden here, so Qt sends it no hide event. The load has to be
        // dropped all the same, or the picture would open the window again after the user closed
        // it.
        viewer.hide();
        QVERIFY(!viewer.loading());
        QTest::qWait(100);
        QCOMPARE(shown.count(), 1);
        QVERIFY(!viewer.isVisible());
    }

    void replacing_nothing_does_nothing() {
        ImageViewer viewer;
        QSignalSpy shown(&viewer, &ImageViewer::shown);
        // No picture was ever requested, so there is no preview to replace. The call must neither
        // start a load nor open the window.
        viewer.replace_preview(write_image(m_dir, QStringLiteral("p.png"), QSize(32, 20)));
        QVERIFY(!viewer.loading());
        QTest::qWait(50);
        QCOMPARE(shown.count(), 0);
        QVERIFY(!viewer.isVisible());
    }

    void show_image_sizes_and_centres() {
        ImageViewer viewer;
        const QString path = write_image(m_dir, QStringLiteral("s.png"), QSize(300, 200));
        QVERIFY(show(viewer, path));
        QVERIFY(viewer.isVisible());
        QCOMPARE(viewer.current_path(), path);
        const QRect available = viewer.screen()->availableGeometry();
        QCOMPARE(viewer.size(), ImageViewer::window_size_for(available.size()));
        // Dividing by ten lets the centres differ by a few pixels, which rounding and the window
        // frame can cause.
        QCOMPARE(viewer.geometry().center().x() / 10, available.center().x() / 10);
        // A window among the others: framed, and free to go behind them.
        const Qt::WindowFlags flags = viewer.windowFlags();
        // Dialogs and tool windows carry the Qt::Window bit as well, so the whole type is compared
        // instead of testing that one flag.
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);
        QVERIFY(!flags.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(!flags.testFlag(Qt::FramelessWindowHint));
    }

    void replace_preview_keeps_zoom_and_centre() {
        ImageViewer viewer;
        QVERIFY(show(viewer, write_image(m_dir, QStringLiteral("small.png"), QSize(320, 200))));
        // Lets events queued by showing the window run first, so that they do not arrive after the
        // transform has been set by hand.
        QCoreApplication::processEvents();
        ZoomableImageView *view = viewer.view();
        // scale() multiplies onto the current transform, so the fitted one is cleared first to
        // land on exactly 2.0. The view is not told of direct changes, hence the sync call that
        // brings zoom() back in line.
        view->resetTransform();
        view->scale(2.0, 2.0);
        view->sync_zoom_with_transform();
        view->centerOn(QPointF(100, 60));
        // Read back instead of assumed to be (100, 60), because centerOn() can only scroll as far
        // as the scene allows.
        const QPointF before = viewport_centre_in_scene(view);

        const QString full = write_image(m_dir, QStringLiteral("full.png"), QSize(3200, 2000));
        QVERIFY(replace(viewer, full));
        QCOMPARE(viewer.current_path(), full);
        QCOMPARE(viewer.current_pixmap().width(), 3200);
        // The full image is ten times as wide, so a zoom of 2.0 becomes 0.2 and the picture keeps
        // its size on screen. The centre moves from before to before x 10; the tolerance of 10
        // picture pixels is 2 pixels on screen at this zoom.
        QVERIFY(qAbs(view->zoom() - 0.2) < 1e-9);
        const QPointF after = viewport_centre_in_scene(view);
        QVERIFY2(QLineF(after, before * 10).length() < 10.0,
                 qPrintable(QStringLiteral("%1,%2").arg(after.x()).arg(after.y())));

        const QString bad = m_dir.filePath(QStringLiteral("bad.webp"));
        // Opening for writing is enough to create an empty file, which has to be refused without
        // disturbing the full image.
        QFile(bad).open(QIODevice::WriteOnly);
        QVERIFY(!replace(viewer, bad));
        QCOMPARE(viewer.current_path(), full);
    }

    // A full image arriving after the user turned its preview keeps the turn.
    void replace_preview_keeps_rotation() {
        ImageViewer viewer;
        QVERIFY(show(viewer, write_image(m_dir, QStringLiteral("rp.png"), QSize(40, 20))));
        viewer.rotate_clockwise();
        const double zoom = viewer.view()->zoom();
        QVERIFY(replace(viewer, write_image(m_dir, QStringLiteral("rf.png"), QSize(400, 200))));
        // The 400 x 200 file turned once is 200 x 400. The red quadrant then covers x from 100 to
        // 199 and y from 0 to 199, so (150, 50) is red; an anticlockwise turn would put yellow
        // there.
        QCOMPARE(viewer.current_pixmap().size(), QSize(200, 400));
        QCOMPARE(viewer.current_pixmap().toImage().pixelColor(150, 50).rgb(), QColor(0xFF0000).rgb());
        QVERIFY(qAbs(viewer.view()->zoom() - zoom / 10) < 1e-9);
    }

    void rotation_and_saving() {
        ImageViewer viewer;
        const QString path = write_image(m_dir, QStringLiteral("r.png"), QSize(40, 20));
        QVERIFY(show(viewer, path));
        const QImage original = viewer.current_pixmap().toImage();
        viewer.rotate_clockwise();
        QCOMPARE(viewer.current_pixmap().size(), QSize(20, 40));
        // Clockwise: the top-left (red) quadrant moves to the top right.
        QCOMPARE(viewer.current_pixmap().toImage().pixelColor(15, 5).rgb(), QColor(0xFF0000).rgb());
        QCOMPARE(viewer.current_path(), path);

        const QString saved = m_dir.filePath(QStringLiteral("rotated.png"));
        QVERIFY(viewer.save_image_to(saved));
        QCOMPARE(QImage(saved).size(), QSize(20, 40));
        // A suffix with no known format must make the save fail without leaving a file behind.
        QVERIFY(!viewer.save_image_to(m_dir.filePath(QStringLiteral("rotated.unknownformat"))));
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("rotated.unknownformat"))));

        // Three more turns complete the circle, and the pixels must come back exactly. Images of
        // different formats never compare equal, so the result is first converted to the
        // original's format.
        for (int i = 0; i < 3; ++i)
            viewer.rotate_clockwise();
        QCOMPARE(viewer.current_pixmap().toImage().convertToFormat(original.format()), original);
    }

    void edit_request_carries_the_image() {
        ImageViewer viewer;
        QSignalSpy edits(&viewer, &ImageViewer::edit_requested);
        viewer.edit_image();
        QCOMPARE(edits.count(), 0);
        QVERIFY(show(viewer, write_image(m_dir, QStringLiteral("e.png"), QSize(30, 30))));
        viewer.rotate_clockwise();
        viewer.edit_image();
        QCOMPARE(edits.count(), 1);
        // The signal carries the picture as shown, with the turn applied, not the file as it was
        // loaded.
        QCOMPARE(edits.at(0).at(0).value<QPixmap>().toImage(), viewer.current_pixmap().toImage());
    }

    void context_menu_has_copy_and_save_as() {
        ImageViewer viewer;
        QVERIFY(!viewer.create_context_menu(&viewer));
        QVERIFY(show(viewer, write_image(m_dir, QStringLiteral("c.png"), QSize(30, 30))));
        // Created without a parent, the menu has no other owner, so the smart pointer deletes it.
        std::unique_ptr<KezuContextMenu> menu(viewer.create_context_menu(nullptr));
        QVERIFY(menu);
        QStringList texts;
        for (QAction *action : menu->actions())
            texts << action->text();
        QCOMPARE(texts, (QStringList{QStringLiteral("复制"), QStringLiteral("另存为…")}));
    }

    void escape_hides_and_the_toolbar_drags() {
        ImageViewer viewer;
        QVERIFY(show(viewer, write_image(m_dir, QStringLiteral("k.png"), QSize(30, 30))));
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        auto *toolbar = viewer.findChild<QFrame *>(QStringLiteral("imageToolbar"));
        QVERIFY(toolbar);
        const QPoint start = viewer.pos();
        const QPoint grip(60, 20);
        QMouseEvent press(QEvent::MouseButtonPress, grip, toolbar->mapToGlobal(QPointF(grip)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(toolbar, &press);
        // Worked out before the move is sent: once the window has followed the pointer,
        // mapToGlobal() would give a different point. The release therefore uses the same global
        // position but the old local one, as the toolbar has moved along.
        const QPointF moved = toolbar->mapToGlobal(QPointF(grip)) + QPointF(35, 25);
        QMouseEvent move(QEvent::MouseMove, QPointF(grip) + QPointF(35, 25), moved, Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(toolbar, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(grip), moved, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(toolbar, &release);
        // The window system may apply a move late, so the position is polled instead of read once.
        QTRY_COMPARE(viewer.pos(), start + QPoint(35, 25));

        // Escape reaches the viewer from the image view too, where the focus usually is.
        QTest::keyClick(viewer.view()->viewport(), Qt::Key_Escape);
        QVERIFY(!viewer.isVisible());
        // Escape only hides the viewer; the picture stays loaded.
        QVERIFY(!viewer.current_pixmap().isNull());
    }

private:
    // Shared by all tests and deleted with its contents at the end. Some names occur in several
    // tests, which works because each test writes its file again before using it.
    QTemporaryDir m_dir;
};

// Starts the application object that widgets and pixmaps need, then runs the slots. The generated
// moc code is included below because the Q_OBJECT class lives in a source file, and it must follow
// the class.
QTEST_MAIN(TestImageViewer)
#include "tst_image_viewer.moc"
