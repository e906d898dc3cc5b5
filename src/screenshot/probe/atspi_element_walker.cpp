/*
 * Finds the nested interface elements under a point by combining two sources: the X server
 * supplies a window's process and place, and the accessibility bus supplies the element tree.
 * elements_at sets one deadline, lets frame_for pick the matching top-level frame, then descends
 * through ever deeper children and collects their boxes. Bus errors are turned into empty values,
 * so a failing application shortens the answer instead of stopping the program.
 */
#include "screenshot/probe/atspi_element_walker.h"

#include <atspi/atspi.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

namespace lintor::probe {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int MIN_SIDE = 4;

struct Unref {
    void operator()(gpointer object) const {
        if (object)
            g_object_unref(object);
    }
};
// Owns one GObject reference and drops it on every way out, including the many early continues in
// the loops below.
template <typename T> using Ref = std::unique_ptr<T, Unref>;

template <typename T> struct FreeReply {
    void operator()(T *reply) const { std::free(reply); }
};
// xcb hands out replies allocated with malloc, so they go back through free, not delete.
template <typename T> using Reply = std::unique_ptr<T, FreeReply<T>>;

// The right and bottom edges are outside: a box at x 10 with width 4 holds 10 to 13. A box without
// a positive width and height holds no point.
bool contains(const Box &box, int x, int y) {
    return box[2] > 0 && box[3] > 0 && x >= box[0] && y >= box[1] && x < box[0] + box[2] &&
           y < box[1] + box[3];
}

// No value when the element has no component interface or the call fails; callers then skip the
// element or end the walk.
std::optional<Box> extents(AtspiAccessible *accessible) {
    Ref<AtspiComponent> component(atspi_accessible_get_component_iface(accessible));
    if (!component)
        return std::nullopt;
    GError *error = nullptr;
    AtspiRect *rect = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &error);
    if (error) {
        g_error_free(error);
        g_free(rect);
        return std::nullopt;
    }
    if (!rect)
        return std::nullopt;
    const Box box{rect->x, rect->y, rect->width, rect->height};
    g_free(rect);
    return box;
}

bool showing(AtspiAccessible *accessible) {
    Ref<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
    return states && atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING);
}

// A failed call counts as no children, so the loops over it simply do not run.
int child_count(AtspiAccessible *accessible) {
    GError *error = nullptr;
    const int count = atspi_accessible_get_child_count(accessible, &error);
    if (error) {
        g_error_free(error);
        return 0;
    }
    return count;
}

// The caller owns the returned reference; null means the child could not be had.
AtspiAccessible *child(AtspiAccessible *accessible, int index) {
    GError *error = nullptr;
    AtspiAccessible *result = atspi_accessible_get_child_at_index(accessible, index, &error);
    if (error) {
        g_error_free(error);
        if (result)
            g_object_unref(result);
        return nullptr;
    }
    return result;
}

// What the X server knows of the window: its process and its place on the root window.
struct WindowFacts {
    uint32_t pid = 0;
    Box box{};
};

// Needs a live connection and gives nothing unless the process and the geometry are both known.
std::optional<WindowFacts> window_facts(xcb_connection_t *c, uint32_t window) {
    if (!c || window == 0)
        return std::nullopt;
    const char *name = "_NET_WM_PID";
    const xcb_intern_atom_cookie_t atom_cookie = xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name);
    const xcb_get_geometry_cookie_t geometry_cookie = xcb_get_geometry(c, window);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The window's own geometry is relative to its parent, so its corner is translated to root
    // coordinates. These three requests go out before the first reply is awaited, which saves
    // round trips.
    const xcb_translate_coordinates_cookie_t origin_cookie = xcb_translate_coordinates(c, window, root, 0, 0);
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(c, atom_cookie, nullptr));
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometry_cookie, nullptr));
    Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(c, origin_cookie, nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE || !geometry || !origin)
        return std::nullopt;
    Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    // The value is read as one 32-bit number below, so any other format or length is refused
    // first.
    if (!pid || pid->format != 32 || xcb_get_property_value_length(pid.get()) != 4)
        return std::nullopt;
    WindowFacts facts;
    facts.pid = *static_cast<const uint32_t *>(xcb_get_property_value(pid.get()));
    facts.box = Box{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
    return facts;
}

// Sum of the differences in x, y, width and height: {0, 0, 800, 600} against {0, 24, 800, 576}
// gives 48. The 64-bit sum keeps extreme coordinates from overflowing.
long long mismatch(const Box &a, const Box &b) {
    long long sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::llabs(static_cast<long long>(a[i]) - b[i]);
    return sum;
}

} // namespace

AtspiElementWalker::AtspiElementWalker() {
    // An answer slower than the whole walk's budget is of no use; the snapper's own time-out
    // covers a bus that never answers at all.
    atspi_set_timeout(int(BUDGET.count()), int(BUDGET.count()) * 4);
    // atspi_init returns 0 on success and 1 when it was already initialised; both are usable.
    m_bus = atspi_init() >= 0;
    m_x11 = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even on failure, and that object must still be disconnected.
    // The null pointer afterwards makes window_facts give up, so every lookup ends empty.
    if (xcb_connection_has_error(m_x11)) {
        xcb_disconnect(m_x11);
        m_x11 = nullptr;
    }
}

AtspiElementWalker::~AtspiElementWalker() {
    if (m_x11)
        xcb_disconnect(m_x11);
}

// Returns a reference the caller must release, or null. When time runs out, the best frame found
// so far is still returned.
AtspiAccessible *AtspiElementWalker::frame_for(uint32_t window, int x, int y, Clock::time_point deadline) {
    const std::optional<WindowFacts> facts = window_facts(m_x11, window);
    if (!facts || facts->pid == 0)
        return nullptr;
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return nullptr;
    AtspiAccessible *best = nullptr;
    long long best_mismatch = std::numeric_limits<long long>::max();
    const int applications = std::min(child_count(desktop.get()), MAX_CHILDREN);
    // The deadline is tested between calls, so a single slow call can run past it.
    for (int i = 0; i < applications && Clock::now() < deadline; ++i) {
        Ref<AtspiAccessible> application(child(desktop.get(), i));
        if (!application)
            continue;
        GError *error = nullptr;
        const guint pid = atspi_accessible_get_process_id(application.get(), &error);
        if (error) {
            g_error_free(error);
            continue;
        }
        if (pid != facts->pid)
            continue;
        const int frames = std::min(child_count(application.get()), MAX_CHILDREN);
        for (int j = 0; j < frames && Clock::now() < deadline; ++j) {
            Ref<AtspiAccessible> frame(child(application.get(), j));
            if (!frame || !showing(frame.get()))
                continue;
            const std::optional<Box> box = extents(frame.get());
            if (!box || !contains(*box, x, y))
                continue;
            // One process may own several windows holding the point; the closest box tells them
            // apart. On a tie the first frame stays.
            const long long difference = mismatch(*box, facts->box);
            if (difference < best_mismatch) {
                if (best)
                    g_object_unref(best);
                // Ownership passes from the smart pointer to best, whose previous reference was
                // dropped just above.
                best = frame.release();
                best_mismatch = difference;
            }
        }
    }
    return best;
}

std::vector<Box> AtspiElementWalker::elements_at(uint32_t window, int x, int y) {
    std::vector<Box> found;
    if (!m_bus)
        return found;
    // Finding the frame and walking down share this one budget.
    const Clock::time_point deadline = Clock::now() + BUDGET;
    Ref<AtspiAccessible> element(frame_for(window, x, y, deadline));
    for (int depth = 0; depth < MAX_DEPTH && element && Clock::now() < deadline; ++depth) {
        const std::optional<Box> box = extents(element.get());
        // The box is read afresh at each level, since the element may have moved or gone since it
        // was chosen.
        if (!box || !contains(*box, x, y))
            break;
        // A frame that is too small is left out of the list, but its children are still searched.
        if ((*box)[2] >= MIN_SIDE && (*box)[3] >= MIN_SIDE)
            found.push_back(*box);
        Ref<AtspiAccessible> next;
        long long next_area = 0;
        const int children = std::min(child_count(element.get()), MAX_CHILDREN);
        for (int i = 0; i < children && Clock::now() < deadline; ++i) {
            Ref<AtspiAccessible> candidate(child(element.get(), i));
            if (!candidate || !showing(candidate.get()))
                continue;
            const std::optional<Box> child_box = extents(candidate.get());
            if (!child_box || !contains(*child_box, x, y) || (*child_box)[2] < MIN_SIDE ||
                (*child_box)[3] < MIN_SIDE)
                continue;
            const long long area = static_cast<long long>((*child_box)[2]) * (*child_box)[3];
            // The smallest area wins: of 400 × 300 and 80 × 20 under the point, the second is
            // followed. Equal areas keep the earlier child.
            if (!next || area < next_area) {
                next = std::move(candidate);
                next_area = area;
            }
        }
        // Releases the parent and steps down; with no fitting child this becomes null and ends the
        // walk.
        element = std::move(next);
    }
    // Whatever was collected before a failure or the deadline is still returned.
    return found;
}

} // namespace lintor::probe
