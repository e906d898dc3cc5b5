/*
 * Turns starting at login on and off by writing or deleting one property list, which launchd reads
 * at login. The label built from the instance id names both the job and its file, so switching one
 * instance leaves another's entry alone. No state is cached: whether the file is there is the
 * answer, looked up on every call. Nothing here loads or unloads the job, so a change counts from
 * the next login.
 */
#include "app/macos_autostart.h"

#include "common/atomic_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lintor {
namespace {

const QString DEFAULT_INSTANCE = QStringLiteral("default");

QString xml_escaped(const QString &text) {
    return text.toHtmlEscaped();
}

} // namespace

MacosAutostart::MacosAutostart(QString agents_folder, QString program, QString instance_id)
    : m_folder(std::move(agents_folder)), m_program(std::move(program)),
      m_instance_id(std::move(instance_id)) {}

QString MacosAutostart::label() const {
    // An empty id and "default" are the same instance and share one file; an id "work" gives
    // "app.kezu.lintor.work".
    if (m_instance_id.isEmpty() || m_instance_id == DEFAULT_INSTANCE)
        return QStringLiteral("app.kezu.lintor");
    return QStringLiteral("app.kezu.lintor.") + m_instance_id;
}

QString MacosAutostart::plist_path() const {
    return m_folder + QLatin1Char('/') + label() + QStringLiteral(".plist");
}

QByteArray MacosAutostart::plist_text(const QString &label, const QString &program,
                                      const QString &instance_id) {
    QString environment;
    if (!instance_id.isEmpty() && instance_id != DEFAULT_INSTANCE)
        environment = QStringLiteral("    <key>EnvironmentVariables</key>\n"
                                     "    <dict>\n"
                                     "        <key>LINTOR_INSTANCE_ID</key>\n"
                                     "        <string>%1</string>\n"
                                     "    </dict>\n")
                          .arg(xml_escaped(instance_id));
    // One arg() call fills all three places in a single pass, so a program path that itself
    // contains "%3" stays intact, which chained calls would not ensure. The environment block goes
    // in unescaped because it is markup whose value was escaped above.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                          "<plist version=\"1.0\">\n"
                          "<dict>\n"
                          "    <key>Label</key>\n"
                          "    <string>%1</string>\n"
                          "    <key>ProgramArguments</key>\n"
                          "    <array>\n"
                          "        <string>%2</string>\n"
                          "    </array>\n"
                          "%3"
                          "    <key>RunAtLoad</key>\n"
                          "    <true/>\n"
                          "    <key>ProcessType</key>\n"
                          "    <string>Interactive</string>\n"
                          "</dict>\n"
                          "</plist>\n")
        .arg(xml_escaped(label), xml_escaped(program), environment)
        .toUtf8();
}

bool MacosAutostart::enabled() const {
    // exists() follows links and is false for one whose target is gone, so isSymLink() is asked
    // too: a dangling link still counts as an entry.
    return QFileInfo(plist_path()).exists() || QFileInfo(plist_path()).isSymLink();
}

QString MacosAutostart::set_enabled(bool enabled) {
    if (!enabled) {
        // An entry that is already absent counts as success, since an empty string means no error.
        if (!QFileInfo(plist_path()).exists() && !QFileInfo(plist_path()).isSymLink())
            return {};
        return QFile::remove(plist_path()) ? QString() : QStringLiteral("开机自启动关闭失败：无法删除登录项");
    }
    if (!QDir().mkpath(m_folder))
        return QStringLiteral("开机自启动开启失败：无法创建登录项文件夹");
    AtomicWriteOptions options;
    // Clears the execute bits and keeps the rest: 0755 would become 0644.
    options.mode = AtomicWriteOptions::USER_FILE_MODE & ~0111u;
    // Enabling again rewrites the file, which also refreshes the program path in it.
    const WriteResult result =
        write_file_atomically(plist_path(), plist_text(label(), m_program, m_instance_id), options);
    return result.ok() ? QString() : QStringLiteral("开机自启动开启失败：无法写入登录项");
}

std::unique_ptr<Autostart> make_platform_autostart(const QString &instance_id) {
    return std::make_unique<MacosAutostart>(QDir::homePath() + QStringLiteral("/Library/LaunchAgents"),
                                            QCoreApplication::applicationFilePath(), instance_id);
}

} // namespace lintor
