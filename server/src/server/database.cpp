#include "server/database.h"

#include <string>

namespace lintor::server {
namespace {

// Each entry moves the schema one version forward; the file records how far it has come.
const char *const MIGRATIONS[] = {
    R"sql(
    CREATE TABLE accounts (
        id INTEGER PRIMARY KEY,
        login TEXT NOT NULL UNIQUE COLLATE NOCASE,
        password_hash TEXT NOT NULL,
        role TEXT NOT NULL,
        conversation_id INTEGER,
        status_code TEXT,
        avatar_id TEXT,
        state_gifs TEXT NOT NULL DEFAULT '{}',
        custom_statuses TEXT NOT NULL DEFAULT '{}',
        created_at TEXT NOT NULL
    );
    CREATE INDEX accounts_conversation ON accounts(conversation_id);
    CREATE TABLE conversations (
        id INTEGER PRIMARY KEY,
        last_seq INTEGER NOT NULL DEFAULT 0,
        created_at TEXT NOT NULL
    );
    CREATE TABLE messages (
        conversation_id INTEGER NOT NULL,
        server_seq INTEGER NOT NULL,
        message_id TEXT NOT NULL,
        sender_id INTEGER NOT NULL,
        content_type TEXT NOT NULL,
        content TEXT NOT NULL,
        reply TEXT,
        client_sent_at TEXT,
        server_received_at TEXT NOT NULL,
        PRIMARY KEY (conversation_id, server_seq),
        UNIQUE (conversation_id, message_id)
    );
    CREATE TABLE sessions (
        token_digest TEXT PRIMARY KEY,
        account_id INTEGER NOT NULL,
        kind TEXT NOT NULL,
        created_at TEXT NOT NULL,
        expires_at INTEGER NOT NULL,
        ended INTEGER NOT NULL DEFAULT 0
    );
    CREATE INDEX sessions_account ON sessions(account_id, kind);
    CREATE TABLE grants (
        digest TEXT PRIMARY KEY,
        account_id INTEGER NOT NULL,
        expires_at INTEGER NOT NULL
    );
    CREATE TABLE invitations (
        code_digest TEXT PRIMARY KEY,
        account_id INTEGER NOT NULL UNIQUE,
        expires_at INTEGER NOT NULL
    );
    )sql",
    // The website's form key (FormGuard).
    R"sql(
    CREATE TABLE server_keys (
        name TEXT PRIMARY KEY,
        value TEXT NOT NULL
    );
    )sql",
    // Attachments (AttachmentStore): the bytes of each variant live in "objects/" under a name
    // the server chose; `object_name` is set once they have arrived and checked out.
    R"sql(
    CREATE TABLE attachments (
        id TEXT PRIMARY KEY,
        conversation_id INTEGER NOT NULL,
        uploader_id INTEGER NOT NULL,
        kind TEXT NOT NULL,
        filename TEXT NOT NULL,
        state TEXT NOT NULL,
        created_at INTEGER NOT NULL
    );
    CREATE INDEX attachments_uploader ON attachments(uploader_id, state);
    CREATE TABLE attachment_variants (
        attachment_id TEXT NOT NULL REFERENCES attachments(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        size INTEGER NOT NULL,
        sha256 TEXT NOT NULL,
        md5 TEXT NOT NULL,
        mime_type TEXT NOT NULL,
        width INTEGER NOT NULL,
        height INTEGER NOT NULL,
        object_name TEXT,
        PRIMARY KEY (attachment_id, name)
    );
    )sql",
    // A grant the website bound to the desktop that opened it: the digest of that desktop's
    // secret, NULL for a grant anyone holding it may redeem.
    R"sql(
    ALTER TABLE grants ADD COLUMN nonce_digest TEXT;
    )sql",
    // Feedback from the desktop's dialog (FeedbackStore); `screenshot` is the JPEG as Base64, or NULL.
    R"sql(
    CREATE TABLE feedback (
        id INTEGER PRIMARY KEY,
        received_at INTEGER NOT NULL,
        kind TEXT NOT NULL,
        content TEXT NOT NULL,
        contact TEXT NOT NULL,
        client_version TEXT NOT NULL,
        platform TEXT NOT NULL,
        screenshot TEXT
    );
    CREATE INDEX feedback_received ON feedback(received_at);
    )sql",
};

} // namespace

void Database::open(const QString &path) {
    SqliteDatabase::open(path);
    try {
        // Another process (the demo script's seeding run) may write the same file.
        set_lock_wait(std::chrono::seconds(5));
        exec("PRAGMA journal_mode = WAL");
        exec("PRAGMA foreign_keys = ON");
        migrate();
    } catch (...) {
        close();
        throw;
    }
}

void Database::migrate() const {
    // The write lock is taken before the version is read. A second process opening the same file
    // waits here and then sees the finished version, so no step runs twice.
    Transaction transaction(*this);
    qint64 version = 0;
    {
        // The inner scope finalizes this query before the schema changes and the commit.
        Statement version_query = prepare("PRAGMA user_version");
        if (version_query.next())
            version = version_query.integer(0);
    }
    // The version is the number of entries already applied. A file at version 1 with three entries
    // runs indexes 1 and 2 and is then marked 3. Add new entries at the end; reordering or editing
    // old ones would not reach existing files.
    const qint64 latest = qint64(std::size(MIGRATIONS));
    for (qint64 step = version; step < latest; ++step)
        exec(MIGRATIONS[step]);
    if (version < latest)
        exec(("PRAGMA user_version = " + std::to_string(latest)).c_str());
    transaction.commit();
}

} // namespace lintor::server
