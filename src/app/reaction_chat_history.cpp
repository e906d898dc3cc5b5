/*
 * Gives the chat page's reaction rows their pictures along two paths: a quiet one that fills rows,
 * and one started by a click, which can open a preview and reports failure on the pet. Both mark
 * the row loading, fetch in the background and end in a finish method. Each path has its own table
 * of running fetches, and its finish method removes the entry before checking that session and
 * page are still the same.
 */
#include "app/reaction_chat_history.h"

#include "app/app_texts.h"
#include "app/reaction_files.h"
#include "app/session.h"
#include "common/background_job.h"
#include "common/protocol.h"
#include "pet/pet_window.h"
#include "reactions/reaction_matcher.h"
#include "windows/chat_page.h"
#include "windows/chat_row_record.h"

#include <QFileInfo>

namespace lintor {
namespace {

// The second part is a message id for clicks and a reaction id for row fetches. The token keeps
// sessions apart, so a late result cannot remove the entry of a newer session.
QString chat_download_key(const QString &token, const QString &message_id) {
    return token + QChar('\n') + message_id;
}

} // namespace

ReactionChatHistory::ReactionChatHistory(ReactionMatcher &matcher, const Session &session, PetWindow *pet,
                                         QObject *parent)
    : QObject(parent), m_matcher(matcher), m_session(session), m_pet(pet) {}

ReactionChatHistory::~ReactionChatHistory() {
    // The callbacks use this object's members, so the jobs are waited for while those members
    // still exist.
    wait_for_background_jobs(this);
}

void ReactionChatHistory::set_chat_page(ChatPage *page) {
    // Stored before the null check, so null also detaches the old page, and before the rows are
    // filled, which reads it.
    m_chat_page = page;
    if (!page)
        return;
    connect(page, &ChatPage::reaction_open_requested, this, &ReactionChatHistory::open_chat_reaction);
    fill_reaction_rows();
}

void ReactionChatHistory::session_ended() {
    // Running fetches are not stopped here; their finish methods find no entry and then fail the
    // token check.
    m_chat_reaction_downloads.clear();
    m_row_fetches.clear();
}

void ReactionChatHistory::fill_reaction_rows() {
    const QList<ChatRowRecord> records = m_chat_page->message_records();
    for (const ChatRowRecord &record : records) {
        if (record.content_type == REACTION_CONTENT_TYPE)
            fill_reaction_row(record.message_id, record.content);
    }
}

void ReactionChatHistory::fill_reaction_row(const QString &message_id, const QString &content) {
    if (!m_chat_page || !m_session.token())
        return;
    const std::optional<ChatRowRecord> record = m_chat_page->message_record(message_id);
    // A recorded path whose file has since vanished does not count, so that row is fetched again.
    if (!record || (!record->image_path.isEmpty() && QFileInfo::exists(record->image_path)))
        return;
    const std::optional<QString> id = reaction_id_of(content);
    if (!id)
        return; // nothing to fetch: the placeholder is all there is
    const QString token = *m_session.token();
    const QString key = chat_download_key(token, *id);
    m_chat_page->set_reaction_loading(message_id, true);
    // If rows A and B show the same reaction, A starts the fetch, B joins its list, and one result
    // fills both. A row asked for twice is listed once.
    auto waiting = m_row_fetches.find(key);
    if (waiting != m_row_fetches.end()) {
        if (!waiting->contains(message_id))
            waiting->append(message_id);
        return;
    }
    m_row_fetches.insert(key, {message_id});
    fetch_reaction_file(this, m_matcher, *id, [this, token, reaction_id = *id](const QString &path) {
        finish_row_fetch(token, reaction_id, path);
    });
}

void ReactionChatHistory::finish_row_fetch(const QString &token, const QString &reaction_id,
                                           const QString &path) {
    // Taken out even if the result is then dropped, so a later request for this reaction can start
    // a new fetch.
    const QStringList rows = m_row_fetches.take(chat_download_key(token, reaction_id));
    if (!m_session.signed_in() || *m_session.token() != token || !m_chat_page)
        return;
    for (const QString &message_id : rows) {
        // Cleared on failure as well, or the row would stay marked loading.
        m_chat_page->set_reaction_loading(message_id, false);
        if (!path.isEmpty())
            m_chat_page->set_message_image(message_id, path);
    }
}

std::optional<QString> ReactionChatHistory::cached_reaction_path(const QString &content) const {
    const std::optional<QString> id = reaction_id_of(content);
    if (!id)
        return std::nullopt;
    return m_matcher.cached_reaction_path(*id);
}

void ReactionChatHistory::open_chat_reaction(const QString &message_id, const QString &content) {
    if (!m_chat_page || !m_session.token())
        return;
    const std::optional<QString> id = reaction_id_of(content);
    if (!id) {
        m_pet->show_notice(CHAT_REACTION_UNAVAILABLE.text, CHAT_REACTION_UNAVAILABLE.duration_ms);
        return;
    }
    const QString token = *m_session.token();
    // Keyed by message, so a row fetch already running for the same reaction does not swallow the
    // click.
    const QString key = chat_download_key(token, message_id);
    if (m_chat_reaction_downloads.contains(key))
        return;
    m_chat_reaction_downloads.insert(key);
    m_chat_page->set_reaction_loading(message_id, true);
    fetch_reaction_file(this, m_matcher, *id, [this, token, message_id, content](const QString &path) {
        finish_chat_reaction_download(token, message_id, content, path);
    });
}

void ReactionChatHistory::finish_chat_reaction_download(const QString &token, const QString &message_id,
                                                        const QString &content, const QString &path) {
    // Removed before any return below, so a click after a failure can try again.
    m_chat_reaction_downloads.remove(chat_download_key(token, message_id));
    if (!m_session.signed_in() || *m_session.token() != token || !m_chat_page)
        return;
    m_chat_page->set_reaction_loading(message_id, false);
    if (path.isEmpty()) {
        m_pet->show_notice(CHAT_REACTION_DOWNLOAD_FAILED.text, CHAT_REACTION_DOWNLOAD_FAILED.duration_ms);
        return;
    }
    // Set even while the page is hidden; only the preview depends on visibility.
    m_chat_page->set_message_image(message_id, path);
    if (m_chat_page->isVisible())
        m_chat_page->open_reaction_preview(path, content);
}

} // namespace lintor
