#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QPoint;

namespace lintor {

class ChatPage;
class LocalStore;
class MessagePump;
class UpdateSendBlock;
class PetWindow;
class Session;

// The reactions the user picks: sent to the partner through the MessagePump while paired and the
// chat is open, otherwise (no partner, or a built-in reaction) played on the own pet only; a
// preview in the open picker ends as the picker closes. Each use of an account's reaction is
// counted in the store, which orders the picker's default view. It hears the pet's `reaction_chosen`
// and `reaction_picker_closed` and the chat page's request for the picker.
class ReactionSender : public QObject {
    Q_OBJECT
public:
    ReactionSender(LocalStore &store, const Session &session, MessagePump &messages,
                   UpdateSendBlock &send_block, PetWindow *pet, QObject *parent = nullptr);

    // The chat page lent for the open conversation (or null when it goes).
    void set_chat_page(ChatPage *page);

    void send_manual_reaction(const QString &reaction_id);
    void preview_local_reaction(const QString &reaction_id);
    void open_chat_reaction_picker(const QPoint &anchor);

private:
    void record_reaction_use(const QString &reaction_id);

    LocalStore &m_store;
    const Session &m_session;
    MessagePump &m_messages;
    UpdateSendBlock &m_send_block;
    PetWindow *m_pet;
    QPointer<ChatPage> m_chat_page;
    bool m_previewing = false; // a reaction plays on the own pet until the picker closes
};

} // namespace lintor
