#include "app/xdg_autostart.h"

#include "common/atomic_file.h"
#include "common/constants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace lintor {
namespace {

const QString DEFAULT_INSTANCE = QStringLiteral("default");
const QString ENABLE_FAILED = QStringLiteral("开机自启动开启失败：");
const QString DISABLE_FAILED = QStringLiteral("开机自启动关闭失败：");

// The characters that make an argument need quotes, from the Desktop Entry rules.
bool needs_quotes(const QString &argument) {
    if (argument.isEmpty())
        return true;
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    for (const QChar c : argument) {
        if (reserved.contains(c))
            return true;
    }
    return false;
}

QString quoted(const QString &argument) {
    if (!needs_quotes(argument))
        return argument;
    QString out = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

// The string-value escapes come on top of the quoting, which the launcher undoes after them.
QString string_value(const QString &text) {
    QString out;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '%':
            out += QStringLiteral("%%");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString reason_of(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return QStringLiteral("没有权限写入自启动文件夹");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘空间不足");
    case ENOTDIR:
    case EISDIR:
    case EEXIST:
        return QStringLiteral("自启动文件夹的位置被占用");
    default:
        return QStringLiteral("无法写入自启动文件");
    }
}

QString reason_of(const WriteResult &result) {
    switch (result.failure) {
    case WriteFailure::not_permitted:
        return QStringLiteral("没有权限写入自启动文件夹");
    case WriteFailure::no_space:
        return QStringLiteral("磁盘空间不足");
    case WriteFailure::target_is_folder:
    case WriteFailure::missing_folder:
        return QStringLiteral("自启动文件夹的位置被占用");
    default:
        return reason_of(result.system_error);
    }
}

} // namespace

XdgAutostart::XdgAutostart(QString entry_path, QString program, QString instance_id)
    : m_entry_path(std::move(entry_path)), m_program(std::move(program)),
      m_instance_id(std::move(instance_id)) {}

QString XdgAutostart::entry_path_for(const QString &config_home, const QString &home) {
    const QString base = !config_home.isEmpty() && QDir::isAbsolutePath(config_home)
                             ? config_home
                             : home + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart/lintor.desktop");
}

QString XdgAutostart::exec_value(const QString &program, const QString &instance_id) {
    QString command;
    if (!instance_id.isEmpty() && instance_id != DEFAULT_INSTANCE)
        command = QStringLiteral("env ") + quoted(QStringLiteral("LINTOR_INSTANCE_ID=") + instance_id) +
                  QLatin1Char(' ');
    command += quoted(program);
    return string_value(command);
}

QByteArray XdgAutostart::entry_text(const QString &program, const QString &instance_id) {
    QString name = DISPLAY_NAME;
    if (!instance_id.isEmpty() && instance_id != DEFAULT_INSTANCE)
        name += QStringLiteral(" · ") + instance_id;
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Icon=lintor\n"
                                        "Exec=%2\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(string_value(name), exec_value(program, instance_id));
    return text.toUtf8();
}

bool XdgAutostart::enabled() const {
    struct stat status {};
    // A link or anything else under the name still starts something at login: it counts.
    return ::lstat(QFile::encodeName(m_entry_path).constData(), &status) == 0;
}

QString XdgAutostart::set_enabled(bool enabled) {
    if (!enabled) {
        if (::unlink(QFile::encodeName(m_entry_path).constData()) == 0 || errno == ENOENT)
            return {};
        return DISABLE_FAILED + reason_of(errno);
    }
    const QString folder = QFileInfo(m_entry_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        const int error = ::access(QFile::encodeName(folder).constData(), F_OK) == 0 ? ENOTDIR : EACCES;
        return ENABLE_FAILED + reason_of(error);
    }
    AtomicWriteOptions options;
    // An entry the desktop reads like any other of the user's files.
    options.mode = AtomicWriteOptions::USER_FILE_MODE & ~0111u;
    options.durability = AtomicWriteOptions::Durability::content;
    const WriteResult result =
        write_file_atomically(m_entry_path, entry_text(m_program, m_instance_id), options);
    return result.ok() ? QString() : ENABLE_FAILED + reason_of(result);
}

std::unique_ptr<Autostart> make_platform_autostart(const QString &instance_id) {
    return std::make_unique<XdgAutostart>(
        XdgAutostart::entry_path_for(qEnvironmentVariable("XDG_CONFIG_HOME"), QDir::homePath()),
        QCoreApplication::applicationFilePath(), instance_id);
}

} // namespace lintor
