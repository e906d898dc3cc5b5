#pragma once

namespace lintor {

// Whether the program may record the screen. On macOS it asks the system (CoreGraphics, loaded at
// run time) and, with `request`, lets the system show its permission prompt; a framework or
// function that cannot be loaded counts as no. Elsewhere the answer is always yes.
bool macos_screen_capture_authorized(bool request = false);

// Brings the whole application to the front through libKezuWindow.dylib in the bundle's
// Contents/Frameworks folder (loaded once and kept). False, without loading anything, off macOS,
// outside a packaged bundle, without an application object or off the GUI thread; false too when
// the library or its function is missing. Callers go on with Qt's own window activation anyway.
bool activate_macos_application();

} // namespace lintor
