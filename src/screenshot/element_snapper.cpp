/*
 * Finds the interface elements under a point by asking a child process and turning its answers
 * into logical rectangles. request() answers from the cache or writes one line to the probe;
 * read_answers() cuts the output into lines, and on_answer() matches each to the pending request,
 * caches it, emits it and asks for the newest position. The pending request is the gate for all of
 * this: while it is set, new positions are only noted. A probe that fails, ends or exceeds the
 * deadline leads to stop(), after which no elements are reported.
 */
#include "screenshot/element_snapper.h"

#include "common/json.h"

#if defined(Q_OS_WIN)
#include "screenshot/windows_uia_probe.h"

#include <windows.h>
#endif

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <cmath>

namespace lintor {

namespace {

// In logical pixels, applied to both width and height after conversion.
constexpr int MIN_SIDE = 4;
// More nested elements than the probe's walk can find (24 levels) is a probe gone wrong.
constexpr size_t MAX_RECTS = 64;
// Coordinates beyond this are no screen's.
constexpr double MAX_COORDINATE = 1 << 24;

std::optional<int> coordinate(const Json &value) {
    if (!value.is_number())
        return std::nullopt;
    const double number = value.get<double>();
    if (!std::isfinite(number) || std::abs(number) > MAX_COORDINATE)
        return std::nullopt;
    return int(std::trunc(number));
}

} // namespace

ElementSnapper::Options ElementSnapper::platform_options() {
#if defined(Q_OS_WIN)
    return windows_uia_probe_options();
#else
    Options options;
#if defined(LINTOR_PROBE_INSTALL_DIR)
    // The options still have an empty program here, which start_probe() takes as no probe.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return options;
    const QString name = QStringLiteral("lintor-element-probe");
    for (const QString &folder :
         {QCoreApplication::applicationDirPath(), QStringLiteral(LINTOR_PROBE_INSTALL_DIR)}) {
        const QFileInfo probe(QDir(folder).filePath(name));
        // The first match wins, so a probe beside the program is preferred to the installed one.
        if (probe.isFile() && probe.isExecutable()) {
            options.program = probe.absoluteFilePath();
            break;
        }
    }
#endif
    return options;
#endif
}

ElementSnapper::ElementSnapper(QList<ScreenMapping> screens, QList<Window> windows, Options options,
                               QObject *parent)
    : QObject(parent), m_screens(std::move(screens)), m_windows(std::move(windows)) {
    // Without screens there is neither a timer nor a process. request() then returns at its first
    // check, before to_physical() could index an empty list.
    if (m_screens.isEmpty())
        return;
    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    m_deadline->setInterval(options.answer_timeout_ms);
    // A probe silent for this long is stuck in some application's provider: give up on elements
    // for this screenshot, the window snapshot still highlights.
    connect(m_deadline, &QTimer::timeout, this, &ElementSnapper::stop);
    start_probe(options);
}

ElementSnapper::~ElementSnapper() {
    stop();
}

void ElementSnapper::start_probe(const Options &options) {
    if (options.program.isEmpty())
        return;
    auto *process = new QProcess(this);
    // Nothing here reads the error stream; without this its output would pile up in the QProcess
    // buffer.
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::SeparateChannels);
    connect(process, &QProcess::readyReadStandardOutput, this, &ElementSnapper::read_answers);
    // A probe that cannot start or dies answers nothing more: no elements for this screenshot.
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError) {
        if (m_process == process)
            stop();
    });
    connect(process, &QProcess::finished, this, [this, process] {
        if (m_process == process)
            stop();
    });
    // Set before start(), since a failure may be reported from within that call, and the handlers
    // above act only if m_process is already this process.
    m_process = process;
#if defined(Q_OS_WIN)
    // The probe is a console program; the user must never see its window.
    process->setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments *arguments) { arguments->flags |= CREATE_NO_WINDOW; });
#endif
    process->start(options.program, options.arguments, QIODevice::ReadWrite);
}

void ElementSnapper::stop() {
    Q_ASSERT(thread() == QThread::currentThread());
    m_pending.reset();
    if (m_deadline)
        m_deadline->stop();
    // The member is cleared first, so that probing(), request() and the loop in read_answers() see
    // the probe as gone from here on. A second call finds null and returns.
    QProcess *process = m_process;
    m_process = nullptr;
    if (!process)
        return;
    // Otherwise the end of the killed process would still be reported to this object, which may be
    // gone by then.
    process->disconnect(this);
    // Killed without waiting for it: the object goes once the process has been reaped. It is
    // handed to the application meanwhile, so that this snapper can go at once (a QProcess
    // destroyed while its process runs would wait for it).
    if (process->state() == QProcess::NotRunning) {
        // Deleted later rather than now, because stop() may be running inside one of this
        // process's own signals.
        process->deleteLater();
        return;
    }
    process->setParent(QCoreApplication::instance());
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->kill();
}

// Needs at least one screen, as the index is used unchecked; callers make sure of that.
QPoint ElementSnapper::to_physical(QPoint logical) const {
    const int screen = nearest_screen(logical, m_screens, ScreenSpace::logical);
    return m_screens[screen].to_physical(logical);
}

QPoint ElementSnapper::to_logical(QPoint physical) const {
    const int screen = nearest_screen(physical, m_screens, ScreenSpace::physical);
    return m_screens[screen].to_logical(physical);
}

const ElementSnapper::Window *ElementSnapper::window_at(QPoint physical) const {
    // The list is topmost first, so the first hit is the window the user sees at that point.
    for (const Window &window : m_windows) {
        if (window.physical.contains(physical))
            return &window;
    }
    return nullptr;
}

QRect ElementSnapper::window_rect(QPoint logical_point) const {
    if (m_screens.isEmpty())
        return {};
    const Window *window = window_at(to_physical(logical_point));
    if (!window)
        return {};
    const QPoint top_left = to_logical(window->physical.topLeft());
    // The corner just past the frame is used, because QRect::bottomRight() lies one pixel inside.
    // A frame at x = 100 that is 200 wide ends at 300, and the logical width is the plain
    // difference of the two converted corners.
    const QPoint bottom_right =
        to_logical(window->physical.topLeft() + QPoint(window->physical.width(), window->physical.height()));
    return QRect(top_left, QSize(bottom_right.x() - top_left.x(), bottom_right.y() - top_left.y()));
}

void ElementSnapper::request(QPoint logical_point) {
    // Noted even when the request goes no further, because on_answer() picks it up. If A is
    // pending while the pointer passes B and C, only C is asked after A's answer.
    latest_point = logical_point;
    // A stopped probe also ends the answers from the cache.
    if (!m_process || m_pending || last_point == logical_point)
        return;
    const QPoint physical = to_physical(logical_point);
    const Window *window = window_at(physical);
    // last_point is left alone here, so this position does not count as asked.
    if (!window)
        return;
    const CacheKey key{window->handle, logical_point};
    for (qsizetype i = 0; i < m_cache.size(); ++i) {
        if (m_cache[i].key == key) {
            last_point = logical_point;
            // Moving the hit to the front keeps the list in order of use, which decides what is
            // dropped when it is full.
            m_cache.move(i, 0);
            emit detected(logical_point, m_cache.first().rects);
            return;
        }
    }
    ++m_sequence;
    // Set together with last_point before writing; from here until the answer arrives or stop()
    // runs, no second request goes out.
    m_pending = Pending{m_sequence, logical_point, key};
    last_point = logical_point;
    Json line = {{"id", m_sequence}, {"hwnd", window->handle}, {"x", physical.x()}, {"y", physical.y()}};
    const QByteArray bytes = QByteArray::fromStdString(line.dump()) + '\n';
    // QProcess buffers what is written, so this does not wait for the probe. A short count or -1
    // means the line cannot be delivered whole, and the probe is given up.
    if (m_process->write(bytes) != bytes.size()) {
        stop();
        return;
    }
    m_deadline->start();
}

void ElementSnapper::read_answers() {
    // Lines are split here rather than with readLine so that a probe writing without end never
    // makes a buffer grow: an overlong line is dropped as it streams past.
    while (m_process && m_process->bytesAvailable() > 0) {
        // A chunk need not match a line. If it ends halfway through an answer, that part waits in
        // m_partial_line, and the next chunk completes it.
        const QByteArray chunk = m_process->read(8192);
        qsizetype start = 0;
        while (start < chunk.size()) {
            const qsizetype end = chunk.indexOf('\n', start);
            const qsizetype stop_at = end < 0 ? chunk.size() : end;
            if (!m_skipping_long_line)
                m_partial_line.append(chunk.constData() + start, stop_at - start);
            // Checked after each append, so the buffer holds at most 65536 + 8192 = 73728 bytes
            // for a moment. A line of exactly 65536 bytes is still accepted.
            if (m_partial_line.size() > MAX_LINE_BYTES) {
                m_partial_line.clear();
                m_skipping_long_line = true;
            }
            if (end < 0)
                break;
            if (!m_skipping_long_line) {
                // The buffer is emptied before the answer is handled, so the next line starts
                // afresh.
                const QByteArray line = std::exchange(m_partial_line, {});
                on_answer(line);
                // Handling the answer may have sent the next request and failed, which ends the
                // probe; the rest of the chunk is then of no use.
                if (!m_process)
                    return;
            }
            // The newline just found ends the overlong line, so reading resumes normally with the
            // next one.
            m_skipping_long_line = false;
            start = end + 1;
        }
    }
}

void ElementSnapper::on_answer(const QByteArray &line) {
    const std::optional<Json> answer = parse_json(std::string_view(line.constData(), size_t(line.size())));
    // An unusable line leaves the request pending and its deadline running, so a probe that writes
    // only such lines is still stopped in time.
    if (!answer || !answer->is_object() || !m_pending)
        return;
    if (json_integer(json_member(*answer, "id")) != m_pending->id)
        return;
    const Pending answered = *m_pending;
    // Cleared before the signal and the follow-up request below, since request() returns at once
    // while something is pending. The copy above keeps the point and key.
    m_pending.reset();
    m_deadline->stop();

    QList<QRect> rects;
    const Json &list = json_member(*answer, "rects");
    if (list.is_array()) {
        for (const Json &entry : list) {
            if (rects.size() >= qsizetype(MAX_RECTS))
                break;
            // A malformed entry is skipped on its own; the rest of the answer still counts.
            if (!entry.is_array() || entry.size() != 4)
                continue;
            const auto x = coordinate(entry[0]), y = coordinate(entry[1]), w = coordinate(entry[2]),
                       h = coordinate(entry[3]);
            if (!x || !y || !w || !h)
                continue;
            const QPoint top_left = to_logical(QPoint(*x, *y));
            // Each value is at most 2^24 in size, so the sums stay within 2^25 and cannot overflow
            // an int.
            const QPoint bottom_right = to_logical(QPoint(*x + *w, *y + *h));
            const QRect rect(top_left,
                             QSize(bottom_right.x() - top_left.x(), bottom_right.y() - top_left.y()));
            // This also drops rectangles whose width or height came out zero or negative.
            if (rect.width() >= MIN_SIDE && rect.height() >= MIN_SIDE)
                rects.append(rect);
        }
    }
    // Empty answers are not cached, so coming back to such a position later asks the probe again.
    if (!rects.isEmpty()) {
        m_cache.removeIf([&answered](const CacheEntry &entry) { return entry.key == answered.key; });
        m_cache.prepend(CacheEntry{answered.key, rects});
        // The 65th entry pushes out the last one, which has gone unused the longest.
        while (m_cache.size() > CACHE_SIZE)
            m_cache.removeLast();
    }
    // Emitted for an empty list too, so the receiver learns that nothing was found at this point.
    emit detected(answered.point, rects);
    // The pointer has moved on while the probe worked: the newest position is asked next.
    if (latest_point && *latest_point != answered.point)
        request(*latest_point);
}

} // namespace lintor
