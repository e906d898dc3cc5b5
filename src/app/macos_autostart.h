#pragma once

#include "app/autostart.h"

#include <QByteArray>

namespace lintor {

// A LaunchAgent, ~/Library/LaunchAgents/<label>.plist, which launchd runs at login: the label is
// "app.kezu.lintor", with ".<id>" for another copy, which also gets LINTOR_INSTANCE_ID.
class MacosAutostart : public Autostart {
public:
    MacosAutostart(QString agents_folder, QString program, QString instance_id);

    static QByteArray plist_text(const QString &label, const QString &program, const QString &instance_id);

    bool enabled() const override;
    QString set_enabled(bool enabled) override;

private:
    QString label() const;
    QString plist_path() const;

    QString m_folder;
    QString m_program;
    QString m_instance_id;
};

} // namespace lintor
