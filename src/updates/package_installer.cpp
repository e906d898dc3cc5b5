/*
 * Chooses the installer class at compile time, so a build includes just its own platform's header;
 * systems other than Windows and Linux get nullptr, which callers must handle.
 */
#include "updates/package_installer.h"

#if defined(Q_OS_WIN)
#include "updates/windows_installer_launcher.h"
#elif defined(Q_OS_LINUX)
#include "updates/deb_package_installer.h"
#endif

namespace lintor {

std::unique_ptr<PackageInstaller> make_package_installer(QObject *parent) {
#if defined(Q_OS_WIN)
    return std::make_unique<WindowsInstallerLauncher>(parent);
#elif defined(Q_OS_LINUX)
    return std::make_unique<DebPackageInstaller>(parent);
#else
    Q_UNUSED(parent);
    return nullptr;
#endif
}

} // namespace lintor
