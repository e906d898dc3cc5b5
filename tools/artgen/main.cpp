// lintor-artgen: draws every packaged picture and animation and writes the catalogue.
//
//   lintor-artgen <asset root> [--sheets <folder>] [--only <text>]
//   lintor-artgen --reaction-library <folder>    (the server's library; run by the build)
//
// Output is reproducible: the drawing is pure geometry, randomness comes from fixed seeds and
// nothing depends on the clock, so running it twice gives byte-identical files.

#include "artgen/catalogue_writer.h"
#include "artgen/contact_sheet.h"
#include "artgen/gif_writer.h"
#include "artgen/library_writer.h"
#include "artgen/scenes.h"
#include "artgen/webp_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMap>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

using namespace lintor::artgen;

namespace {

// Draws at the animation's own size, with no scaling. The phase is i / frames, so 12 frames run
// from 0 to 11/12 and the loop does not show its first pose twice.
QList<QImage> render(const Animation &animation) {
    QList<QImage> frames;
    for (int i = 0; i < animation.frames; ++i) {
        QImage frame(animation.size, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        animation.draw(painter, static_cast<double>(i) / animation.frames, i);
        painter.end();
        frames.append(frame);
    }
    return frames;
}

// Artwork that reaches the canvas edge is cut off on the pet; say so while reviewing.
bool touches_edge(const QList<QImage> &frames) {
    // Checks the outermost ring of pixels and stops at the first hit. One index walks all four
    // sides: on a 300 x 200 canvas, index 250 tests column 250 at the top and bottom, while the
    // row for the left and right sides is held at 199.
    for (const QImage &frame : frames) {
        const int w = frame.width(), h = frame.height();
        for (int i = 0; i < std::max(w, h); ++i) {
            const QPoint points[] = {{std::min(i, w - 1), 0},
                                     {std::min(i, w - 1), h - 1},
                                     {0, std::min(i, h - 1)},
                                     {w - 1, std::min(i, h - 1)}};
            for (const QPoint &point : points) {
                // Alpha up to 40 of 255 counts as empty, so a faint trace at the border is not
                // reported.
                if (qAlpha(frame.pixel(point)) > 40)
                    return true;
            }
        }
    }
    return false;
}

// Creates the folders named in the path first, since QSaveFile does not.
bool write_file(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // QSaveFile remembers a failed write; commit() then returns false and leaves the old file in
    // place.
    file.write(bytes);
    return file.commit();
}

// A still keeps only the first frame, so frames must not be empty there. An animated WebP leaves
// the switch and reaches the last line.
QByteArray encode(const Animation &animation, const QList<QImage> &frames) {
    switch (animation.encoding) {
    case Encoding::Gif:
        return GifWriter().encode(frames, animation.fps);
    case Encoding::StillWebp:
        return WebpWriter(90).encode_still(frames.first());
    case Encoding::AnimatedWebp:
        break;
    }
    return WebpWriter().encode_animation(frames, animation.fps);
}

} // namespace

// Exits with 0 on success, 1 when a picture or a catalogue failed and 2 for wrong arguments.
int main(int argc, char **argv) {
    // Must be set before QGuiApplication is created, which loads the platform plugin. The
    // offscreen plugin needs no display; a value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Tested before the usage check, which rejects a first argument that starts with two dashes.
    if (args.size() == 3 && args[1] == QLatin1String("--reaction-library"))
        return LibraryWriter().write(QDir(args[2]).absolutePath()) ? 0 : 1;
    if (args.size() < 2 || args[1].startsWith(QLatin1String("--"))) {
        std::fprintf(stderr, "usage: lintor-artgen <asset root> [--sheets <folder>] [--only <text>]\n");
        return 2;
    }
    const QString root = QDir(args[1]).absolutePath();
    // For a program in build/bin this is build/sheets.
    QString sheets = QDir(app.applicationDirPath() + QStringLiteral("/../sheets")).absolutePath();
    QString only;
    // Options come as name and value. A last name without a value is not read, and a repeated
    // option takes its last value.
    for (int i = 2; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--sheets"))
            sheets = args[i + 1];
        else if (args[i] == QLatin1String("--only"))
            only = args[i + 1];
    }
    QDir().mkpath(sheets);

    QList<Animation> animations;
    animations += state_animations();
    animations += pair_animations();
    animations += reaction_animations();
    animations += pick_animations();
    QList<Animation> chosen;
    for (const Animation &animation : animations) {
        // Matches any part of the path, but only the whole group name.
        if (only.isEmpty() || animation.path.contains(only) || animation.group == only)
            chosen.append(animation);
    }

    // Frames of one animation depend on nothing else, so four workers share the list.
    std::mutex lock;
    QMap<QString, ContactSheet> groups;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    auto worker = [&] {
        for (int i = next++; i < chosen.size(); i = next++) {
            const Animation &animation = chosen[i];
            // Keeps an exception inside the thread, as one that escaped would end the process; the
            // run is marked as failed and the worker goes on.
            try {
                const QList<QImage> frames = render(animation);
                const QByteArray bytes = encode(animation, frames);
                const bool written = write_file(root + QLatin1Char('/') + animation.path, bytes);
                // Taken only after drawing, encoding and writing, so these slow steps run in
                // parallel. It guards the output lines and the shared groups map.
                std::lock_guard guard(lock);
                if (!written) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(animation.path));
                    failed = true;
                }
                std::printf("%7lld  %s%s\n", static_cast<long long>(bytes.size()), qPrintable(animation.path),
                            touches_edge(frames) ? "  (reaches the edge)" : "");
                groups[animation.group].add_animation(animation.title + QLatin1Char('\n') + animation.path,
                                                      frames);
            } catch (const std::exception &error) {
                std::lock_guard guard(lock);
                std::fprintf(stderr, "%s: %s\n", qPrintable(animation.path), error.what());
                failed = true;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(worker);
    // The workers must be done before the main thread uses groups without the lock below.
    for (auto &thread : threads)
        thread.join();

    if (only.isEmpty() || only == QLatin1String("stills")) {
        ContactSheet stills;
        for (const auto &[path, image] : write_stills(root)) {
            std::printf("         %s\n", qPrintable(path));
            stills.add_still(path, image);
        }
        groups[QStringLiteral("stills")] = stills;
    }
    if (only.isEmpty() || only == QLatin1String("catalogue")) {
        if (!CatalogueWriter().write(root)) {
            std::fprintf(stderr, "cannot write the catalogue\n");
            failed = true;
        }
    }
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        it.value().save(sheets + QLatin1Char('/') + it.key() + QStringLiteral(".png"));
    std::printf("sheets in %s\n", qPrintable(sheets));
    return failed ? 1 : 0;
}
