/*
 * Keeps a skin, an avatar text and a decoded picture for each of the two sides, and builds icons
 * from them on request. set() stores the new state and starts decoding where a text has changed;
 * the result arrives later through the side's loader, which stores the picture and emits
 * changed().
 */
#include "windows/chat_avatars.h"

#include "widgets/picture_loader.h"
#include "windows/chat_avatar.h"

namespace lintor {

ChatAvatars::ChatAvatars(QObject *parent) : QObject(parent) {
    for (Side *side : {&m_own, &m_partner}) {
        side->loader = new PictureLoader(this);
        connect(side->loader, &PictureLoader::loaded, this,
                [this, side](const QString &, const QImage &picture) {
                    side->picture = picture;
                    emit changed();
                });
    }
}

void ChatAvatars::set(const QString &own_skin, const QString &partner_skin,
                      const std::optional<QString> &own_avatar,
                      const std::optional<QString> &partner_avatar) {
    set_side(m_own, own_skin, own_avatar);
    set_side(m_partner, partner_skin, partner_avatar);
}

void ChatAvatars::set_side(Side &side, const QString &skin, const std::optional<QString> &avatar) {
    side.skin = skin;
    if (avatar == side.avatar)
        return;
    side.avatar = avatar;
    // Dropped at once, so the previous avatar is not shown while the new one decodes.
    side.picture = QImage();
    if (!avatar || avatar->isEmpty()) {
        side.loader->cancel();
        return;
    }
    side.loader->load_with({}, [text = *avatar] { return chat_avatar_picture(text); });
}

QIcon ChatAvatars::own_icon() const {
    return chat_avatar_icon(m_own.picture, m_own.skin);
}

QIcon ChatAvatars::partner_icon() const {
    return chat_avatar_icon(m_partner.picture, m_partner.skin);
}

bool ChatAvatars::loading() const {
    return m_own.loader->loading() || m_partner.loader->loading();
}

} // namespace lintor
