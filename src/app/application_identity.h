#pragma once

class QGuiApplication;

namespace lintor {

// How the program names itself to the desktop: task bars and docks group its windows by the X11
// window class (taken from the application name) and the desktop entry "lintor.desktop", so both
// say the name the user sees, "Kezu桌宠". The data folder keeps its own fixed name (APP_NAME),
// whatever the application is called here.
void apply_application_identity(QGuiApplication &app);

} // namespace lintor
