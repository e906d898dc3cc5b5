#pragma once

#include <QByteArray>
#include <QString>

namespace lintor {

// The variables that tell which display server the session runs and which Qt platform the user
// asked for; unset and empty read alike.
struct DisplayEnvironment {
    QByteArray wayland_display; // WAYLAND_DISPLAY
    QByteArray session_type;    // XDG_SESSION_TYPE
    QByteArray display;         // DISPLAY
    QByteArray chosen_platform; // QT_QPA_PLATFORM

    static DisplayEnvironment current();
};

enum class DisplayAction {
    keep,    // start as the environment says
    use_xcb, // set QT_QPA_PLATFORM=xcb before the application object exists
    refuse,  // print `message` and end with a non-zero code: nothing could show the pet
};

struct DisplayPlatform {
    // The session is a Wayland one, whatever platform Qt ends up on: an X11 root grab then sees
    // only the XWayland windows, so the screenshot goes through the desktop portal.
    bool wayland_session = false;
    DisplayAction action = DisplayAction::keep;
    // One line for stderr, empty when there is nothing to say.
    QString message;
};

// The pet places itself anywhere on the desktop and stays on top, the hotkeys are grabbed for the
// whole desktop and the screen grab reads the root window: all X11 things a Wayland compositor
// does not grant to its own clients. So a Wayland session runs the program through XWayland
// (DISPLAY set), and without XWayland the program refuses to start. A platform the user chose
// stays chosen; choosing wayland only earns a warning.
DisplayPlatform choose_display_platform(const DisplayEnvironment &environment);

} // namespace lintor
