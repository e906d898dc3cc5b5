#include "app/windows_autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

namespace lintor {
namespace {

const QString RUN_KEY =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString DEFAULT_INSTANCE = QStringLiteral("default");

} // namespace

WindowsAutostart::WindowsAutostart(QString program, QString instance_id)
    : m_program(QDir::toNativeSeparators(program)), m_instance_id(std::move(instance_id)) {}

QString WindowsAutostart::value_name() const {
    if (m_instance_id.isEmpty() || m_instance_id == DEFAULT_INSTANCE)
        return QStringLiteral("Lintor");
    return QStringLiteral("Lintor-") + m_instance_id;
}

QString WindowsAutostart::command_line(const QString &program, const QString &instance_id) {
    // A Windows path holds no '"'; the instance id is letters, digits, '-' and '_' (ClientConfig).
    const QString path = QLatin1Char('"') + program + QLatin1Char('"');
    if (instance_id.isEmpty() || instance_id == DEFAULT_INSTANCE)
        return path;
    return QStringLiteral("cmd.exe /d /c \"set \"LINTOR_INSTANCE_ID=%1\" && start \"\" %2\"")
        .arg(instance_id, path);
}

bool WindowsAutostart::enabled() const {
    QSettings run(RUN_KEY, QSettings::NativeFormat);
    return run.contains(value_name());
}

QString WindowsAutostart::set_enabled(bool enabled) {
    QSettings run(RUN_KEY, QSettings::NativeFormat);
    if (enabled)
        run.setValue(value_name(), command_line(m_program, m_instance_id));
    else
        run.remove(value_name());
    run.sync();
    if (run.status() != QSettings::NoError || run.contains(value_name()) != enabled)
        return enabled ? QStringLiteral("开机自启动开启失败：无法写入注册表")
                       : QStringLiteral("开机自启动关闭失败：无法写入注册表");
    return {};
}

std::unique_ptr<Autostart> make_platform_autostart(const QString &instance_id) {
    return std::make_unique<WindowsAutostart>(QCoreApplication::applicationFilePath(), instance_id);
}

} // namespace lintor
