/*
 * Pairs each Qt screen with the physical rectangle of its monitor, then lists the desktop's
 * top-level windows. Both Win32 enumerations call a collector that fills a container whose address
 * travels through the LPARAM. Screens are matched by device name, or by a hidden probe window when
 * the name is unknown; that probe is destroyed before the windows are enumerated, so it cannot end
 * up in the list.
 */
#include "screenshot/windows_window_snapshot.h"

#include <QGuiApplication>
#include <QHash>
#include <QScreen>

#include <windows.h>

#include <algorithm>
#include <optional>

#include <dwmapi.h>

namespace lintor {

namespace {

constexpr int MIN_SIDE = 4;

// RECT's right and bottom lie just outside the rectangle, so plain differences give the size: left
// 100 and right 300 make a width of 200.
QRect to_qrect(const RECT &rect) {
    return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    auto *monitors = reinterpret_cast<QHash<QString, QRect> *>(data);
    MONITORINFOEXW info{};
    // GetMonitorInfoW fills szDevice only when cbSize announces the larger EX structure.
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(monitor, &info))
        monitors->insert(QString::fromWCharArray(info.szDevice), to_qrect(info.rcMonitor));
    return TRUE;
}

// A screen Qt names differently from its monitor: a small window at the screen's centre tells which
// monitor it is on.
std::optional<QRect> monitor_of(const QScreen *screen) {
    const QRect logical = screen->geometry();
    // A tenth of the screen, at least one pixel: 1920 x 1080 gives 192 x 108.
    const QSize size(std::max(1, logical.width() / 10), std::max(1, logical.height() / 10));
    const QPoint centre = logical.center() - QPoint(size.width() / 2, size.height() / 2);
    // Created without WS_VISIBLE, so nothing appears on screen.
    HWND probe =
        CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"STATIC", L"", WS_POPUP, centre.x(), centre.y(),
                        size.width(), size.height(), nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!probe)
        return std::nullopt;
    std::optional<QRect> result;
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(MonitorFromWindow(probe, MONITOR_DEFAULTTONEAREST), &info))
        result = to_qrect(info.rcMonitor);
    DestroyWindow(probe);
    return result;
}

BOOL CALLBACK collect_window(HWND window, LPARAM data) {
    auto *windows = reinterpret_cast<QList<ElementSnapper::Window> *>(data);
    if (!IsWindowVisible(window))
        return TRUE;
    RECT rect;
    if (!GetWindowRect(window, &rect))
        return TRUE;
    // Cloaked: on another virtual desktop or hidden by the system. A failed query counts as not.
    DWORD cloaked = 0;
    if (SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof(cloaked))) && cloaked)
        return TRUE;
    const QRect frame = to_qrect(rect);
    if (frame.width() < MIN_SIDE || frame.height() < MIN_SIDE)
        return TRUE;
    windows->append(ElementSnapper::Window{quint64(reinterpret_cast<quintptr>(window)), frame});
    return TRUE;
}

} // namespace

WindowsWindowSnapshot WindowsWindowSnapshot::take() {
    WindowsWindowSnapshot snapshot;
    QHash<QString, QRect> monitors;
    EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&monitors));
    for (const QScreen *screen : QGuiApplication::screens()) {
        std::optional<QRect> physical;
        if (monitors.contains(screen->name()))
            physical = monitors.value(screen->name());
        else
            physical = monitor_of(screen);
        // A screen whose monitor could not be found gets no mapping, so this list can be shorter
        // than Qt's.
        if (physical)
            snapshot.screens.append(ScreenMapping{*physical, screen->geometry()});
    }
    // EnumWindows walks the top-level windows in z-order, topmost first.
    EnumWindows(collect_window, reinterpret_cast<LPARAM>(&snapshot.windows));
    return snapshot;
}

} // namespace lintor
