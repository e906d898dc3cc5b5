#pragma once

#include "app/account_update_worker.h"

#include <QStringList>

namespace lintor {

class ApiClient;

// Saves the own avatar: "meme:" + reaction id, a packaged preset id, or an empty choice to reset.
// Succeeds with the server's answer, whose "avatar" is the new value.
class AvatarUpdateWorker : public AccountUpdateWorker {
    Q_OBJECT
public:
    AvatarUpdateWorker(ApiClient *api, const QString &token, const QString &choice, const QStringList &preset_ids,
                       QObject *parent = nullptr);
};

} // namespace lintor
