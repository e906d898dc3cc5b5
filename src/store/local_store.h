#pragma once

#include "common/json.h"
#include "sqlite/sqlite_database.h"
#include "store/store_error.h"
#include "store/store_id.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <mutex>
#include <optional>

namespace lintor {

struct MessageEnvelope;

// One row as the store hands it out: column name to text, 64-bit integer or null QVariant.
using StoreRow = QVariantMap;

// The client's one database: settings, the message history with delivery states, reaction
// favourites and use counts per account, and the notebook text. Every operation is synchronous
// and committed when it returns; nothing is cached. The single connection is shared by the GUI
// thread and background loaders, so every operation, including reading out its rows, runs under
// one mutex. Every database failure surfaces as StoreError; a file that cannot be opened is left
// exactly as it was.
//
// Messages are ordered by a time the store works out itself when it writes a row (`sort_time`,
// milliseconds since 1970 of the server time, else the creation time), so that no text from
// outside reaches a date function inside an index: SQLite refuses some of them there ("now").
// A time the client cannot read counts as older than every readable one.
class LocalStore {
public:
    // Opens or creates `path` (empty: "client.db" in the user data folder), switches to
    // write-ahead logging, creates what is missing and migrates `messages`. Throws StoreError.
    explicit LocalStore(const QString &path = {});
    ~LocalStore();
    LocalStore(const LocalStore &) = delete;
    LocalStore &operator=(const LocalStore &) = delete;

    const QString &path() const { return m_path; }

    // The stored value, or `default_value` when the key has no row (a stored JSON null is
    // returned as null). Throws StoreError when the stored text is not JSON.
    Json get_setting(const QString &key, const Json &default_value = nullptr);
    void set_setting(const QString &key, const Json &value);

    // Stores an own message as "sending"; an existing row with that id is left untouched.
    void save_pending(const QString &message_id, const StoreId &conversation_id, qint64 sender_id,
                      const QString &content, const QString &created_at,
                      const QString &content_type = QStringLiteral("text"), const Json &reply = nullptr);
    // Inserts a received message as "delivered", or, for a known id (an own message coming
    // back), updates only its sequence, status, server time (unless the new one is missing) and
    // reply. A message without a server time gets the time of its arrival as creation time.
    // True when the row is new.
    bool save_server_message(const MessageEnvelope &message);
    // The same for a message as received; throws StoreError for one MessageEnvelope refuses.
    bool save_server_message(const Json &message);
    // An unreadable `server_received_at` leaves the stored server time as it was. True when the
    // message exists.
    bool mark_ack(const QString &message_id, qint64 server_seq, const QString &server_received_at);
    // Only a message still "sending" becomes "failed", so a late timer cannot undo an ack.
    void mark_failed(const QString &message_id);
    void mark_sending(const QString &message_id);

    std::optional<StoreRow> message(const QString &message_id);
    // The newest `limit` messages of the conversation, oldest first.
    QList<StoreRow> history(const StoreId &conversation_id, int limit = 100);
    // 0 when the conversation has no numbered message.
    qint64 last_server_seq(const StoreId &conversation_id);
    // Every message of the conversation in `status`, oldest first (the order of `history`).
    QList<StoreRow> messages_in_status(const StoreId &conversation_id, const QString &status);

    bool reaction_is_favorite(const StoreId &account_id, const QString &reaction_id);
    // Starring keeps the first star's skin and time; unstarring deletes the row.
    void set_reaction_favorite(const StoreId &account_id, const QString &reaction_id, const QString &skin,
                               bool favorite);
    // Favourites of `skin` and of "pair", newest first; rows with keys "meme_id" and "skin".
    QList<StoreRow> favorite_reactions(const StoreId &account_id, const QString &skin);
    void record_reaction_use(const StoreId &account_id, const QString &reaction_id, const QString &used_at);
    // Reaction ids ranked by use count and recency, best first; `now` defaults to the current time.
    QStringList frequent_reaction_ids(const StoreId &account_id, int limit = 8,
                                      std::optional<QDateTime> now = std::nullopt);

    // The notebook text. The first call on a database without the installation's notebook row
    // merges what per-account notebooks of earlier versions left and stores the result.
    QString load_notebook_draft();
    void save_notebook_draft(const QString &text);

    // The longest the GUI thread waits for another connection's lock: what cannot be had by then
    // is kept for later (the write queue) or done without.
    static constexpr std::chrono::milliseconds GUI_WAIT{50};

    // Runs `work`, which calls this store, waiting at most `wait` instead of 5 s for another
    // connection's write lock, so a caller that must not be held up learns of a busy database
    // quickly. Other threads' operations wait until `work` is done.
    template <typename Work> decltype(auto) with_lock_wait(std::chrono::milliseconds wait, Work &&work) {
        std::lock_guard lock(m_mutex);
        const LockWait scope(*this, wait);
        return std::forward<Work>(work)();
    }

private:
    class LockWait {
    public:
        LockWait(LocalStore &store, std::chrono::milliseconds wait);
        ~LockWait();
        LockWait(const LockWait &) = delete;
        LockWait &operator=(const LockWait &) = delete;

    private:
        LocalStore &m_store;
    };

    void open_schema();
    void migrate_messages();
    void fill_sort_times();
    QString merged_legacy_notebook();
    bool has_table(const char *name);
    QList<StoreRow> select_rows(const char *sql, const QStringList &texts);

    QString m_path;
    SqliteDatabase m_db;
    // Recursive so that with_lock_wait can hold it around calls of the store's own operations.
    std::recursive_mutex m_mutex;
};

} // namespace lintor
