#pragma once

#include <QString>

namespace lintor {

// The packaged avatar pictures an account may choose by id, for the client that offers them and
// the server that accepts them; nothing else names a file.
class AvatarPresets {
public:
    static bool contains(const QString &id);
    // File name under the asset folder "avatars/"; empty for an unknown id.
    static QString file_name(const QString &id);
};

} // namespace lintor
