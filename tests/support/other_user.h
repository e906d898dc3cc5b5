#pragma once

#include <QStringList>

namespace lintor::test {

// The command line that runs `command` as the user "nobody" (uid and gid 65534, no other groups),
// for tests of what another local user can reach: through setpriv when this process is root (as
// scripts/test and CI run), else through `sudo -n setpriv` where sudo allows it without asking.
// Empty when this process cannot become another user; the test then fails with
// LINTOR_REQUIRE_DESKTOP.
QStringList as_other_user(const QStringList &command);

} // namespace lintor::test
