#include "widgets/frame_clock.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <limits>

namespace lintor {

FrameClock::FrameClock(QObject *parent) : QObject(parent) {
    m_time.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &FrameClock::tick);
}

FrameClock &FrameClock::shared() {
    static QPointer<FrameClock> clock;
    if (!clock)
        clock = new FrameClock(QCoreApplication::instance());
    return *clock;
}

FrameClock::Id FrameClock::subscribe(int first_delay_ms, Advance advance) {
    const Id id = m_next_id++;
    const qint64 now = m_time.elapsed();
    qint64 due = now + std::max(0, first_delay_ms);
    // A newcomer joins the wake that comes next (or is overdue) instead of starting a phase of its
    // own: its first frame is shown shorter, once, and from then on it wakes with the others.
    for (const Entry &entry : m_entries) {
        if (entry.id != 0 && entry.due_ms < due)
            due = entry.due_ms;
    }
    m_entries.push_back({id, due, std::move(advance)});
    schedule();
    return id;
}

void FrameClock::unsubscribe(Id id) {
    const auto found =
        std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry &e) { return e.id == id; });
    if (found == m_entries.end())
        return;
    // Cleared, not erased, while a tick walks the list; the tick drops it afterwards.
    found->advance = nullptr;
    found->id = 0;
    schedule();
}

void FrameClock::tick() {
    ++m_wakes;
    m_ticking = true;
    const qint64 now = m_time.elapsed();
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].id == 0 || m_entries[i].due_ms > now + COALESCE_MS)
            continue;
        // Copied: an advance may subscribe (growing the list) or unsubscribe itself.
        const Advance advance = m_entries[i].advance;
        const int delay = advance ? std::max(1, advance()) : 1;
        // One woken a little early keeps its own timeline, so sharing a wake never speeds an
        // animation up; one woken late starts again from now rather than catching up in a burst.
        if (i < m_entries.size() && m_entries[i].id != 0)
            m_entries[i].due_ms = std::max(m_entries[i].due_ms, now) + delay;
    }
    m_ticking = false;
    schedule();
}

void FrameClock::schedule() {
    // The tick in progress schedules once it has walked every entry.
    if (m_ticking)
        return;
    std::erase_if(m_entries, [](const Entry &e) { return e.id == 0; });
    if (m_entries.empty()) {
        m_timer.stop();
        return;
    }
    qint64 next = std::numeric_limits<qint64>::max();
    for (const Entry &entry : m_entries)
        next = std::min(next, entry.due_ms);
    m_timer.start(int(std::clamp<qint64>(next - m_time.elapsed(), 0, std::numeric_limits<int>::max())));
}

} // namespace lintor
