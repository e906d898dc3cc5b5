#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace lintor {

// Hands a verified package to the system's installer without making the caller wait. install()
// returns at once; exactly one of the signals follows, always from the event loop (never from
// within install()):
// - installed(): the package is in place, or its installer is running; the caller quits and is
//   started again by it or by the user;
// - failed(message): the installation did not happen; the message is the user's to read;
// - unavailable(folder): there is no privileged installer to hand it to here; the caller opens
//   `folder`, which holds the package, and tells the user to install it by hand.
// One installation at a time: install() while one is running is ignored.
class PackageInstaller : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void install(const QString &verified_path) = 0;

signals:
    void installed();
    void failed(const QString &message);
    void unavailable(const QString &folder);
};

// This system's installer: on Linux the Debian package through pkexec and apt-get, on Windows the
// installer program started detached; none (nullptr) elsewhere, where the release is opened in the
// browser instead.
std::unique_ptr<PackageInstaller> make_package_installer(QObject *parent = nullptr);

} // namespace lintor
