/*
 * Requests only record what is wanted; run_next turns the record into one background job, whose
 * end applies the outcome and calls run_next again for whatever was asked meanwhile.
 */
#include "app/autostart_switch.h"

#include "common/background_job.h"

namespace lintor {

AutostartSwitch::AutostartSwitch(std::unique_ptr<Autostart> autostart, QObject *parent)
    : QObject(parent), m_autostart(std::move(autostart)) {}

AutostartSwitch::~AutostartSwitch() {
    wait_for_background_jobs(this);
}

void AutostartSwitch::refresh() {
    m_refresh_wanted = true;
    run_next();
}

void AutostartSwitch::set_enabled(bool enabled) {
    m_wanted = enabled;
    run_next();
}

void AutostartSwitch::run_next() {
    if (m_running || !m_autostart || (!m_wanted && !m_refresh_wanted))
        return;
    const std::optional<bool> wanted = m_wanted;
    m_wanted.reset();
    m_refresh_wanted = false;
    m_running = true;
    run_in_background(
        this, this,
        [autostart = m_autostart, wanted] {
            Outcome outcome;
            if (wanted)
                outcome.failure = autostart->set_enabled(*wanted);
            // Read back even after a refused write, so the reported state is the entry's own.
            outcome.enabled = autostart->enabled();
            return outcome;
        },
        [this](const Outcome &outcome) {
            // Cleared before apply: a slot that calls set_enabled can then start the next job, and
            // the run_next below returns.
            m_running = false;
            apply(outcome);
            run_next();
        });
}

void AutostartSwitch::apply(const Outcome &outcome) {
    m_enabled = outcome.enabled;
    if (!outcome.failure.isEmpty())
        emit failed(outcome.failure);
    emit state_changed(outcome.enabled);
}

} // namespace lintor
