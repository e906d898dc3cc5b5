#pragma once

#include <QTest>

// A test that finds no X server, bus or window manager, or cannot become another local user, has
// tested nothing. On a developer's machine it skips and says what is missing; under scripts/test
// and CI (LINTOR_REQUIRE_DESKTOP=1) the same is a failure, so a broken environment cannot pass as
// green.
#define LINTOR_REQUIRE_DESKTOP(why)                                                                          \
    do {                                                                                                     \
        if (lintor::test::desktop_required())                                                                \
            QFAIL(qPrintable(QStringLiteral("missing from the test environment: ") + (why)));                \
        QSKIP(qPrintable(why));                                                                              \
    } while (false)

namespace lintor::test {

inline bool desktop_required() {
    return qEnvironmentVariableIntValue("LINTOR_REQUIRE_DESKTOP") != 0;
}

} // namespace lintor::test
