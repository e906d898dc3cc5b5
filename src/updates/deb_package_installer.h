#pragma once

#include "updates/package_installer.h"

#include <QByteArray>
#include <QPointer>
#include <QProcess>
#include <QStringList>

#include <functional>

namespace lintor {

// Installs a .deb with `pkexec apt-get install -y --allow-downgrades <absolute path>`: pkexec asks
// for the administrator's password in the desktop's own dialog, apt resolves the package's
// dependencies (it takes a path only when it is absolute or begins with "./"). Outcomes by
// pkexec's exit status: 0 installed; 126 (the user dismissed the dialog) failed("已取消安装。");
// 127 (not authorised, or no authentication agent) and pkexec missing from PATH unavailable;
// anything else failed("安装更新失败：" + the last line apt printed).
class DebPackageInstaller : public PackageInstaller {
    Q_OBJECT
public:
    explicit DebPackageInstaller(QObject *parent = nullptr);
    // Runs `program` with `leading_arguments` and then the package's path instead; tests name a
    // fake pkexec.
    DebPackageInstaller(QString program, QStringList leading_arguments, QObject *parent = nullptr);

    void install(const QString &verified_path) override;

private:
    void finish(int exit_code, QProcess::ExitStatus status);
    void take_output();
    QString last_output_line() const;
    void report_later(std::function<void()> emit_signal);

    const QString m_program;
    const QStringList m_leading_arguments;
    QPointer<QProcess> m_process;
    QString m_folder;
    QByteArray m_output_tail;
};

} // namespace lintor
