#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <optional>

namespace lintor {

class ChatPage;
class ReactionMatcher;
class PetWindow;
class Session;

// Reactions in the chat history: a reaction row the user opens is downloaded once (one download
// per message and session at a time, the row marked loading meanwhile), then the row shows the
// picture and, while the page is visible, its preview opens. A download that ends after the
// session changed, or after the page went, changes nothing; a failed one says so on the pet.
class ReactionChatHistory : public QObject {
    Q_OBJECT
public:
    ReactionChatHistory(ReactionMatcher &matcher, const Session &session, PetWindow *pet,
                        QObject *parent = nullptr);
    ~ReactionChatHistory() override;

    // The chat page lent for the open conversation (or null when it goes).
    void set_chat_page(ChatPage *page);
    void session_ended();

    std::optional<QString> cached_reaction_path(const QString &content) const;
    void open_chat_reaction(const QString &message_id, const QString &content);
    void finish_chat_reaction_download(const QString &token, const QString &message_id,
                                       const QString &content, const QString &path);

private:
    ReactionMatcher &m_matcher;
    const Session &m_session;
    PetWindow *m_pet;
    QPointer<ChatPage> m_chat_page;
    QSet<QString> m_chat_reaction_downloads; // token + "\n" + message id
};

} // namespace lintor
