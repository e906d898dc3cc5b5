#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

namespace lintor {

// One timer for every animation of a panel. Each subscriber is called when its frame's delay has
// passed and answers the delay of the frame it now shows. Subscribers due within COALESCE_MS of
// each other are advanced on the same wake and keep that shared phase, so eight tiles of 12
// frames a second wake the GUI thread 12 times a second, with one repaint of the panel, instead of
// eight times as often. Nothing runs while no one is subscribed. GUI thread only.
class FrameClock : public QObject {
    Q_OBJECT

public:
    using Id = quint64;
    // Advances the subscriber by one frame; returns the new frame's delay in milliseconds.
    using Advance = std::function<int()>;

    static constexpr int COALESCE_MS = 12;

    explicit FrameClock(QObject *parent = nullptr);

    // The GUI thread's clock for views that belong to no panel of their own (a conversation's
    // reactions, the reaction preview); made on first use, it ends with the application.
    static FrameClock &shared();

    // `advance` is first called once `first_delay_ms` has passed.
    Id subscribe(int first_delay_ms, Advance advance);
    // Safe for an id already gone, and from inside an Advance.
    void unsubscribe(Id id);

    int subscribers() const { return int(m_entries.size()); }
    // Times the clock woke up (for tests and benchmarks).
    quint64 wakes() const { return m_wakes; }

private:
    struct Entry {
        Id id = 0;
        qint64 due_ms = 0;
        Advance advance;
    };

    void tick();
    void schedule();

    std::vector<Entry> m_entries;
    QElapsedTimer m_time;
    QTimer m_timer;
    Id m_next_id = 1;
    quint64 m_wakes = 0;
    bool m_ticking = false;
};

} // namespace lintor
