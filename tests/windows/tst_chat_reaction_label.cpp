#include "widgets/animation_movie.h"
#include "windows/chat_reaction_label.h"

#include <QFile>
#include <QImage>
#include <QMovie>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace lintor;

namespace {

// The number of distinct colours in a rendering: 1 for a blank box.
int colours(const QImage &image) {
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            seen.insert(image.pixel(x, y));
    return int(seen.size());
}

} // namespace

class TestChatReactionLabel : public QObject {
    Q_OBJECT
private slots:
    // A reaction whose cache file cannot be decrypted (damaged, or its key not there yet) is a
    // placeholder the user can see, not an empty box.
    void unreadable_reaction_shows_a_placeholder() {
        QTemporaryDir dir;
        const QString path = dir.filePath("r-0123456789abcdef.gif.kezuenc");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("KEZUMEME\x01 not what it claims");
        file.close();
        set_encrypted_asset_reader(
            [](const QString &) -> QByteArray { throw std::runtime_error("表情缓存完整性校验失败"); });
        ChatReactionLabel label(path, QStringLiteral("{}"));
        QVERIFY(!label.readable());
        QCOMPARE(label.size(), QSize(120, 120));
        label.set_playing(true); // nothing to play, and no failure
        const QImage shown = label.grab().toImage();
        if (const QString folder = qEnvironmentVariable("LINTOR_RENDER_DIR"); !folder.isEmpty())
            shown.save(folder + "/meme_placeholder.png");
        QVERIFY2(colours(shown) > 2, "the label is blank");
    }
};

QTEST_MAIN(TestChatReactionLabel)
#include "tst_chat_reaction_label.moc"
