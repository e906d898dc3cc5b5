/*
 * Checks a label that paints a movie's frames fitted and centred in a render size. The tests build
 * small one-colour frames in memory, grab the label and probe single pixels, so a wrong position
 * or a wrong frame shows up as a wrong colour. Others watch the movie from outside, through its
 * scaled size, signals and pixmap cache keys, to show that resizing the label causes no new
 * decoding unless that was asked for. Paint events are counted with an event filter, and each
 * movie is owned by its test, not by the label.
 */
#include "animation_fixture.h"
#include "widgets/animation_movie.h"
#include "widgets/hi_dpi_movie_label.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

#include <memory>

using namespace lintor;

namespace {

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False passes the event on, so the label still paints while it is being counted.
        return false;
    }
};

// The movie has no parent, so the caller owns it. Tests declare it before the label, which means
// the label is destroyed first.
std::unique_ptr<QMovie> movie_of(const QSize &size, const QList<QColor> &colours, int frame_ms = 30) {
    return std::unique_ptr<QMovie>(animation_movie_from_bytes(animated_webp(size, colours, frame_ms)));
}

} // namespace

class TestHiDpiMovieLabel : public QObject {
    Q_OBJECT

private slots:
    void target_rect_data() {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("render");
        QTest::addColumn<QSize>("widget");
        QTest::addColumn<QRectF>("expected");
        // The frame scales by 146 / 400 to 146 x 73. Centred in the widget it starts at x = (190 -
        // 146) / 2 = 22 and y = (210 - 73) / 2 = 68.5; half units are kept, not rounded.
        QTest::newRow("wide frame in a square box")
            << QSize(400, 200) << QSize(146, 146) << QSize(190, 210) << QRectF(22, 68.5, 146, 73);
        // An empty render size makes the whole widget the box: the width limits the square to 190,
        // which leaves (210 - 190) / 2 = 10 above it.
        QTest::newRow("no render size: the widget")
            << QSize(100, 100) << QSize() << QSize(190, 210) << QRectF(0, 10, 190, 190);
        QTest::newRow("small frames grow")
            << QSize(50, 50) << QSize(146, 146) << QSize(190, 210) << QRectF(22, 32, 146, 146);
        // Here the height is the limit: 248 / 400 = 0.62 gives 62 x 248, placed at (318 - 62) / 2
        // = 128 and (300 - 248) / 2 = 26.
        QTest::newRow("tall frame") << QSize(100, 400) << QSize(248, 248) << QSize(318, 300)
                                    << QRectF(128, 26, 62, 248);
    }

    void target_rect() {
        QFETCH(QSize, frame);
        QFETCH(QSize, render);
        QFETCH(QSize, widget);
        QFETCH(QRectF, expected);
        QCOMPARE(HiDpiMovieLabel::target_rect(frame, render, widget), expected);
    }

    void paints_the_frame_fitted_and_centred() {
        auto movie = movie_of(QSize(400, 200), {Qt::red});
        QVERIFY(movie->jumpToFrame(0));
        HiDpiMovieLabel label;
        label.setAttribute(Qt::WA_TranslucentBackground);
        label.resize(190, 210);
        label.setRenderSize(QSize(146, 146));
        label.setMovie(movie.get());
        const QImage image = label.grab().toImage();
        // Painted at (22, 68.5) 146 x 73: inside red, above and beside it untouched.
        QCOMPARE(image.pixelColor(23, 70).rgb(), QColor(Qt::red).rgb());
        // The frame ends at x = 168 and y = 141.5, so this point lies just inside the far corner,
        // and y = 143 below lies just outside. The probes stay off the edges, where smoothing may
        // blend colours.
        QCOMPARE(image.pixelColor(166, 140).rgb(), QColor(Qt::red).rgb());
        QVERIFY(image.pixelColor(23, 66).rgb() != QColor(Qt::red).rgb());
        QVERIFY(image.pixelColor(20, 100).rgb() != QColor(Qt::red).rgb());
        QVERIFY(image.pixelColor(23, 143).rgb() != QColor(Qt::red).rgb());
    }

    void resizing_never_touches_the_movie() {
        auto movie = movie_of(QSize(400, 200), {Qt::red, Qt::blue});
        // A size left over from earlier use; setMovie has to clear it, so that frames are decoded
        // at their own size.
        movie->setScaledSize(QSize(10, 10));
        HiDpiMovieLabel label;
        label.resize(190, 210);
        label.setMovie(movie.get());
        QCOMPARE(movie->scaledSize(), QSize());
        QVERIFY(movie->jumpToFrame(1));
        label.grab();
        // The key identifies this decoded pixmap. Finding the same key after all the resizes shows
        // that the frame was not decoded again.
        const qint64 decoded = movie->currentPixmap().cacheKey();
        QSignalSpy frames(movie.get(), &QMovie::frameChanged);
        for (const QSize size : {QSize(146, 146), QSize(248, 248), QSize(190, 190)}) {
            label.setRenderSize(size);
            QCOMPARE(label.renderSize(), size);
            const QImage image = label.grab().toImage();
            // (95, 105) is the middle of the 190 x 210 label, so it lies inside the centred frame
            // for every size in the list, even where the frame is wider than the label.
            QCOMPARE(image.pixelColor(95, 105).rgb(), QColor(Qt::blue).rgb());
        }
        QCOMPARE(frames.count(), 0);
        QCOMPARE(movie->currentFrameNumber(), 1);
        QCOMPARE(movie->currentPixmap().cacheKey(), decoded);
        QCOMPARE(movie->scaledSize(), QSize());
    }

    // Asked to, the movie decodes at the shown size (never larger than its file), follows a new
    // render size, and still paints the frame where it belongs.
    void decodes_at_the_shown_size() {
        auto movie = movie_of(QSize(400, 200), {Qt::red, Qt::blue});
        HiDpiMovieLabel label;
        label.resize(190, 210);
        label.setRenderSize(QSize(146, 146));
        label.set_decode_at_shown_size(true);
        label.setMovie(movie.get());
        const qreal ratio = std::max<qreal>(1.0, label.devicePixelRatioF());
        // The 400 x 200 frame fits the box as 146 x 73 logical units, multiplied by the screen's
        // ratio: at ratio 2 the movie decodes at 292 x 146.
        QCOMPARE(movie->scaledSize(), QSize(qRound(146 * ratio), qRound(73 * ratio)));
        QVERIFY(movie->jumpToFrame(0));
        QCOMPARE(movie->currentImage().size(), movie->scaledSize());
        const QImage image = label.grab().toImage();
        QCOMPARE(image.pixelColor(95, 105).rgb(), QColor(Qt::red).rgb());
        // The shown frame starts at y = 68.5, so y = 60 is above it; a smaller decoded image must
        // not change where it is painted.
        QVERIFY(image.pixelColor(95, 60).rgb() != QColor(Qt::red).rgb());

        label.setRenderSize(QSize(248, 248));
        QCOMPARE(movie->scaledSize(), QSize(qRound(248 * ratio), qRound(124 * ratio)));
        label.setRenderSize(QSize(1000, 1000));
        QCOMPARE(movie->scaledSize(), QSize()); // the file's own 400 x 200 is smaller
        label.set_decode_at_shown_size(false);
        QCOMPARE(movie->scaledSize(), QSize());
    }

    void keeps_scaled_frames_per_target_size() {
        const QList<QColor> colours{Qt::red, Qt::green, Qt::blue};
        auto movie = movie_of(QSize(400, 200), colours);
        HiDpiMovieLabel label;
        label.resize(190, 210);
        label.setRenderSize(QSize(146, 146));
        label.setMovie(movie.get());
        for (int loop = 0; loop < 2; ++loop) {
            for (int frame = 0; frame < colours.size(); ++frame) {
                QVERIFY(movie->jumpToFrame(frame));
                const QImage image = label.grab().toImage();
                QCOMPARE(image.pixelColor(95, 105).rgb(), colours[frame].rgb());
            }
            // The second loop finds every frame already scaled.
            QCOMPARE(label.scaled_frame_count(), colours.size());
        }
        // A new target size drops the frames scaled for the old one, so only the frame just
        // grabbed is counted.
        label.setRenderSize(QSize(248, 248));
        label.grab();
        QCOMPARE(label.scaled_frame_count(), 1);
    }

    void repaints_only_when_the_frame_changes() {
        auto movie = movie_of(QSize(80, 80), {Qt::red, Qt::green, Qt::blue, Qt::yellow}, 20);
        HiDpiMovieLabel label;
        label.resize(190, 210);
        label.setRenderSize(QSize(146, 146));
        label.setMovie(movie.get());
        label.show();
        // The first paints of a newly shown window are waited out before the counter is installed,
        // as no frame change causes them.
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        PaintCounter counter;
        label.installEventFilter(&counter);

        QSignalSpy frames(movie.get(), &QMovie::frameChanged);
        movie->start();
        // Eight changes are two full loops of the four frames, so repeated frames are covered too.
        QTRY_VERIFY(frames.count() >= 8);
        movie->setPaused(true);
        QTRY_VERIFY(counter.paints >= 1);
        QCoreApplication::processEvents();
        // Qt may merge several update requests into one paint, so fewer paints than frames is
        // fine; more would mean repaints without a new frame.
        QVERIFY2(
            counter.paints <= frames.count(),
            qPrintable(QStringLiteral("%1 paints for %2 frames").arg(counter.paints).arg(frames.count())));

        // Paused: nothing changes, nothing is painted.
        counter.paints = 0;
        QTest::qWait(120);
        // Setting the size it already has must not schedule a repaint, whereas the different size
        // further down causes exactly one.
        label.setRenderSize(QSize(146, 146));
        QCoreApplication::processEvents();
        QCOMPARE(counter.paints, 0);

        label.setRenderSize(QSize(190, 190));
        QTRY_COMPARE(counter.paints, 1);
    }

    void deleted_movie_leaves_the_label_blank() {
        auto movie = movie_of(QSize(40, 40), {Qt::red});
        HiDpiMovieLabel label;
        label.resize(60, 60);
        label.setMovie(movie.get());
        QVERIFY(movie->jumpToFrame(0));
        // Destroys the movie while the label still shows it. The label must then report no movie,
        // and the grab below must paint without touching the deleted object.
        movie.reset();
        QCOMPARE(label.movie(), nullptr);
        label.grab();
    }
};

QTEST_MAIN(TestHiDpiMovieLabel)
#include "tst_hi_dpi_movie_label.moc"
