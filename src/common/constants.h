#pragma once

#include <QString>

namespace lintor {

inline const QString APP_NAME = QStringLiteral("Lintor");
inline const QString DISPLAY_NAME = QStringLiteral("Kezu桌宠");
// The project's version (CMakeLists.txt), so that a package built as another release reports it.
inline const QString CLIENT_VERSION = QStringLiteral(LINTOR_VERSION_TEXT);
inline const QString LOCAL_API_URL = QStringLiteral("http://127.0.0.1:8000");
inline constexpr int WEBSITE_PORT = 14173;

#ifdef Q_OS_MACOS
inline const QString APP_ICON_ASSET = QStringLiteral("icons/macos/kezu_dock.png");
#else
inline const QString APP_ICON_ASSET = QStringLiteral("icons/kezu_logo.png");
#endif

// Size limits shared by picture preparation, file sending and downloads.
inline constexpr qint64 MAX_BYTES = 10485760;
inline constexpr qint64 MAX_PIXELS = 25000000;
// 512 * 1024 bytes, a twentieth of MAX_BYTES.
inline constexpr qint64 MAX_THUMBNAIL_BYTES = 524288;

} // namespace lintor
