#pragma once

#include "app/autostart.h"

#include <QObject>

#include <memory>
#include <optional>

namespace lintor {

// The GUI thread's side of the autostart entry. The entry is a small file (or registry value)
// whose write is flushed to disk, so every read and write runs on a short thread of its own
// (run_in_background) and the state comes back as a signal; the GUI thread keeps only the last
// answer. Jobs run one after another; a change asked for while one runs waits for it, and of
// several waiting changes only the last is made.
//
// Signals: `state_changed(enabled)` after every read, whether or not the state moved;
// `failed(text)` with the Chinese notice when a change was refused (the state is read again and
// reported too).
class AutostartSwitch : public QObject {
    Q_OBJECT

public:
    explicit AutostartSwitch(std::unique_ptr<Autostart> autostart, QObject *parent = nullptr);
    // Waits for a job under way: a write is never cut off halfway through its flush.
    ~AutostartSwitch() override;

    // Reads the entry anew.
    void refresh();
    void set_enabled(bool enabled);
    // The last state read; absent before the first read has come back.
    std::optional<bool> enabled() const { return m_enabled; }

signals:
    void state_changed(bool enabled);
    void failed(const QString &text);

private:
    struct Outcome {
        bool enabled = false;
        QString failure;
    };
    void run_next();
    void apply(const Outcome &outcome);

    std::shared_ptr<Autostart> m_autostart;
    std::optional<bool> m_enabled;
    std::optional<bool> m_wanted;
    bool m_refresh_wanted = false;
    bool m_running = false;
};

} // namespace lintor
