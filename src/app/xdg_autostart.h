#pragma once

#include "app/autostart.h"

#include <QByteArray>
#include <QString>

namespace lintor {

// An XDG autostart entry, `<config home>/autostart/lintor.desktop`: the session starts every
// entry of that folder at login. The file is the state; it is written whole or not at all.
class XdgAutostart : public Autostart {
public:
    // `entry_path` is the file to write; `program` the absolute path of the executable.
    XdgAutostart(QString entry_path, QString program, QString instance_id);

    // `$XDG_CONFIG_HOME/autostart/lintor.desktop`, with `~/.config` for a config home that is
    // unset, empty or not absolute (the base directory rules ignore a relative one).
    static QString entry_path_for(const QString &config_home, const QString &home);

    // The Exec value that starts `program` (absolute) as the copy `instance_id`: the path, or
    // `env LINTOR_INSTANCE_ID=<id> <path>` for an id other than "default". Arguments are quoted
    // as the Desktop Entry rules ask (double quotes around one that holds a reserved character,
    // a backslash before ", `, $ and \ inside), then escaped as a string value (\\, \n, \t, \r)
    // and "%" doubled, so a launcher hands the program exactly these bytes.
    static QString exec_value(const QString &program, const QString &instance_id);
    // The whole entry file.
    static QByteArray entry_text(const QString &program, const QString &instance_id);

    bool enabled() const override;
    QString set_enabled(bool enabled) override;

    const QString &entry_path() const { return m_entry_path; }

private:
    QString m_entry_path;
    QString m_program;
    QString m_instance_id;
};

} // namespace lintor
