#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

typedef struct _AtspiAccessible AtspiAccessible;
struct xcb_connection_t;

namespace lintor::probe {

// x, y, width, height in screen pixels.
using Box = std::array<int, 4>;

// The nested element rectangles under a point of an X11 window, read from the accessibility bus
// (AT-SPI). Only bounds and the "showing" state are read: no text, no other property.
//
// The window's accessible frame is found through the window's process (_NET_WM_PID) among the
// applications on the bus: the showing frame holding the point whose bounds come closest to the
// window's. The walk then follows, at most 24 levels deep and among the first 250 children of each
// level, the smallest showing child that holds the point, for at most 250 ms. Anything that does
// not answer (no accessibility bus, an application that does not take part, a window of no known
// process) gives an empty list.
class AtspiElementWalker {
public:
    AtspiElementWalker();
    ~AtspiElementWalker();
    AtspiElementWalker(const AtspiElementWalker &) = delete;
    AtspiElementWalker &operator=(const AtspiElementWalker &) = delete;

    // Outermost first.
    std::vector<Box> elements_at(uint32_t window, int x, int y);

    static constexpr int MAX_DEPTH = 24;
    static constexpr int MAX_CHILDREN = 250;
    static constexpr std::chrono::milliseconds BUDGET{250};

private:
    AtspiAccessible *frame_for(uint32_t window, int x, int y, std::chrono::steady_clock::time_point deadline);

    bool m_bus = false;
    xcb_connection_t *m_x11 = nullptr;
};

} // namespace lintor::probe
