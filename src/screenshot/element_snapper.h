#pragma once

#include "screenshot/physical_screen.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QProcess>
#include <QRect>
#include <QStringList>

#include <optional>

class QTimer;

namespace lintor {

// The nested interface elements under the pointer, asked of a probe process while the screenshot
// overlay is open, so that a click can take a button or a text field and edges snap to them.
//
// The probe is a separate program (a slow or hanging accessibility provider never blocks the GUI
// thread) speaking one JSON object per line over its standard input and output:
//   request  {"id": n, "hwnd": window, "x": px, "y": py}        (the point in physical pixels)
//   answer   {"id": n, "rects": [[x, y, w, h], ...]}             (outermost first; [] on failure)
// At most one request is in flight; newer pointer positions only update `latest_point` and the
// newest is asked next. Answers for the same window and position come from a 64-entry cache. A
// probe that stays silent for 2.5 s is killed for the rest of this screenshot, and one that
// cannot start, dies or writes nonsense yields no elements: the window snapshot still works.
//
// Lives on the GUI thread; `detected` and all state changes happen there.
class ElementSnapper : public QObject {
    Q_OBJECT
public:
    struct Window {
        quint64 handle = 0;
        QRect physical;
    };
    struct Options {
        // The probe and its arguments; empty program: no probe (window rectangles only).
        QString program;
        QStringList arguments;
        int answer_timeout_ms = 2500;
    };

    // The probe of this platform: lintor-element-probe beside the program (or where it is
    // installed) under X11, the UI Automation script on Windows; none elsewhere.
    static Options platform_options();

    // `windows` topmost first. Starts the probe unless there are no screens.
    ElementSnapper(QList<ScreenMapping> screens, QList<Window> windows, Options options,
                   QObject *parent = nullptr);
    ~ElementSnapper() override;

    // Asks for the elements under `logical_point`: at once from the cache, later by `detected`.
    void request(QPoint logical_point);
    // The frame of the topmost snapshot window under `logical_point`, in logical coordinates;
    // empty when there is none.
    QRect window_rect(QPoint logical_point) const;
    // Ends the probe for good; queries then only answer `window_rect`.
    void stop();
    bool probing() const { return m_process != nullptr; }

    // Written by the overlay: the newest pointer position, and the last position asked (cleared
    // on a reset, so that the next query is not skipped as a repeat).
    std::optional<QPoint> latest_point;
    std::optional<QPoint> last_point;

    static constexpr int CACHE_SIZE = 64;
    // An answer line longer than this is nonsense from a probe gone wrong and is dropped.
    static constexpr int MAX_LINE_BYTES = 1 << 16;

signals:
    // `rectangles` in logical coordinates, outermost first, for the logical `point` asked.
    void detected(QPoint point, const QList<QRect> &rectangles);

private:
    struct CacheKey {
        quint64 handle;
        QPoint point;
        bool operator==(const CacheKey &other) const = default;
    };
    struct CacheEntry {
        CacheKey key;
        QList<QRect> rects;
    };
    struct Pending {
        qint64 id;
        QPoint point;
        CacheKey key;
    };

    void start_probe(const Options &options);
    void read_answers();
    void on_answer(const QByteArray &line);
    const Window *window_at(QPoint physical) const;
    QPoint to_physical(QPoint logical) const;
    QPoint to_logical(QPoint physical) const;

    QList<ScreenMapping> m_screens;
    QList<Window> m_windows;
    QPointer<QProcess> m_process;
    QTimer *m_deadline = nullptr;
    std::optional<Pending> m_pending;
    qint64 m_sequence = 0;
    QByteArray m_partial_line;
    bool m_skipping_long_line = false;
    // Most recently used first.
    QList<CacheEntry> m_cache;
};

} // namespace lintor
