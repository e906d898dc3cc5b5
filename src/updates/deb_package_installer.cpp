#include "updates/deb_package_installer.h"

#include "updates/update_version.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

namespace lintor {
namespace {

// apt's last words are what the user needs; its whole chatter could be megabytes.
constexpr qsizetype MAX_OUTPUT_TAIL = 16 * 1024;
constexpr int EXIT_DISMISSED = 126;
constexpr int EXIT_NOT_AUTHORISED = 127;

} // namespace

DebPackageInstaller::DebPackageInstaller(QObject *parent)
    : DebPackageInstaller(QStringLiteral("pkexec"),
                          {QStringLiteral("apt-get"), QStringLiteral("install"), QStringLiteral("-y"),
                           QStringLiteral("--allow-downgrades")},
                          parent) {}

DebPackageInstaller::DebPackageInstaller(QString program, QStringList leading_arguments, QObject *parent)
    : PackageInstaller(parent), m_program(std::move(program)),
      m_leading_arguments(std::move(leading_arguments)) {}

void DebPackageInstaller::report_later(std::function<void()> emit_signal) {
    QTimer::singleShot(0, this, std::move(emit_signal));
}

void DebPackageInstaller::install(const QString &verified_path) {
    if (m_process)
        return;
    const QFileInfo package(verified_path);
    m_folder = QDir::toNativeSeparators(package.absolutePath());
    // A relative name would be taken by apt for a package of its archive.
    if (!QDir::isAbsolutePath(verified_path) || !verified_path.endsWith(QLatin1String(".deb"))) {
        report_later([this] { emit failed(QStringLiteral("安装更新失败：安装包路径无效")); });
        return;
    }
    const QString executable = QStandardPaths::findExecutable(m_program);
    if (executable.isEmpty()) {
        report_later([this, folder = m_folder] { emit unavailable(folder); });
        return;
    }

    m_output_tail.clear();
    auto *process = new QProcess(this);
    m_process = process;
    process->setProcessChannelMode(QProcess::MergedChannels);
    connect(process, &QProcess::readyReadStandardOutput, this, &DebPackageInstaller::take_output);
    connect(process, &QProcess::finished, this, &DebPackageInstaller::finish);
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || m_process != process)
            return;
        m_process = nullptr;
        process->deleteLater();
        emit unavailable(m_folder);
    });
    process->start(executable, m_leading_arguments + QStringList{verified_path});
}

void DebPackageInstaller::take_output() {
    if (!m_process)
        return;
    m_output_tail += m_process->readAllStandardOutput();
    if (m_output_tail.size() > MAX_OUTPUT_TAIL)
        m_output_tail = m_output_tail.right(MAX_OUTPUT_TAIL);
}

QString DebPackageInstaller::last_output_line() const {
    // apt colours its errors on a terminal-like output; the escapes would show as "[31m".
    static const QRegularExpression terminal_escape(QStringLiteral("\x1b\\[[0-9;?]*[ -/]*[@-~]"));
    const QList<QByteArray> lines = m_output_tail.split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        // Progress bars redraw a line after "\r": only its last state was seen.
        QString text = QString::fromUtf8(line->split('\r').last());
        text = shown_text(text.remove(terminal_escape).trimmed(), 160).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

void DebPackageInstaller::finish(int exit_code, QProcess::ExitStatus status) {
    QProcess *process = m_process;
    if (!process)
        return;
    take_output();
    m_process = nullptr;
    process->deleteLater();
    if (status == QProcess::CrashExit) {
        emit failed(QStringLiteral("安装更新失败：安装程序意外退出"));
    } else if (exit_code == 0) {
        emit installed();
    } else if (exit_code == EXIT_DISMISSED) {
        emit failed(QStringLiteral("已取消安装。"));
    } else if (exit_code == EXIT_NOT_AUTHORISED) {
        emit unavailable(m_folder);
    } else {
        const QString line = last_output_line();
        emit failed(QStringLiteral("安装更新失败：") +
                    (line.isEmpty() ? QStringLiteral("退出码 %1").arg(exit_code) : line));
    }
}

} // namespace lintor
