/*
 * Settles which way of becoming the other user works here before a test runs its command, so an
 * empty list is the one sign that none does.
 */
#include "other_user.h"

#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace lintor::test {

QStringList as_other_user(const QStringList &command) {
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        return {};
    const QStringList drop = {setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups")};
    if (::geteuid() == 0)
        return drop + command;
    const QString sudo = QStandardPaths::findExecutable(QStringLiteral("sudo"));
    if (sudo.isEmpty())
        return {};
    // An installed sudo may still refuse this user, so a harmless command is tried first.
    QProcess probe;
    probe.start(sudo, {QStringLiteral("-n"), QStringLiteral("true")});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return {};
    return QStringList{sudo, QStringLiteral("-n")} + drop + command;
}

} // namespace lintor::test
