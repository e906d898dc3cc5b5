// Opening a window as the user waits for it: from asking for the state animation editor, the
// avatar picker, the feedback dialog or the notebook panel to its first paint, each next to a bare
// QDialog of the same size asked for the same way.
//
//     xvfb-run -a -s "-screen 0 1920x1080x24" build/default/bin/lintor-window-bench [--rounds N]
//
// "Asking" is constructing the window and showing it; it has painted once the first paint event
// after show reached it and the events that came with it were handled (its frame drawn and flushed
// to the X server). Cold: the first window of its kind in a fresh process, each sample a new child
// process of this bench (`--cold KIND [WIDTH HEIGHT]` prints one figure), its application and the
// shared pieces the program holds before any window (the style sheet, the reaction matcher) made
// before the clock starts; the window and its bare counterpart take turns. Warm: again in this
// process, after one opening of each. The state animation editor is a guest's (no request), the
// avatar picker's search answers "log in", so no figure waits on a server.
// Every figure is printed; nothing is asserted.
#include "net/api_client.h"
#include "notebook/notebook_panel.h"
#include "reactions/reaction_matcher.h"
#include "status/state_animation_dialog.h"
#include "widgets/kezu_kit_style.h"
#include "windows/avatar_picker_dialog.h"
#include "windows/chat_style_sheet.h"
#include "windows/feedback_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace lintor;

namespace {

constexpr qint64 GIVE_UP_NS = 20'000'000'000LL;

// What every window of the program finds made before it is asked for.
struct Shared {
    QTemporaryDir cache;
    ApiClient api{QStringLiteral("http://127.0.0.1:9")};
    std::unique_ptr<ReactionMatcher> matcher;

    Shared() {
        ReactionMatcherOptions options;
        options.start_remote_loader = false;
        options.cache_dir = cache.path();
        matcher = std::make_unique<ReactionMatcher>(options);
    }
};

struct Kind {
    const char *name;
    const char *label;
    std::function<QDialog *(Shared &)> make;
};

const std::vector<Kind> &kinds() {
    static const std::vector<Kind> all = {
        {"state-animations", "state animation editor",
         [](Shared &shared) -> QDialog * {
             return new StateAnimationDialog(shared.api, {}, *shared.matcher, GuestStateAnimations{});
         }},
        {"avatar-picker", "avatar picker",
         [](Shared &) -> QDialog * {
             return new AvatarPickerDialog(
                 Skin::brown,
                 [](const QString &, int, const ReactionPageLoader::Progress &, std::stop_token) {
                     ReactionPage page;
                     page.failure = ReactionPageFailure::login_required;
                     return page;
                 });
         }},
        {"feedback", "feedback",
         [](Shared &shared) -> QDialog * {
             return new FeedbackDialog(shared.api);
         }},
        {"notebook", "notebook panel",
         [](Shared &) -> QDialog * {
             return new NotebookPanel;
         }},
    };
    return all;
}

// Notes the first paint a widget gets.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

struct Opening {
    double ms = 0;
    QSize size;
};

// Makes a window with `make`, shows it and handles events until it has painted; then closes and
// deletes it. Absent when it did not paint in time.
std::optional<Opening> open_once(const std::function<QDialog *()> &make) {
    PaintWatch watch;
    // Wakes the loop now and then, so a window that never paints cannot hold it for ever.
    QTimer wake;
    wake.start(50);
    QElapsedTimer clock;
    clock.start();
    QPointer<QDialog> window = make();
    window->installEventFilter(&watch);
    window->show();
    while (!watch.painted && clock.nsecsElapsed() < GIVE_UP_NS)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    const qint64 elapsed = clock.nsecsElapsed();
    if (!watch.painted) {
        delete window;
        return std::nullopt;
    }
    Opening opening{double(elapsed) / 1e6, window->size()};
    window->removeEventFilter(&watch);
    window->close();
    window->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    return opening;
}

QDialog *bare_dialog(QSize size) {
    auto *dialog = new QDialog;
    dialog->resize(size);
    return dialog;
}

void prepare(QApplication &app) {
    app.setStyleSheet(with_kezu_kit_style(chat_style_sheet()));
}

// One cold sample in this process: prints "cold-ms X WIDTH HEIGHT" or nothing.
int cold_sample(QApplication &app, const QStringList &arguments) {
    prepare(app);
    Shared shared;
    const QString name = arguments.value(2);
    std::optional<Opening> opening;
    if (name == QLatin1String("bare")) {
        const QSize size(arguments.value(3).toInt(), arguments.value(4).toInt());
        opening = open_once([size] { return bare_dialog(size); });
    } else {
        for (const Kind &kind : kinds()) {
            if (name == QLatin1String(kind.name))
                opening = open_once([&] { return kind.make(shared); });
        }
    }
    if (!opening)
        return 1;
    std::printf("cold-ms %.3f %d %d\n", opening->ms, opening->size.width(), opening->size.height());
    return 0;
}

std::optional<double> cold_child(const QStringList &arguments) {
    QTemporaryDir data;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LINTOR_DATA_DIR"), data.path());
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--cold")} + arguments);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        return std::nullopt;
    }
    const QByteArray line = process.readAllStandardOutput().trimmed();
    if (!line.startsWith("cold-ms "))
        return std::nullopt;
    return line.mid(8).split(' ').value(0).toDouble();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QString figure(const std::vector<double> &samples) {
    if (samples.empty())
        return QStringLiteral("no sample");
    return QStringLiteral("%1 ms (%2–%3, n=%4)")
        .arg(median(samples), 0, 'f', 1)
        .arg(*std::min_element(samples.begin(), samples.end()), 0, 'f', 1)
        .arg(*std::max_element(samples.begin(), samples.end()), 0, 'f', 1)
        .arg(samples.size());
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.value(1) == QLatin1String("--cold"))
        return cold_sample(app, arguments);
    int rounds = 10;
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--rounds"))
            rounds = std::max(1, arguments[i + 1].toInt());
    }
    QTemporaryDir data;
    qputenv("LINTOR_DATA_DIR", data.path().toUtf8());
    prepare(app);
    Shared shared;

    struct Row {
        QSize size;
        std::vector<double> cold, bare_cold, warm, bare_warm;
    };
    std::vector<Row> rows(kinds().size());
    // One opening of each here first: it gives the bare dialog its size and warms this process.
    for (size_t k = 0; k < kinds().size(); ++k) {
        if (const std::optional<Opening> opening = open_once([&] { return kinds()[k].make(shared); }))
            rows[k].size = opening->size;
        open_once([&] { return bare_dialog(rows[k].size); });
    }
    for (size_t k = 0; k < kinds().size(); ++k) {
        const QStringList window{QLatin1String(kinds()[k].name)};
        const QStringList bare{QStringLiteral("bare"), QString::number(rows[k].size.width()),
                               QString::number(rows[k].size.height())};
        for (int round = 0; round < rounds; ++round) {
            // The two take turns on who goes first, so neither always follows the other's exit.
            for (int turn = 0; turn < 2; ++turn) {
                const bool bare_turn = (round + turn) % 2 == 1;
                if (const std::optional<double> ms = cold_child(bare_turn ? bare : window))
                    (bare_turn ? rows[k].bare_cold : rows[k].cold).push_back(*ms);
            }
        }
        for (int round = 0; round < rounds; ++round) {
            if (const std::optional<Opening> opening = open_once([&] { return kinds()[k].make(shared); }))
                rows[k].warm.push_back(opening->ms);
            if (const std::optional<Opening> opening = open_once([&] { return bare_dialog(rows[k].size); }))
                rows[k].bare_warm.push_back(opening->ms);
        }
    }

    std::printf("asking for a window -> its first paint, median (fastest–slowest) of %d; cold: the first in "
                "a fresh process, warm: again in the same process\n",
                rounds);
    for (size_t k = 0; k < kinds().size(); ++k) {
        const Row &row = rows[k];
        std::printf("  %-24s %4dx%-4d cold %-28s bare %s\n", kinds()[k].label, row.size.width(),
                    row.size.height(), qPrintable(figure(row.cold)), qPrintable(figure(row.bare_cold)));
        std::printf("  %-24s %9s warm %-28s bare %s\n", "", "", qPrintable(figure(row.warm)),
                    qPrintable(figure(row.bare_warm)));
    }
    return 0;
}
