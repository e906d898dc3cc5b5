#include "sqlite/sqlite_database.h"

#include <sqlite3.h>

namespace lintor {

SqliteDatabase::~SqliteDatabase() {
    close();
}

void SqliteDatabase::open(const QString &path) {
    close();
    // FULLMUTEX: the client's store is used from several threads (its own mutex orders them), and
    // SQLite then guards its structures too, whatever threading mode the library was built with.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    const int code = sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr);
    if (code != SQLITE_OK) {
        const QString message = QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(code));
        close();
        throw SqliteError(message, code);
    }
}

void SqliteDatabase::close() {
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void SqliteDatabase::set_lock_wait(std::chrono::milliseconds wait) const {
    sqlite3_busy_timeout(m_db, int(wait.count()));
}

SqliteStatement SqliteDatabase::prepare(const char *sql) const {
    return SqliteStatement(m_db, sql);
}

void SqliteDatabase::exec(const char *sql) const {
    const int code = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        fail(code);
}

qint64 SqliteDatabase::last_insert_id() const {
    return sqlite3_last_insert_rowid(m_db);
}

int SqliteDatabase::changes() const {
    return sqlite3_changes(m_db);
}

void SqliteDatabase::fail(int code) const {
    const char *message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(code);
    throw SqliteError(QString::fromUtf8(message), code);
}

SqliteDatabase::Transaction::Transaction(const SqliteDatabase &db) : m_db(db) {
    m_db.exec("BEGIN IMMEDIATE");
}

SqliteDatabase::Transaction::~Transaction() {
    // No exception may leave a destructor; a failed rollback leaves SQLite to roll back itself.
    if (!m_done)
        sqlite3_exec(m_db.m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteDatabase::Transaction::commit() {
    m_db.exec("COMMIT");
    m_done = true;
}

} // namespace lintor
