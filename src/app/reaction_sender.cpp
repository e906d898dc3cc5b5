/*
 * Decides what happens to a reaction the user chose: it is sent through the MessagePump, or played
 * on the own pet when there is no partner or the reaction is built in. Both paths can count the
 * use in the store, where a failure is logged and does not stop the reaction. `m_previewing` links
 * a preview to the picker's closing signal, which ends it.
 */
#include "app/reaction_sender.h"

#include "app/account.h"
#include "app/app_texts.h"
#include "app/message_pump.h"
#include "app/session.h"
#include "app/update_send_block.h"
#include "common/protocol.h"
#include "pet/pet_window.h"
#include "reactions/trial_reactions.h"
#include "store/local_store.h"
#include "windows/chat_page.h"

#include <QFileInfo>
#include <QLoggingCategory>

namespace lintor {
namespace {

Q_LOGGING_CATEGORY(lcReactions, "lintor.reactions")

} // namespace

ReactionSender::ReactionSender(LocalStore &store, const Session &session, MessagePump &messages,
                               UpdateSendBlock &send_block, PetWindow *pet, QObject *parent)
    : QObject(parent), m_store(store), m_session(session), m_messages(messages), m_send_block(send_block),
      m_pet(pet) {
    connect(m_pet, &PetWindow::reaction_chosen, this, &ReactionSender::send_manual_reaction);
    connect(m_pet, &PetWindow::reaction_picker_closed, this, [this] {
        // Closing the picker ends just a reaction that was started as a preview; one playing for
        // another reason is left alone.
        if (!m_previewing)
            return;
        m_previewing = false;
        m_pet->end_reaction();
    });
}

void ReactionSender::set_chat_page(ChatPage *page) {
    m_chat_page = page;
    if (page)
        connect(page, &ChatPage::reaction_picker_requested, this, &ReactionSender::open_chat_reaction_picker);
}

void ReactionSender::send_manual_reaction(const QString &reaction_id) {
    // Built-in reactions are previewed even when there is a partner.
    if (!m_session.has_partner() || reaction_id.startsWith(TRIAL_REACTION_PREFIX)) {
        preview_local_reaction(reaction_id);
        return;
    }
    if (m_send_block.blocks_sending() || !m_session.account() || !m_chat_page || !m_messages.realtime())
        return;
    QString picture;
    // If the tile is not on show or not ready, the picture path stays empty and the reaction is
    // still sent by its id.
    if (const ReactionItem *item = m_pet->shown_reaction(reaction_id); item && item->ready())
        picture = item->file_path;
    record_reaction_use(reaction_id);
    m_messages.send_reaction(reaction_id, picture);
    m_pet->finish_local_send();
}

void ReactionSender::preview_local_reaction(const QString &reaction_id) {
    QString path;
    for (const Json &item : trial_reactions()) {
        if (json_text(item["id"]) == reaction_id) {
            path = json_text(item["file_path"]);
            break;
        }
    }
    // The built-in list is searched first; the shown tile supplies the file only when that gave no
    // path.
    if (const ReactionItem *item = m_pet->shown_reaction(reaction_id);
        path.isEmpty() && item && item->ready())
        path = item->file_path;
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        m_pet->show_notice(REACTION_NOT_READY.text, REACTION_NOT_READY.duration_ms);
        return;
    }
    m_pet->play_reaction(path);
    // Set only while the picker is open, since its closing is what ends the preview.
    m_previewing = m_pet->reaction_picker_open();
    if (m_session.account() && !reaction_id.startsWith(TRIAL_REACTION_PREFIX))
        record_reaction_use(reaction_id);
}

// A use not counted changes only the order of the default page: it is not worth holding the GUI
// thread for a busy database.
void ReactionSender::record_reaction_use(const QString &reaction_id) {
    try {
        m_store.with_lock_wait(LocalStore::GUI_WAIT, [&] {
            // Reads the account without a check: both callers have made sure that there is one.
            m_store.record_reaction_use(m_session.account()->own_id_text(), reaction_id, utc_now_iso());
        });
    } catch (const std::exception &error) {
        qCWarning(lcReactions) << "Could not count a reaction's use:" << error.what();
    }
}

void ReactionSender::open_chat_reaction_picker(const QPoint &anchor) {
    m_pet->open_reaction_picker_at(anchor);
}

} // namespace lintor
