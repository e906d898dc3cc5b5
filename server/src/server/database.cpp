#include "server/database.h"

#include <QByteArray>

namespace lintor::server {
namespace {

[[noreturn]] void fail(sqlite3 *db, const char *what) {
    throw DatabaseError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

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
};

} // namespace

Statement::Statement(sqlite3 *db, const char *sql) : m_db(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
        fail(db, "prepare");
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

Statement &Statement::bind(int index, qint64 value) {
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        fail(m_db, "bind");
    return *this;
}

Statement &Statement::bind(int index, const QString &value) {
    const QByteArray utf8 = value.toUtf8();
    if (sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        fail(m_db, "bind");
    return *this;
}

Statement &Statement::bind(int index, const SqlValue &value) {
    if (const auto *number = std::get_if<qint64>(&value))
        return bind(index, *number);
    if (const auto *text = std::get_if<QString>(&value))
        return bind(index, *text);
    return bind_null(index);
}

Statement &Statement::bind_null(int index) {
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK)
        fail(m_db, "bind");
    return *this;
}

bool Statement::next() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail(m_db, "step");
}

void Statement::run() {
    while (next()) {
    }
}

qint64 Statement::integer(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

QString Statement::text(int column) const {
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column)) : QString();
}

bool Statement::is_null(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

Database::~Database() {
    close();
}

void Database::open(const QString &path) {
    close();
    const QByteArray file = path.toUtf8();
    if (sqlite3_open_v2(file.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        close();
        throw DatabaseError("open: " + message);
    }
    // Another process (the demo script's seeding run) may write the same file.
    sqlite3_busy_timeout(m_db, 5000);
    exec("PRAGMA journal_mode = WAL");
    exec("PRAGMA foreign_keys = ON");
    migrate();
}

void Database::close() {
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

Statement Database::prepare(const char *sql) const {
    return Statement(m_db, sql);
}

void Database::exec(const char *sql) const {
    char *message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "exec failed";
        sqlite3_free(message);
        throw DatabaseError(text);
    }
}

qint64 Database::last_insert_id() const {
    return sqlite3_last_insert_rowid(m_db);
}

int Database::changes() const {
    return sqlite3_changes(m_db);
}

void Database::migrate() const {
    Transaction transaction(*this);
    qint64 version = 0;
    {
        Statement version_query = prepare("PRAGMA user_version");
        if (version_query.next())
            version = version_query.integer(0);
    }
    const qint64 latest = qint64(std::size(MIGRATIONS));
    for (qint64 step = version; step < latest; ++step)
        exec(MIGRATIONS[step]);
    if (version < latest)
        exec(("PRAGMA user_version = " + std::to_string(latest)).c_str());
    transaction.commit();
}

Database::Transaction::Transaction(const Database &db) : m_db(db) {
    m_db.exec("BEGIN IMMEDIATE");
}

Database::Transaction::~Transaction() {
    if (!m_done)
        sqlite3_exec(m_db.m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Database::Transaction::commit() {
    m_db.exec("COMMIT");
    m_done = true;
}

} // namespace lintor::server
