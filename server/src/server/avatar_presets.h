#pragma once

#include <QString>

namespace lintor::server {

// The packaged avatar pictures a client may choose by id; nothing else names a file.
class AvatarPresets {
public:
    static bool contains(const QString &id);
    // File name under the asset folder "avatars/"; empty for an unknown id.
    static QString file_name(const QString &id);
};

} // namespace lintor::server
