/*
 * Keeps settings, chat messages, reaction statistics and the notebook text in one SQLite database.
 * The constructor creates the tables and then migrates them, and this must come before any message
 * query, because those name columns that only the migration adds. The query methods hold m_mutex
 * while they use the shared connection; the private helpers rely on their caller holding it, or on
 * running during construction. Messages are ordered by sort_time, which is computed here from the
 * time texts on writing, so each statement that changes a message's server time has to keep it in
 * step.
 */
#include "store/local_store.h"

#include "common/client_config.h"
#include "common/held_database.h"
#include "common/private_folder.h"
#include "common/protocol.h"
#include "common/value_error.h"
#include "store/store_error.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <utility>

namespace lintor {

namespace {

// The connection's normal wait for a lock held by another process; LockWait replaces it for a
// while and puts it back.
constexpr std::chrono::milliseconds LOCK_WAIT(5000);
// The account_key of the single notebook now in use. Rows under other keys are input for the
// merge.
const QString LOCAL_NOTEBOOK_KEY = QStringLiteral("__local__");
const QString NOTEBOOK_SEPARATOR = QStringLiteral("\n\n---\n\n");

// The last two columns are added by the migration, also in a new file, so they always stand last.
const char *const SCHEMA_SQL = R"(
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS messages (
    message_id TEXT PRIMARY KEY,
    conversation_id TEXT NOT NULL,
    sender_id INTEGER NOT NULL,
    server_seq INTEGER,
    content TEXT NOT NULL,
    status TEXT NOT NULL,
    server_received_at TEXT,
    created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS ix_local_message_page ON messages (conversation_id, server_seq);
CREATE TABLE IF NOT EXISTS reaction_usage (
    account_id TEXT NOT NULL,
    meme_id TEXT NOT NULL,
    use_count INTEGER NOT NULL DEFAULT 0,
    last_used_at TEXT NOT NULL,
    PRIMARY KEY (account_id, meme_id)
);
CREATE TABLE IF NOT EXISTS notebook_drafts (
    account_key TEXT PRIMARY KEY,
    content TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS reaction_favorites (
    account_id TEXT NOT NULL,
    meme_id TEXT NOT NULL,
    skin TEXT NOT NULL,
    created_at TEXT NOT NULL,
    PRIMARY KEY (account_id, meme_id)
);
)";

// The history order itself, so opening a long conversation reads 100 rows instead of sorting all;
// made once `sort_time` exists. The expressions must stay word for word those of MESSAGE_INSTANT
// and MESSAGE_SEQ. Earlier versions indexed julianday() of the stored texts, which SQLite refuses
// for the text "now": every insert of such a message failed.
const char *const ORDER_INDEX_SQL =
    "CREATE INDEX IF NOT EXISTS ix_local_message_order ON messages"
    " (conversation_id, sort_time, COALESCE(server_seq, 9223372036854775807))";

// The INSERT statements number their values by this order and append sort_time as an eleventh
// column. A column added or moved here shifts the values of both inserts as well.
#define MESSAGE_COLUMNS                                                                                      \
    "message_id, conversation_id, sender_id, server_seq, content, status, server_received_at, created_at, "  \
    "content_type, reply_json"

// A message's instant (see sort_time_of); SQLite puts the nulls of unreadable times first in
// ascending and last in descending order. An unnumbered message counts as the newest among equal
// instants.
#define MESSAGE_INSTANT "sort_time"
#define MESSAGE_SEQ "COALESCE(server_seq, 9223372036854775807)"

// The inner query picks the newest rows and the outer one turns them round for display: with
// messages at instants 1, 2, 3 and a limit of 2, it picks 3 and 2 and returns 2, 3. The inner list
// carries sort_time because the outer ORDER BY needs it.
const char *const HISTORY_SQL =
    "SELECT " MESSAGE_COLUMNS " FROM ("
    "  SELECT " MESSAGE_COLUMNS ", sort_time FROM messages WHERE conversation_id = ?1"
    "  ORDER BY " MESSAGE_INSTANT " DESC, " MESSAGE_SEQ " DESC, rowid DESC LIMIT ?2"
    ") ORDER BY " MESSAGE_INSTANT " ASC, " MESSAGE_SEQ " ASC, message_id ASC";

// Same order as the history, oldest first, but without a limit. The closing message_id makes the
// order definite when instant and number are equal.
const char *const IN_STATUS_SQL = "SELECT " MESSAGE_COLUMNS " FROM messages"
                                  " WHERE conversation_id = ?1 AND status = ?2"
                                  " ORDER BY " MESSAGE_INSTANT " ASC, " MESSAGE_SEQ " ASC, message_id ASC";

// The instant by which a message is ordered: its server time, else its creation time, as
// milliseconds since 1970 in UTC, so offsets count; absent when neither can be read.
std::optional<qint64> sort_time_of(const QString &server_received_at, const QString &created_at = {}) {
    // The creation time is tried only after the server time has failed to parse, so a message
    // without a server time still gets its place.
    for (const QString *text : {&server_received_at, &created_at}) {
        if (const std::optional<QDateTime> time = parse_iso_time(*text))
            return time->toMSecsSinceEpoch();
    }
    return std::nullopt;
}

// Turns an empty text into SQL NULL, which COALESCE in the updates skips; an empty string would
// overwrite the stored value.
std::optional<QString> text_or_null(const QString &text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The reply reference as stored: null when there is none or it holds nothing.
std::optional<QString> reply_text(const Json &reply) {
    // Null, {} and [] count as no reply, and so does an empty string below. Other values, even
    // false or 0, are stored as JSON text.
    if (reply.is_null() || ((reply.is_object() || reply.is_array()) && reply.empty()))
        return std::nullopt;
    if (reply.is_string() && reply.get_ref<const std::string &>().empty())
        return std::nullopt;
    return dump_json_qstring(reply);
}

// Expects a statement with its values already bound and runs it to its end. The rows are copied
// out, so they can be used after the lock is released.
QList<StoreRow> all_rows(SqliteStatement &statement) {
    QList<StoreRow> rows;
    while (statement.next())
        rows.append(statement.row());
    return rows;
}

} // namespace

LocalStore::LocalStore(const QString &path) : m_path(path) {
    if (m_path.isEmpty()) {
        try {
            m_path = user_data_dir() + QStringLiteral("/client.db");
        } catch (const ValueError &error) {
            // Translated so that a missing data folder reaches the caller as the same kind of
            // error as other store failures.
            throw StoreError(error.message());
        }
    }
    // SQLite makes new files 0644 and gives the write-ahead log and its index the database's mode:
    // starting from an owner-only file keeps all three owner-only.
    // Journals an earlier version left readable are restricted as well.
    if (!m_path.startsWith(QLatin1Char(':'))) {
        // Names that start with a colon, such as SQLite's ":memory:", have no file to register or
        // restrict. For a real path this has to happen before the open below, which would
        // otherwise create the file itself.
        register_held_database(m_path);
        prepare_private_file(m_path);
        for (const char *journal : {"-wal", "-shm", "-journal"})
            restrict_to_owner(m_path + QLatin1String(journal));
    }
    m_db.open(m_path);
    try {
        // A second process on the same folder may hold the write lock for a moment.
        m_db.set_lock_wait(LOCK_WAIT);
        // The lock wait is set first because switching the journal mode and creating tables need
        // locks themselves.
        m_db.exec("PRAGMA journal_mode=WAL");
        // With write-ahead logging a commit survives a crash of the program without a flush to the
        // disk; only a power cut can take the last commits, and sent messages live on the server.
        // Flushing on every commit would cost each message a disk flush on the GUI thread.
        m_db.exec("PRAGMA synchronous=NORMAL");
        // The order matters: the migration alters the messages table, which in a new file exists
        // only after open_schema().
        open_schema();
        migrate_messages();
    } catch (...) {
        // The file stays as it is: a database that cannot be read is reported, never replaced.
        m_db.close();
        // Passes the original error on, so the construction fails and no half-opened store is left
        // in use.
        throw;
    }
}

LocalStore::~LocalStore() = default;

// Changes the lock wait of the whole connection for the lifetime of this object. It does not take
// m_mutex.
LocalStore::LockWait::LockWait(LocalStore &store, std::chrono::milliseconds wait) : m_store(store) {
    m_store.m_db.set_lock_wait(wait);
}

// Goes back to LOCK_WAIT, not to the value found on entry: if a 200 ms wait is nested in a 50 ms
// one, the rest of the outer scope runs with 5000 ms.
LocalStore::LockWait::~LockWait() {
    m_store.m_db.set_lock_wait(LOCK_WAIT);
}

// IF NOT EXISTS makes this harmless on each start, but it also means that a changed column list
// here does not reach existing files; that takes a step in migrate_messages().
void LocalStore::open_schema() {
    m_db.exec(SCHEMA_SQL);
}

// Brings an older messages table up to the present columns and index. It looks at what the file
// holds instead of a version number, so it can run on each start and does nothing where the work
// is done.
void LocalStore::migrate_messages() {
    QSet<QString> columns;
    {
        // Column 1 of table_info is the column name. The block ends the statement before the table
        // is altered.
        SqliteStatement statement = m_db.prepare("PRAGMA table_info(messages)");
        while (statement.next())
            columns.insert(statement.text(1));
    }
    // SQLite adds a NOT NULL column only with a default that is not null; existing rows thereby
    // become plain 'text' messages.
    if (!columns.contains(QStringLiteral("content_type")))
        m_db.exec("ALTER TABLE messages ADD COLUMN content_type TEXT NOT NULL DEFAULT 'text'");
    if (!columns.contains(QStringLiteral("reply_json")))
        m_db.exec("ALTER TABLE messages ADD COLUMN reply_json TEXT");

    QString order_index;
    {
        // sqlite_master keeps the text an index was created with, which is how an index from an
        // earlier version is told from the present one.
        SqliteStatement statement = m_db.prepare(
            "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = 'ix_local_message_order'");
        if (statement.next())
            order_index = statement.text(0);
    }
    const bool has_sort_time = columns.contains(QStringLiteral("sort_time"));
    // A missing index leaves order_index empty, which also passes this test, and the statement
    // below then creates it.
    if (has_sort_time && !order_index.contains(QLatin1String("julianday"))) {
        m_db.exec(ORDER_INDEX_SQL);
        return;
    }
    // Column, values and index are committed together. If the column could survive without its
    // values, the next start would find it present and skip the filling, leaving old messages
    // without an instant.
    SqliteDatabase::Transaction transaction(m_db);
    // CREATE INDEX IF NOT EXISTS goes by name alone, so an old index would stay in place if it
    // were not dropped first.
    m_db.exec("DROP INDEX IF EXISTS ix_local_message_order");
    if (!has_sort_time) {
        m_db.exec("ALTER TABLE messages ADD COLUMN sort_time INTEGER");
        fill_sort_times();
    }
    m_db.exec(ORDER_INDEX_SQL);
    transaction.commit();
}

// Computes the instant of the rows that existed before the column did. Rows whose times cannot be
// read keep NULL.
void LocalStore::fill_sort_times() {
    QList<std::pair<qint64, qint64>> times;
    {
        // All rows are read into memory first, so the table is not updated while a SELECT is still
        // walking through it.
        SqliteStatement statement =
            m_db.prepare("SELECT rowid, server_received_at, created_at FROM messages");
        while (statement.next()) {
            if (const auto time = sort_time_of(statement.text(1), statement.text(2)))
                times.append({statement.integer(0), *time});
        }
    }
    SqliteStatement update = m_db.prepare("UPDATE messages SET sort_time = ?2 WHERE rowid = ?1");
    for (const auto &[row, time] : std::as_const(times)) {
        update.bind(1, row).bind(2, time).run();
        // SQLite refuses new bindings on a statement that has run until it is reset.
        update.reset();
    }
}

// The default stands in for a missing row only: a stored JSON null comes back as null, and text
// that does not parse raises StoreError.
Json LocalStore::get_setting(const QString &key, const Json &default_value) {
    QString text;
    {
        // The lock covers just the query; parsing needs no connection.
        std::lock_guard lock(m_mutex);
        SqliteStatement statement = m_db.prepare("SELECT value FROM settings WHERE key = ?1");
        statement.bind(1, key);
        if (!statement.next())
            return default_value;
        text = statement.text(0);
    }
    std::optional<Json> value = parse_json(text);
    if (!value)
        throw StoreError(QStringLiteral("setting \"%1\" does not hold valid JSON").arg(key));
    return *value;
}

// Inserts or overwrites the one row of this key. A null value is stored as JSON text and does not
// delete the row, so get_setting() then returns null and not its default.
void LocalStore::set_setting(const QString &key, const Json &value) {
    std::lock_guard lock(m_mutex);
    SqliteStatement statement = m_db.prepare("INSERT INTO settings (key, value) VALUES (?1, ?2)"
                                             " ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    statement.bind(1, key).bind(2, dump_json_qstring(value)).run();
}

// Records an outgoing message before the server has answered: status 'sending', no number, no
// server time. An id that is already stored is left untouched, so a repeated call cannot set a
// delivered message back.
void LocalStore::save_pending(const QString &message_id, const StoreId &conversation_id, qint64 sender_id,
                              const QString &content, const QString &created_at, const QString &content_type,
                              const Json &reply) {
    std::lock_guard lock(m_mutex);
    // The literals for number, status and server time take no parameter, so ?4 is the content and
    // ?5 the creation time. sort_time starts from the creation time until mark_ack() or
    // save_server_message() brings a server time.
    SqliteStatement statement = m_db.prepare("INSERT INTO messages (" MESSAGE_COLUMNS ", sort_time)"
                                             " VALUES (?1, ?2, ?3, NULL, ?4, 'sending', NULL, ?5, ?6, ?7, ?8)"
                                             " ON CONFLICT (message_id) DO NOTHING");
    statement.bind(1, message_id)
        .bind(2, conversation_id.text())
        .bind(3, sender_id)
        .bind(4, content)
        .bind(5, created_at)
        .bind(6, content_type)
        .bind(7, reply_text(reply))
        .bind(8, sort_time_of(created_at))
        .run();
}

// Returns true if the message is new here and false if its id was known, as when the server sends
// back a message stored by save_pending(). Both cases end as 'delivered'.
bool LocalStore::save_server_message(const MessageEnvelope &message) {
    const std::optional<QString> server_time = text_or_null(message.server_received_at);
    // The envelope supplies no separate creation time here, so the server time serves as one, or
    // the present moment if there is none.
    const QString created_at = server_time.value_or(utc_now_iso());
    std::lock_guard lock(m_mutex);
    {
        SqliteStatement insert = m_db.prepare("INSERT INTO messages (" MESSAGE_COLUMNS ", sort_time)"
                                              " VALUES (?1, ?2, ?3, ?4, ?5, 'delivered', ?6, ?7, ?8, ?9, ?10)"
                                              " ON CONFLICT (message_id) DO NOTHING");
        insert.bind(1, message.message_id)
            .bind(2, conversation_key(message.conversation_id))
            .bind(3, message.sender_id)
            .bind(4, message.server_seq)
            .bind(5, message.content)
            .bind(6, server_time)
            .bind(7, created_at)
            .bind(8, message.content_type)
            .bind(9, reply_text(message.reply))
            .bind(10, sort_time_of(created_at))
            .run();
    }
    // An insert that met an existing id changes no row. This must be asked before another
    // statement runs on the connection.
    if (m_db.changes() > 0)
        return true;
    // Sender, content and creation time of the known row stay. A missing server time keeps the
    // stored time and instant, while number and reply are taken from the envelope even when the
    // reply is empty.
    SqliteStatement update =
        m_db.prepare("UPDATE messages SET server_seq = ?2, status = 'delivered',"
                     " server_received_at = COALESCE(?3, server_received_at),"
                     " sort_time = COALESCE(?4, sort_time), reply_json = ?5 WHERE message_id = ?1");
    update.bind(1, message.message_id)
        .bind(2, message.server_seq)
        .bind(3, server_time)
        .bind(4, server_time ? sort_time_of(*server_time) : std::nullopt)
        .bind(5, reply_text(message.reply))
        .run();
    return false;
}

// Checks the raw JSON first, so a malformed message raises StoreError before the database is
// touched.
bool LocalStore::save_server_message(const Json &message) {
    QString problem;
    const std::optional<MessageEnvelope> envelope = MessageEnvelope::from_json(message, &problem);
    if (!envelope)
        throw StoreError(QStringLiteral("received message refused: ") + problem);
    return save_server_message(*envelope);
}

// Applies the server's confirmation whatever the status was, so a message marked 'failed' can
// still become 'delivered'. Returns false if the id is unknown.
bool LocalStore::mark_ack(const QString &message_id, qint64 server_seq, const QString &server_received_at) {
    const std::optional<qint64> server_sort = sort_time_of(server_received_at);
    std::lock_guard lock(m_mutex);
    // Text and instant change together: if the time cannot be read, ?4 is NULL and both keep their
    // old values. Otherwise the message moves from its local creation time to the server's time in
    // the history.
    SqliteStatement statement =
        m_db.prepare("UPDATE messages SET status = 'delivered', server_seq = ?2,"
                     " server_received_at = CASE WHEN ?4 IS NULL THEN server_received_at"
                     " ELSE ?3 END, sort_time = COALESCE(?4, sort_time) WHERE message_id = ?1");
    statement.bind(1, message_id).bind(2, server_seq).bind(3, server_received_at).bind(4, server_sort).run();
    return m_db.changes() > 0;
}

// The status condition protects a confirmed message: a failure reported after the acknowledgement
// changes nothing.
void LocalStore::mark_failed(const QString &message_id) {
    std::lock_guard lock(m_mutex);
    SqliteStatement statement =
        m_db.prepare("UPDATE messages SET status = 'failed' WHERE message_id = ?1 AND status = 'sending'");
    statement.bind(1, message_id).run();
}

// Has no condition on the old status, unlike mark_failed(), so a delivered message would turn to
// 'sending' too. Its place in the history stays.
void LocalStore::mark_sending(const QString &message_id) {
    std::lock_guard lock(m_mutex);
    SqliteStatement statement = m_db.prepare("UPDATE messages SET status = 'sending' WHERE message_id = ?1");
    statement.bind(1, message_id).run();
}

std::optional<StoreRow> LocalStore::message(const QString &message_id) {
    std::lock_guard lock(m_mutex);
    SqliteStatement statement =
        m_db.prepare("SELECT " MESSAGE_COLUMNS " FROM messages WHERE message_id = ?1");
    statement.bind(1, message_id);
    if (!statement.next())
        return std::nullopt;
    return statement.row();
}

// Returns the newest `limit` messages, oldest first. SQLite treats a negative limit as none at
// all.
QList<StoreRow> LocalStore::history(const StoreId &conversation_id, int limit) {
    std::lock_guard lock(m_mutex);
    SqliteStatement statement = m_db.prepare(HISTORY_SQL);
    statement.bind(1, conversation_id.text()).bind(2, qint64(limit));
    return all_rows(statement);
}

// MAX skips messages without a number and gives NULL if no numbered one is left, which becomes 0.
qint64 LocalStore::last_server_seq(const StoreId &conversation_id) {
    std::lock_guard lock(m_mutex);
    SqliteStatement statement =
        m_db.prepare("SELECT COALESCE(MAX(server_seq), 0) FROM messages WHERE conversation_id = ?1");
    statement.bind(1, conversation_id.text());
    return statement.next() ? statement.integer(0) : 0;
}

QList<StoreRow> LocalStore::messages_in_status(const StoreId &conversation_id, const QString &status) {
    std::lock_guard lock(m_mutex);
    SqliteStatement statement = m_db.prepare(IN_STATUS_SQL);
    statement.bind(1, conversation_id.text()).bind(2, status);
    return all_rows(statement);
}

bool LocalStore::reaction_is_favorite(const StoreId &account_id, const QString &reaction_id) {
    std::lock_guard lock(m_mutex);
    SqliteStatement statement =
        m_db.prepare("SELECT 1 FROM reaction_favorites WHERE account_id = ?1 AND meme_id = ?2");
    statement.bind(1, account_id.text()).bind(2, reaction_id);
    return statement.next();
}

// A favorite is simply a row that exists. Marking it again keeps the first skin and creation time,
// so its place in favorite_reactions() does not move; removing an absent one does nothing.
void LocalStore::set_reaction_favorite(const StoreId &account_id, const QString &reaction_id,
                                       const QString &skin, bool favorite) {
    std::lock_guard lock(m_mutex);
    SqliteDatabase::Transaction transaction(m_db);
    if (favorite) {
        SqliteStatement statement =
            m_db.prepare("INSERT INTO reaction_favorites (account_id, meme_id, skin, created_at)"
                         " VALUES (?1, ?2, ?3, ?4)"
                         " ON CONFLICT (account_id, meme_id) DO NOTHING");
        statement.bind(1, account_id.text()).bind(2, reaction_id).bind(3, skin).bind(4, utc_now_iso()).run();
    } else {
        SqliteStatement statement =
            m_db.prepare("DELETE FROM reaction_favorites WHERE account_id = ?1 AND meme_id = ?2");
        statement.bind(1, account_id.text()).bind(2, reaction_id).run();
    }
    transaction.commit();
}

// Entries with skin 'pair' are listed under whichever skin is asked for. The latest added come
// first, with meme_id deciding between equal times.
QList<StoreRow> LocalStore::favorite_reactions(const StoreId &account_id, const QString &skin) {
    std::lock_guard lock(m_mutex);
    SqliteStatement statement = m_db.prepare("SELECT meme_id, skin FROM reaction_favorites"
                                             " WHERE account_id = ?1 AND (skin = ?2 OR skin = 'pair')"
                                             " ORDER BY created_at DESC, meme_id DESC");
    statement.bind(1, account_id.text()).bind(2, skin);
    return all_rows(statement);
}

// The first use creates the row with a count of 1; later ones add 1 to the stored count and
// replace the time, even by an older one.
void LocalStore::record_reaction_use(const StoreId &account_id, const QString &reaction_id,
                                     const QString &used_at) {
    std::lock_guard lock(m_mutex);
    SqliteStatement statement =
        m_db.prepare("INSERT INTO reaction_usage (account_id, meme_id, use_count, last_used_at)"
                     " VALUES (?1, ?2, 1, ?3)"
                     " ON CONFLICT (account_id, meme_id) DO UPDATE SET"
                     " use_count = use_count + 1, last_used_at = excluded.last_used_at");
    statement.bind(1, account_id.text()).bind(2, reaction_id).bind(3, used_at).run();
}

// Ranks an account's reactions by a mix of how often and how recently they were used. `now` can be
// passed in to make the result repeatable.
QStringList LocalStore::frequent_reaction_ids(const StoreId &account_id, int limit,
                                              std::optional<QDateTime> now) {
    if (limit <= 0)
        return {};
    struct Usage {
        QString reaction_id;
        QString last_used_at;
        qint64 use_count = 0;
        double score = 0;
    };
    QList<Usage> usages;
    {
        std::lock_guard lock(m_mutex);
        SqliteStatement statement = m_db.prepare("SELECT meme_id, use_count, last_used_at FROM reaction_usage"
                                                 " WHERE account_id = ?1 ORDER BY rowid");
        statement.bind(1, account_id.text());
        while (statement.next()) {
            // The fields are filled in the order of the struct, time before count, while the query
            // returns the count first; hence columns 0, 2, 1.
            usages.append(Usage{statement.text(0), statement.text(2), statement.integer(1)});
        }
    }
    const QDateTime current = now.value_or(QDateTime::currentDateTimeUtc());
    for (Usage &usage : usages) {
        // Assumed when the time cannot be read: ten years make the recency part practically zero,
        // so the count alone decides. A time in the future is treated as age 0 below.
        double age_days = 3650;
        if (const std::optional<QDateTime> used = parse_iso_time(usage.last_used_at))
            age_days = std::max(0.0, double(used->msecsTo(current)) / 1000.0 / 86400.0);
        // The logarithm damps large counts, and recency adds at most 0.35, shrinking by a factor e
        // every 14 days. One use just now gives 0.45 + 0.35 = 0.80; three uses 14 days ago give
        // 0.90 + 0.13 = 1.03 and rank higher.
        usage.score = std::log1p(double(usage.use_count)) * 0.65 + std::exp(-age_days / 14.0) * 0.35;
    }
    // Equal scores go by the later time text, and if that is equal too, the stable sort keeps the
    // rowid order of the query.
    std::stable_sort(usages.begin(), usages.end(), [](const Usage &a, const Usage &b) {
        if (a.score != b.score)
            return a.score > b.score;
        return a.last_used_at > b.last_used_at;
    });
    QStringList ids;
    for (qsizetype i = 0; i < usages.size() && i < limit; ++i)
        ids.append(usages[i].reaction_id);
    return ids;
}

// Returns the single notebook text, building it from older data the first time. The result is
// stored even if it is empty, so the merge is not repeated on later loads.
QString LocalStore::load_notebook_draft() {
    std::lock_guard lock(m_mutex);
    const auto read_local = [this]() -> std::optional<QString> {
        SqliteStatement statement =
            m_db.prepare("SELECT content FROM notebook_drafts WHERE account_key = ?1");
        statement.bind(1, LOCAL_NOTEBOOK_KEY);
        if (!statement.next())
            return std::nullopt;
        return statement.text(0);
    };
    // A row with empty text counts as found: a notebook the user has cleared stays empty and is
    // not refilled from the old data.
    if (std::optional<QString> content = read_local())
        return *content;

    const QString merged = merged_legacy_notebook();
    SqliteDatabase::Transaction transaction(m_db);
    // Another process may have written the row meanwhile; its text wins over the merge.
    SqliteStatement statement = m_db.prepare("INSERT INTO notebook_drafts (account_key, content, updated_at)"
                                             " VALUES (?1, ?2, ?3) ON CONFLICT (account_key) DO NOTHING");
    statement.bind(1, LOCAL_NOTEBOOK_KEY).bind(2, merged).bind(3, utc_now_iso()).run();
    transaction.commit();
    // Read again instead of returning `merged`, since the insert may have given way to a row from
    // another process.
    return read_local().value_or(QString());
}

// Creates or overwrites the one local row. A save that comes before the first load also creates
// it, and load_notebook_draft() then skips the merge.
void LocalStore::save_notebook_draft(const QString &text) {
    std::lock_guard lock(m_mutex);
    SqliteDatabase::Transaction transaction(m_db);
    SqliteStatement statement = m_db.prepare("INSERT INTO notebook_drafts (account_key, content, updated_at)"
                                             " VALUES (?1, ?2, ?3) ON CONFLICT (account_key) DO UPDATE SET"
                                             " content = excluded.content, updated_at = excluded.updated_at");
    statement.bind(1, LOCAL_NOTEBOOK_KEY).bind(2, text).bind(3, utc_now_iso()).run();
    transaction.commit();
}

// Lets the merge ask for tables that open_schema() does not create; preparing a query on a missing
// table would fail.
bool LocalStore::has_table(const char *name) {
    SqliteStatement statement =
        m_db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    statement.bind(1, QString::fromLatin1(name));
    return statement.next();
}

// Earlier versions kept one notebook per account, as a draft text or as separate lines and
// reminders; all of it becomes one text, drafts first, so nothing a user wrote is lost.
QString LocalStore::merged_legacy_notebook() {
    QStringList pieces;
    // Accounts that have a draft text. Their separate lines and reminders are passed over below,
    // as the draft stands for them.
    QSet<QString> covered;
    {
        SqliteStatement statement = m_db.prepare("SELECT account_key, content FROM notebook_drafts"
                                                 " ORDER BY updated_at ASC, account_key ASC");
        while (statement.next()) {
            covered.insert(statement.text(0));
            pieces.append(statement.text(1));
        }
    }

    // QHash has no fixed order, so the keys are also listed as they first appear, which keeps the
    // merged text predictable.
    QStringList key_order;
    QHash<QString, QStringList> lines;
    const auto add_line = [&](const QString &key, const QString &line) {
        if (!lines.contains(key))
            key_order.append(key);
        lines[key].append(line);
    };
    QSet<QString> row_ids;
    if (has_table("notebook_rows")) {
        SqliteStatement statement = m_db.prepare("SELECT id, account_key, content FROM notebook_rows"
                                                 " ORDER BY account_key, position, id");
        while (statement.next()) {
            const QString key = statement.text(1);
            if (covered.contains(key))
                continue;
            add_line(key, statement.text(2));
            // Remembers the ids of the lines taken over, so that a reminder with the same id is
            // not added a second time.
            row_ids.insert(statement.text(0));
        }
    }
    if (has_table("reminders")) {
        SqliteStatement statement = m_db.prepare("SELECT id, account_key, content FROM reminders"
                                                 " ORDER BY account_key, created_at, id");
        while (statement.next()) {
            const QString key = statement.text(1);
            if (covered.contains(key) || row_ids.contains(statement.text(0)))
                continue;
            add_line(key, statement.text(2));
        }
    }
    // One piece per account, its lines before its reminders. A draft "A" and another account's
    // lines "x" and "y" give the pieces "A" and "x\ny", which the separator then divides.
    for (const QString &key : std::as_const(key_order))
        pieces.append(lines.value(key).join(QChar('\n')));

    QStringList kept;
    for (const QString &piece : std::as_const(pieces)) {
        // Drops empty pieces and exact repeats, keeping the first; texts that differ by even one
        // character both stay.
        if (!piece.isEmpty() && !kept.contains(piece))
            kept.append(piece);
    }
    return kept.join(NOTEBOOK_SEPARATOR);
}

} // namespace lintor
