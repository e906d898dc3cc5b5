#pragma once

#include <QString>

#include <sqlite3.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace lintor::server {

// A failure of the server's own database; its text is SQLite's message and never reaches a user.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using SqlValue = std::variant<std::monostate, qint64, QString>;

// One prepared statement. Values are bound by position only: no text from outside ever becomes
// part of the SQL itself.
class Statement {
public:
    Statement(sqlite3 *db, const char *sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, qint64 value);
    Statement &bind(int index, const QString &value);
    Statement &bind(int index, const SqlValue &value);
    Statement &bind_null(int index);

    // Steps once; true while a row is available.
    bool next();
    // Runs to completion (for statements without rows).
    void run();

    qint64 integer(int column) const;
    QString text(int column) const;
    bool is_null(int column) const;

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

// The server's SQLite file. One connection, used only from the server's thread.
class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    void open(const QString &path);
    void close();
    bool is_open() const { return m_db != nullptr; }

    Statement prepare(const char *sql) const;
    void exec(const char *sql) const;
    qint64 last_insert_id() const;
    int changes() const;

    // BEGIN IMMEDIATE ... COMMIT; rolled back when the scope is left by an exception.
    class Transaction {
    public:
        explicit Transaction(const Database &db);
        ~Transaction();
        void commit();

    private:
        const Database &m_db;
        bool m_done = false;
    };

private:
    void migrate() const;
    sqlite3 *m_db = nullptr;
};

} // namespace lintor::server
