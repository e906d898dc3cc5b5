/*
 * Gives the QGuiApplication its name, display name, version and desktop file name; both names come
 * from the same constant.
 */
#include "app/application_identity.h"

#include "common/constants.h"

#include <QGuiApplication>

namespace lintor {

void apply_application_identity(QGuiApplication &app) {
    app.setApplicationName(DISPLAY_NAME);
    app.setApplicationDisplayName(DISPLAY_NAME);
    app.setApplicationVersion(CLIENT_VERSION);
    app.setDesktopFileName(QStringLiteral("lintor"));
}

} // namespace lintor
