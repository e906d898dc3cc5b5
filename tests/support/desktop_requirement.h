#pragma once

#include <QTest>

// A test that finds no X server, bus or window manager, or cannot become another local user, has
// tested nothing: it fails and says what is missing (scripts/install-deps installs all of it),
// wherever it runs, so a broken environment never passes as green or as skipped.
#define LINTOR_REQUIRE_DESKTOP(why)                                                                          \
    QFAIL(qPrintable(QStringLiteral("missing from the test environment: ") + (why)))
