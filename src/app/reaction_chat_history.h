#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace lintor {

class ChatPage;
class ReactionMatcher;
class PetWindow;
class Session;

// Reactions in the chat history. Every reaction row the page shows without its file (the history
// of an earlier run, a catch-up from the server) gets it from the reaction cache, or through the
// reaction download when the cache lacks it, off the GUI thread (one fetch per reaction id and
// session at a time, its rows marked loading meanwhile); a row stays the "[表情]" placeholder only
// when the reaction cannot be had, quietly. A click on that placeholder tries again: downloaded
// once (one download per message and session at a time), the row then shows the picture and,
// while the page is visible, its preview opens; a failure then says so on the pet. A fetch that
// ends after the session changed, or after the page went, changes nothing.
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
    // The row shows a reaction without its file: fetch it (nothing for a row that has one).
    void fill_reaction_row(const QString &message_id, const QString &content);
    void open_chat_reaction(const QString &message_id, const QString &content);
    void finish_chat_reaction_download(const QString &token, const QString &message_id,
                                       const QString &content, const QString &path);

private:
    void fill_reaction_rows();
    void finish_row_fetch(const QString &token, const QString &reaction_id, const QString &path);

    ReactionMatcher &m_matcher;
    const Session &m_session;
    PetWindow *m_pet;
    QPointer<ChatPage> m_chat_page;
    QSet<QString> m_chat_reaction_downloads; // token + "\n" + message id
    // Rows waiting for a reaction's file, per token + "\n" + reaction id.
    QHash<QString, QStringList> m_row_fetches;
};

} // namespace lintor
