#pragma once

#include "app/autostart.h"

namespace lintor {

// A value under HKCU\Software\Microsoft\Windows\CurrentVersion\Run, which Explorer starts at
// login: "Lintor", or "Lintor-<id>" for another copy, so that copies keep their own switches.
class WindowsAutostart : public Autostart {
public:
    WindowsAutostart(QString program, QString instance_id);

    // The command line: the quoted path, or for another copy a cmd.exe line that sets
    // LINTOR_INSTANCE_ID for the program alone (Run values carry no environment of their own).
    static QString command_line(const QString &program, const QString &instance_id);

    bool enabled() const override;
    QString set_enabled(bool enabled) override;

private:
    QString value_name() const;

    QString m_program;
    QString m_instance_id;
};

} // namespace lintor
