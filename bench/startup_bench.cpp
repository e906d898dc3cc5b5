// Start-up as the user waits for it: from starting a fresh `lintor` process to its pet's first
// frame on screen, next to a bare Qt window program started the same way in the same run.
//
//     xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session --
//         sh -c 'openbox --sm-disable & sleep 1; build/default/bin/lintor-startup-bench'
//
// Each sample is a new process (fork and exec included) with its own empty data folder and
// instance id, a guest whose server address answers nothing; the two programs take turns, so a
// busy moment of the machine falls on both. Each program reports the CLOCK_MONOTONIC time of its
// first painted frame on stderr (LINTOR_REPORT_FIRST_FRAME). Cold as a process (nothing of an
// earlier run is in memory but what the kernel caches); the libraries and assets are in the page
// cache after the first sample, which is printed apart. Run it with a window manager, as a desktop
// has one: the pet's window is then mapped through it.
// Every figure is printed; nothing is asserted.
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

namespace {

qint64 monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

struct Program {
    const char *label;
    QString path;
    std::vector<double> samples;
};

// Starts `path` and returns the milliseconds until it reported its first frame; absent when it
// did not within 20 s or ended first.
std::optional<double> one_start(const QString &path, int round) {
    QTemporaryDir data;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LINTOR_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    environment.insert(QStringLiteral("LINTOR_DATA_DIR"), data.path());
    environment.insert(
        QStringLiteral("LINTOR_INSTANCE_ID"),
        QStringLiteral("startup-bench-%1-%2").arg(QCoreApplication::applicationPid()).arg(round));
    environment.insert(QStringLiteral("LINTOR_API_URL"), QStringLiteral("http://127.0.0.1:9"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    const qint64 started = monotonic_ns();
    process.start(path, {});
    std::optional<double> elapsed;
    QByteArray seen;
    const qint64 give_up = started + 20'000'000'000LL;
    while (!elapsed && monotonic_ns() < give_up && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        seen += process.readAllStandardError();
        for (const QByteArray &line : seen.split('\n')) {
            if (line.startsWith("lintor-first-frame ")) {
                const qint64 at = line.mid(19).trimmed().toLongLong();
                elapsed = double(at - started) / 1e6;
            }
        }
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (!elapsed)
        std::printf("  %s gave no first frame; its stderr:\n%s\n", qPrintable(path), seen.constData());
    return elapsed;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int rounds = 15;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--rounds"))
            rounds = std::max(1, arguments[i + 1].toInt());
    }
    const QDir bin(QCoreApplication::applicationDirPath());
    Program programs[] = {{"lintor (the pet)", bin.filePath(QStringLiteral("lintor")), {}},
                          {"bare Qt window", bin.filePath(QStringLiteral("lintor-bare-window")), {}}};
    std::vector<double> firsts(2, 0);
    for (int round = 0; round < rounds; ++round) {
        for (int p = 0; p < 2; ++p) {
            // The two take turns on who goes first, so neither always follows the other's exit.
            const int which = round % 2 ? 1 - p : p;
            if (const std::optional<double> ms = one_start(programs[which].path, round)) {
                if (programs[which].samples.empty())
                    firsts[size_t(which)] = *ms;
                programs[which].samples.push_back(*ms);
            }
        }
    }
    std::printf("process start -> first frame on screen (whole process, new each time, %d rounds):\n",
                rounds);
    for (int p = 0; p < 2; ++p) {
        const std::vector<double> &samples = programs[p].samples;
        if (samples.empty()) {
            std::printf("  %-18s no sample\n", programs[p].label);
            continue;
        }
        std::printf("  %-18s median %.1f ms, fastest %.1f ms, slowest %.1f ms, first sample %.1f ms "
                    "(%zu samples)\n",
                    programs[p].label, median(samples), *std::min_element(samples.begin(), samples.end()),
                    *std::max_element(samples.begin(), samples.end()), firsts[size_t(p)], samples.size());
    }
    if (!programs[0].samples.empty() && !programs[1].samples.empty())
        std::printf("  ratio of the medians: %.2f x the bare window\n",
                    median(programs[0].samples) / median(programs[1].samples));
    return 0;
}
