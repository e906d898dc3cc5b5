#pragma once

#include "sqlite/sqlite_error.h"
#include "sqlite/sqlite_statement.h"

#include <QString>

#include <chrono>

struct sqlite3;

namespace lintor {

// One connection to an SQLite file, and the one way the program speaks to SQLite. The owner
// decides who may use it when: the wrapper adds no locking of its own. Every failure is an
// SqliteError with SQLite's message and result code.
//
//     SqliteDatabase db;
//     db.open(path);
//     SqliteDatabase::Transaction transaction(db);
//     db.prepare("INSERT INTO notes (id, text) VALUES (?1, ?2)").bind(1, id).bind(2, text).run();
//     transaction.commit();
//
// The operations are const because they do not change which file the connection is to; writing
// through a const reference is how the stores that share one connection use it.
class SqliteDatabase {
public:
    SqliteDatabase() = default;
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;

    // Opens `path` for reading and writing, creating it when missing. On failure the connection
    // stays closed and the file as it was.
    void open(const QString &path);
    void close();
    bool is_open() const { return m_db != nullptr; }

    // How long a statement waits for another connection's lock before failing with SQLITE_BUSY.
    void set_lock_wait(std::chrono::milliseconds wait) const;

    SqliteStatement prepare(const char *sql) const;
    // Runs SQL without parameters (schema statements, pragmas, several statements at once).
    void exec(const char *sql) const;
    qint64 last_insert_id() const;
    // Rows changed by the latest INSERT, UPDATE or DELETE.
    int changes() const;

    // BEGIN IMMEDIATE ... COMMIT, rolled back when the scope is left without commit(). IMMEDIATE
    // takes the write lock up front, so a busy database is waited for at BEGIN rather than
    // failing halfway through.
    class Transaction {
    public:
        explicit Transaction(const SqliteDatabase &db);
        ~Transaction();
        Transaction(const Transaction &) = delete;
        Transaction &operator=(const Transaction &) = delete;
        void commit();

    private:
        const SqliteDatabase &m_db;
        bool m_done = false;
    };

private:
    [[noreturn]] void fail(int code) const;

    sqlite3 *m_db = nullptr;
};

} // namespace lintor
