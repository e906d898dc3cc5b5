/*
 * Hands out the stored delay, then doubles it for the next call.
 */
#include "net/backoff.h"

#include <algorithm>

namespace lintor {

// A cap below the base is raised to the base.
Backoff::Backoff(std::chrono::milliseconds base, std::chrono::milliseconds cap)
    : m_base(base), m_cap(std::max(base, cap)), m_current(base) {}

std::chrono::milliseconds Backoff::next() {
    const std::chrono::milliseconds delay = m_current;
    // By default 8 s doubles to 16 s and is cut to 15 s.
    m_current = std::min(m_current * 2, m_cap);
    return delay;
}

void Backoff::reset() {
    m_current = m_base;
}

} // namespace lintor
