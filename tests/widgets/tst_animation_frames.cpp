/*
 * Checks how animation bytes become scaled frames with delays, and how players load, show and drop
 * them. The decoder tests pass generated WebP data and a small embedded GIF straight to the
 * decoder. The player tests write files into a temporary folder, since a player loads by path, and
 * then let the event loop run until the background decode reports back. Players in a test share a
 * FrameClock, whose subscriber count reveals whether a player still runs on it.
 */
#include "animation_fixture.h"
#include "widgets/animation_frames.h"
#include "widgets/frame_clock.h"
#include "widgets/frame_player.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace lintor;

namespace {

// Two 2 x 2 frames, red then blue, 50 ms each, looping.
const QByteArray TWO_FRAME_GIF = QByteArray::fromHex(
    "47494638396102000200800000ff00000000ff21ff0b4e45545343415045322e30030100000021f904000500000"
    "02c00000000020002000002030408140021f90400050000002c00000000020002000002034c9814003b");

// The same animation with a canvas its header claims to be 16384 x 16384.
QByteArray with_huge_canvas(QByteArray webp) {
    // In an extended WebP the canvas follows 12 bytes of RIFF header, 8 of chunk header and 4 of
    // flags: width at 24, height at 27. Each is three little-endian bytes holding the size minus
    // one, so FF 3F 00 is 16383 and means 16384. The array came by value, so the caller's bytes
    // stay as they were.
    for (int offset : {24, 27}) {
        webp[offset] = char(0xFF);
        webp[offset + 1] = char(0x3F);
        webp[offset + 2] = 0;
    }
    return webp;
}

// Neighbouring frames differ in hue, so the encoder finds no equal frames to merge and the count
// holds. The hue wraps because fromHsv takes 0 to 359.
QList<QColor> colours(int count) {
    QList<QColor> result;
    for (int i = 0; i < count; ++i)
        result << QColor::fromHsv(i % 360, 200, 200);
    return result;
}

} // namespace

class TestAnimationFrames : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the function of the same name once per row. Rows whose input must be refused
    // expect 0 frames; their size and delay are placeholders that are never compared.
    void decodes_what_it_is_given_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("bound");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("delay");
        const QByteArray small = animated_webp(QSize(40, 20), {Qt::red, Qt::green, Qt::blue}, 40);
        const QByteArray large = animated_webp(QSize(200, 100), {Qt::red, Qt::green}, 70);
        QTest::newRow("webp smaller than the box is not enlarged")
            << small << QSize(52, 52) << 3 << QSize(40, 20) << 40;
        // 200 x 100 in a 52 x 52 box is scaled by 0.26 to 52 x 26, keeping its proportions.
        QTest::newRow("webp larger than the box is fitted")
            << large << QSize(52, 52) << 2 << QSize(52, 26) << 70;
        QTest::newRow("gif") << TWO_FRAME_GIF << QSize(52, 52) << 2 << QSize(2, 2) << 50;
        QTest::newRow("a delay under the floor") << animated_webp(QSize(8, 8), {Qt::red, Qt::blue}, 5)
                                                 << QSize(52, 52) << 2 << QSize(8, 8) << MIN_FRAME_DELAY_MS;
        QTest::newRow("more frames than are kept")
            << animated_webp(QSize(2, 2), colours(MAX_ANIMATION_FRAMES + 30), 30) << QSize(52, 52)
            << MAX_ANIMATION_FRAMES << QSize(2, 2) << 30;
        QTest::newRow("nothing") << QByteArray() << QSize(52, 52) << 0 << QSize() << 0;
        QTest::newRow("an empty box") << small << QSize(0, 0) << 0 << QSize() << 0;
        // The length is given because the literal contains zero bytes: read as a C string, it
        // would end after the fifth byte.
        QTest::newRow("junk after RIFF")
            << QByteArray("RIFF\x10\0\0\0WEBPjunkjunk", 20) << QSize(52, 52) << 0 << QSize() << 0;
        QTest::newRow("junk") << QByteArray(500, 'x') << QSize(52, 52) << 0 << QSize() << 0;
        // A truncated file has to give no frames at all, not the ones before the cut.
        QTest::newRow("cut in half") << large.left(large.size() / 2) << QSize(52, 52) << 0 << QSize() << 0;
        // At four bytes a pixel, such a canvas would take 1 GiB, so the decoder has to refuse it
        // although the frames themselves are tiny.
        QTest::newRow("a huge claimed canvas")
            << with_huge_canvas(small) << QSize(52, 52) << 0 << QSize() << 0;
    }

    void decodes_what_it_is_given() {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, bound);
        QFETCH(int, frames);
        QFETCH(QSize, size);
        QFETCH(int, delay);
        const AnimationFrames animation = decode_animation_frames(bytes, bound);
        QCOMPARE(int(animation.frames.size()), frames);
        // Frames and delays run in parallel by index, which the loop below relies on.
        QCOMPARE(animation.delays_ms.size(), animation.frames.size());
        for (size_t i = 0; i < animation.frames.size(); ++i) {
            QCOMPARE(animation.frames[i].size(), size);
            QCOMPARE(animation.frames[i].format(), QImage::Format_ARGB32_Premultiplied);
            QCOMPARE(animation.delays_ms[i], delay);
        }
    }

    // Colours survive the decoder's byte order: the first frame is red, the last blue; a still is
    // the first frame, and the header alone names the canvas.
    void keeps_colours() {
        for (const QByteArray &bytes : {animated_webp(QSize(4, 4), {Qt::red, Qt::blue}, 40), TWO_FRAME_GIF}) {
            const AnimationFrames animation = decode_animation_frames(bytes, QSize(52, 52));
            QCOMPARE(int(animation.frames.size()), 2);
            QCOMPARE(animation.frames.front().pixelColor(1, 1), QColor(Qt::red));
            QCOMPARE(animation.frames.back().pixelColor(1, 1), QColor(Qt::blue));
            // The last argument limits the number of frames: 1 gives a still.
            const AnimationFrames still = decode_animation_frames(bytes, QSize(52, 52), 1);
            QCOMPARE(int(still.frames.size()), 1);
            QCOMPARE(still.frames.front().pixelColor(1, 1), QColor(Qt::red));
            // Holds because both canvases, 4 x 4 and 2 x 2, fit the box and are not scaled.
            QCOMPARE(animation_canvas_size(bytes), animation.frames.front().size());
        }
        QVERIFY(!animation_canvas_size("RIFF junk").isValid());
        QVERIFY(!animation_canvas_size(QByteArray(64, 'x')).isValid());
    }

    // A player shows the first frame once the background decode is done and then plays; a newer
    // load, clear() or stop() wins over a decode still running.
    void player_loads_in_the_background() {
        QTemporaryDir dir;
        // The file closes when the lambda returns, so its bytes are on disk before a player opens
        // it.
        auto write = [&](const QString &name, const QByteArray &bytes) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        write("small.webp", animated_webp(QSize(20, 10), {Qt::red, Qt::green, Qt::blue}, 30));
        write("large.webp", animated_webp(QSize(200, 100), {Qt::red, Qt::green}, 30));
        write("junk.webp", "RIFFjunk");
        FrameClock clock;

        FramePlayer player(clock);
        QSignalSpy changed(&player, &FramePlayer::frame_changed);
        // Two loads with no event loop between them. The frame size tells which one won: 20 x 10
        // is the small file, while the large one would be fitted to 52 x 26.
        player.load(dir.filePath("large.webp"), QSize(52, 52));
        player.load(dir.filePath("small.webp"), QSize(52, 52));
        QTRY_VERIFY(player.playing());
        QCOMPARE(player.current_frame().size(), QSize(20, 10));
        QTRY_VERIFY(changed.size() >= 3);
        QCOMPARE(clock.subscribers(), 1);

        player.clear();
        QVERIFY(!player.loaded());
        QVERIFY(player.current_frame().isNull());
        QCOMPARE(clock.subscribers(), 0);

        FramePlayer stopped(clock);
        stopped.load(dir.filePath("small.webp"), QSize(52, 52));
        // stop() comes before the decode can report: the frames still arrive, but playback must
        // not begin.
        stopped.stop();
        QTRY_VERIFY(stopped.loaded());
        QVERIFY(!stopped.playing());

        FramePlayer cleared(clock);
        cleared.load(dir.filePath("small.webp"), QSize(52, 52));
        cleared.clear();
        // Nothing signals that a dropped result stayed away, so the test waits long enough for the
        // decode to finish and then looks.
        QTest::qWait(200);
        QVERIFY(!cleared.loaded());

        // A still shows the first frame alone and decodes the rest on its first start.
        FramePlayer still(clock);
        QSignalSpy still_changed(&still, &FramePlayer::frame_changed);
        still.load_still(dir.filePath("small.webp"), QSize(52, 52));
        QTRY_VERIFY(still.loaded());
        // 150 ms is five frame times of 30 ms; a playing animation would have reported more than
        // the one change.
        QTest::qWait(150);
        QCOMPARE(still_changed.size(), 1);
        QVERIFY(!still.playing());
        still.start();
        QTRY_VERIFY(still.playing());
        QTRY_VERIFY(still_changed.size() >= 3);

        FramePlayer failing(clock);
        QSignalSpy failed(&failing, &FramePlayer::load_failed);
        failing.load(dir.filePath("junk.webp"), QSize(52, 52));
        QTRY_COMPARE(failed.size(), 1);
        failing.load(dir.filePath("missing.webp"), QSize(52, 52));
        // The spy is not reset, so the second failure, a missing file, brings the count to 2.
        QTRY_COMPARE(failed.size(), 2);
        QVERIFY(!failing.loaded());
    }

    // A panel's clock may be destroyed before the players of its children; and a player destroyed
    // while its decode runs is never called back.
    void lifetimes() {
        QTemporaryDir dir;
        QFile file(dir.filePath("a.webp"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(animated_webp(QSize(300, 300), colours(20), 30));
        file.close();
        // Both are held by pointer so that the test can choose the order of destruction, here the
        // clock first. Waiting for playback makes sure the player is subscribed when the clock
        // goes.
        auto clock = std::make_unique<FrameClock>();
        auto player = std::make_unique<FramePlayer>(*clock);
        player->load(file.fileName(), QSize(52, 52));
        QTRY_VERIFY(player->playing());
        clock.reset();
        QTest::qWait(100);
        player.reset();

        FrameClock second;
        // Each player dies at the end of its round, right after load(). The wait that follows
        // keeps the event loop running while late results could still arrive.
        for (int i = 0; i < 20; ++i) {
            FramePlayer brief(second);
            brief.load(file.fileName(), QSize(52, 52));
        }
        QTest::qWait(300);
        QCOMPARE(second.subscribers(), 0);
    }
};

QTEST_MAIN(TestAnimationFrames)
#include "tst_animation_frames.moc"
