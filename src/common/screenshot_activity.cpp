/*
 * Keeps one flag and signals only real changes, storing the new value before emitting so that
 * slots read it.
 */
#include "common/screenshot_activity.h"

namespace lintor {

void ScreenshotActivity::set_active(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    emit changed(active);
}

} // namespace lintor
