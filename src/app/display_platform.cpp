/*
 * Decides from four environment variables whether the program starts as the environment says, is
 * switched to X11 through XWayland, or refuses to start. The decision only reads the values given
 * to it and returns an action with a message; applying them is left to the caller. Outside a
 * Wayland session the defaults stand. Inside one, a platform the user chose comes first, then a
 * set DISPLAY, and refusal is what remains.
 */
#include "app/display_platform.h"

#include <QList>

namespace lintor {

DisplayEnvironment DisplayEnvironment::current() {
    return {qgetenv("WAYLAND_DISPLAY"), qgetenv("XDG_SESSION_TYPE"), qgetenv("DISPLAY"),
            qgetenv("QT_QPA_PLATFORM")};
}

DisplayPlatform choose_display_platform(const DisplayEnvironment &environment) {
    DisplayPlatform platform;
    platform.wayland_session =
        !environment.wayland_display.isEmpty() || environment.session_type == QByteArrayLiteral("wayland");
    if (!platform.wayland_session)
        return platform;
    if (!environment.chosen_platform.isEmpty()) {
        // Qt takes the first of a ";" list that loads; only its first entry is sure to be tried.
        const QByteArray first = environment.chosen_platform.split(';').constFirst().trimmed();
        // The prefix test also covers variants: "wayland-egl;xcb" earns the warning, while
        // "xcb;wayland" is kept without one.
        if (first.startsWith("wayland"))
            platform.message =
                QStringLiteral(
                    "QT_QPA_PLATFORM=%1 is respected: under wayland the pet may not stay on top or where it "
                    "was placed, and the global hotkeys and the screen grab may not work")
                    .arg(QString::fromLocal8Bit(environment.chosen_platform));
        return platform;
    }
    if (!environment.display.isEmpty()) {
        platform.action = DisplayAction::use_xcb;
        platform.message = QStringLiteral(
            "Wayland session: running through XWayland (QT_QPA_PLATFORM=xcb), because the pet's global "
            "positioning and always-on-top, the global hotkeys and the screen grab need X11");
        return platform;
    }
    platform.action = DisplayAction::refuse;
    platform.message = QStringLiteral(
        "Kezu桌宠 需要 XWayland：当前是 Wayland 会话，但没有找到 XWayland（DISPLAY 未设置）。"
        "请安装或在桌面环境中启用 XWayland 后再启动；桌宠的置顶与定位、全局快捷键和截图都依赖它。");
    return platform;
}

} // namespace lintor
