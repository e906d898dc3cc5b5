#include "screenshot/macos_platform.h"

// Off macOS there is no screen-recording permission to ask for and no application to bring to the
// front: the fixed answers let callers run the same code everywhere.
namespace lintor {

bool macos_screen_capture_authorized(bool) {
    return true;
}

bool activate_macos_application() {
    return false;
}

} // namespace lintor
