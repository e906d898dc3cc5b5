#include "screenshot/macos_platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <dlfcn.h>

namespace lintor {

namespace {

using PreflightFunction = bool (*)();
using ActivateFunction = bool (*)();

void *core_graphics() {
    // Kept for the life of the process: the functions are looked up again on every call.
    static void *handle =
        dlopen("/System/Library/Frameworks/CoreGraphics.framework/CoreGraphics", RTLD_LAZY | RTLD_LOCAL);
    return handle;
}

// Contents/MacOS/<executable> inside a bundle: two levels up from the resolved executable path,
// then "Frameworks".
QString bundle_frameworks_folder() {
    const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    if (executable.isEmpty())
        return {};
    QDir contents = QFileInfo(executable).dir(); // Contents/MacOS
    if (contents.dirName() != QLatin1String("MacOS") || !contents.cdUp() ||
        contents.dirName() != QLatin1String("Contents"))
        return {};
    return contents.filePath(QStringLiteral("Frameworks"));
}

ActivateFunction activation_function() {
    // Loaded once per process and retained; a missing library stays missing for the run.
    static const ActivateFunction function = []() -> ActivateFunction {
        const QString folder = bundle_frameworks_folder();
        if (folder.isEmpty())
            return nullptr;
        const QByteArray path = QDir(folder).filePath(QStringLiteral("libKezuWindow.dylib")).toUtf8();
        void *library = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        return reinterpret_cast<ActivateFunction>(dlsym(library, "kezu_activate_application"));
    }();
    return function;
}

} // namespace

bool macos_screen_capture_authorized(bool request) {
    void *framework = core_graphics();
    if (!framework)
        return false;
    const auto preflight =
        reinterpret_cast<PreflightFunction>(dlsym(framework, "CGPreflightScreenCaptureAccess"));
    if (!preflight)
        return false;
    if (preflight())
        return true;
    if (!request)
        return false;
    const auto ask = reinterpret_cast<PreflightFunction>(dlsym(framework, "CGRequestScreenCaptureAccess"));
    return ask && ask();
}

bool activate_macos_application() {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread() || bundle_frameworks_folder().isEmpty())
        return false;
    const ActivateFunction activate = activation_function();
    return activate && activate();
}

} // namespace lintor
