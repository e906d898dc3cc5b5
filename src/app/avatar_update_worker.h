#pragma once

#include "app/account_update_worker.h"

#include <QStringList>

namespace lintor {

class ApiClient;

// Ids of the packaged avatar pictures under "avatars/".
inline const QStringList SYSTEM_AVATAR_IDS = {
    QStringLiteral("brown"),         QStringLiteral("brown_cheeks"),  QStringLiteral("brown_bow"),
    QStringLiteral("brown_flowers"), QStringLiteral("brown_stars"),   QStringLiteral("brown_pig"),
    QStringLiteral("white"),         QStringLiteral("white_cheeks"),  QStringLiteral("white_bow"),
    QStringLiteral("white_tiger"),   QStringLiteral("white_sweater"), QStringLiteral("white_sunflower")};

// Saves the own avatar: "meme:" + reaction id, a packaged preset id, or an empty choice to reset.
// Succeeds with the server's answer, whose "avatar" is the new value.
class AvatarUpdateWorker : public AccountUpdateWorker {
    Q_OBJECT
public:
    AvatarUpdateWorker(ApiClient *api, const QString &token, const QString &choice,
                       const QStringList &preset_ids, QObject *parent = nullptr);
};

} // namespace lintor
