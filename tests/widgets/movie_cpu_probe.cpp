// Plays a 190 px animation at 15 frames per second in a HiDpiMovieLabel for some seconds and
// prints the process's user and system CPU time, to keep steady pet playback cheap:
//   movie_cpu_probe [seconds=10] [animation file]   (default: a generated 400 x 400, 30-frame WebP)
#include "animation_fixture.h"
#include "widgets/animation_movie.h"
#include "widgets/hi_dpi_movie_label.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

using namespace lintor;

namespace {

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv) {
    QApplication application(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    std::unique_ptr<QMovie> movie;
    if (argc > 2) {
        movie.reset(animation_movie(QString::fromLocal8Bit(argv[2])));
    } else {
        QList<QColor> colours;
        for (int i = 0; i < 30; ++i)
            colours << QColor::fromHsv(i * 12, 160, 230);
        movie.reset(animation_movie_from_bytes(animated_webp(QSize(400, 400), colours, 1000 / 15)));
    }
    HiDpiMovieLabel label;
    label.setAttribute(Qt::WA_TranslucentBackground);
    label.resize(190, 210);
    label.setRenderSize(QSize(190, 190));
    label.setMovie(movie.get());
    label.show();
    int frames = 0;
    QObject::connect(movie.get(), &QMovie::frameChanged, [&frames] { ++frames; });
    movie->start();

    // The first loop decodes and scales every frame; measure the steady state after it.
    const double warm_up = std::max(2.0, movie->frameCount() * movie->nextFrameDelay() / 1000.0 + 0.5);
    double cpu_start = 0;
    int frames_start = 0;
    QElapsedTimer wall;
    QTimer::singleShot(int(warm_up * 1000), [&] {
        cpu_start = cpu_seconds();
        frames_start = frames;
        wall.start();
        QTimer::singleShot(seconds * 1000, &application, &QApplication::quit);
    });
    const double cpu_before = cpu_seconds();
    application.exec();
    const double steady_cpu = cpu_seconds() - cpu_start;
    const double elapsed = wall.elapsed() / 1000.0;
    std::printf("platform %s, device pixel ratio %.2f\n", qPrintable(QGuiApplication::platformName()),
                label.devicePixelRatioF());
    std::printf("warm-up (first loop): %.3f s CPU\n", cpu_start - cpu_before);
    std::printf("steady: %d frames in %.2f s wall, %.3f s CPU (user+system) = %.2f %% of one core\n",
                frames - frames_start, elapsed, steady_cpu, 100.0 * steady_cpu / elapsed);
    return 0;
}
