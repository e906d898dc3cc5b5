#pragma once

#include <chrono>

namespace lintor {

// The reconnect delays of the realtime channel: base, twice that, and so on, never above the
// cap (1, 2, 4, 8, 15, 15 … s by default); reset() starts over after a good connection.
class Backoff {
public:
    explicit Backoff(std::chrono::milliseconds base = std::chrono::seconds(1),
                     std::chrono::milliseconds cap = std::chrono::seconds(15));

    // The delay to wait now; the following call returns the next step.
    std::chrono::milliseconds next();
    void reset();

private:
    std::chrono::milliseconds m_base;
    std::chrono::milliseconds m_cap;
    std::chrono::milliseconds m_current;
};

} // namespace lintor
