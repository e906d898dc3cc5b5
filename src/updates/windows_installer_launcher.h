#pragma once

#include "updates/package_installer.h"

namespace lintor {

// Starts the downloaded installer detached with the switches of a silent installation that closes
// this program and starts it again afterwards; installed() once it runs, or
// failed("无法启动更新安装程序。").
class WindowsInstallerLauncher : public PackageInstaller {
    Q_OBJECT
public:
    using PackageInstaller::PackageInstaller;

    void install(const QString &verified_path) override;
};

} // namespace lintor
