// Pet interactions and reactions: sending an interaction to the partner and playing it on the
// own pet; reactions chosen on the pet; the automatic-reaction switch.
#include "app/application_controller.h"

#include "app/settings.h"

#include "common/vocabulary.h"
#include "pet/pet_window.h"
#include "reactions/meme_matcher.h"
#include "store/local_store.h"

namespace lintor {

void ApplicationController::send_interaction(const QString &action) {
    const Interaction *interaction = find_interaction(action);
    if (!has_partner()) {
        if (interaction) {
            m_pet->play_interaction(action, m_pet->profile().own_skin());
            m_pet->bubble().show_temporary_notice(QStringLiteral("互动预览 · 邀请 TA 后就能一起玩啦"), 3500);
        }
        return;
    }
    if (sending_blocked())
        return;
    if (!interaction || !m_user.is_object() || !m_realtime || !m_chat_page)
        return;
    QString skin = json_text(json_member(m_user, "own_role"));
    if (skin.isEmpty())
        skin = QStringLiteral("brown");
    const Json content = Json::object({{"action", ustr(action)}, {"initiator_skin", ustr(skin)}});
    const QString text = dump_json_qstring(content);
    send_procedure(QStringLiteral("action"), text, interaction_text(text, true), nullptr);
    if (const std::optional<Skin> initiator = skin_from_text(skin))
        m_pet->play_interaction(action, *initiator);
}

void ApplicationController::send_manual_meme(const QString &meme_id) {
    Q_UNUSED(meme_id)
    // The reaction picker is not offered yet, so nothing asks for this.
}

void ApplicationController::set_language_driven_enabled(bool enabled) {
    m_language_driven_enabled = enabled;
    write_setting(*m_store, settings::LANGUAGE_DRIVEN_ENABLED, enabled);
}

void ApplicationController::refresh_meme_catalog() {
    // The packaged catalogue is loaded when the matcher is made; the remote refresh joins it with
    // the server's reaction catalogue.
}

} // namespace lintor
