/*
 * Counts the calls under way. One mutex covers both the flag and the count, so a call is either
 * refused or already counted when shut() looks.
 */
#include "app/reaction_provider_gate.h"

#include <QMutexLocker>

namespace lintor {

bool ReactionProviderGate::enter() {
    QMutexLocker locker(&m_lock);
    if (m_shut)
        return false;
    ++m_running;
    return true;
}

void ReactionProviderGate::leave() {
    QMutexLocker locker(&m_lock);
    --m_running;
    m_idle.wakeAll();
}

void ReactionProviderGate::shut() {
    QMutexLocker locker(&m_lock);
    m_shut = true;
    // The wait releases the mutex so that leave() can get in. The count is tested again after each
    // wake-up, as other calls may still be inside.
    while (m_running > 0)
        m_idle.wait(&m_lock);
}

} // namespace lintor
