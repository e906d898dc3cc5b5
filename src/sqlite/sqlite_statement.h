#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace lintor {

class SqliteDatabase;

// One prepared statement, made by SqliteDatabase::prepare. Values are bound by position only, so
// no text from outside ever becomes part of the SQL. Every failure is an SqliteError carrying
// SQLite's message, read while the caller still holds the connection. Parameters are numbered
// from 1, columns from 0.
class SqliteStatement {
public:
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    SqliteStatement &bind(int index, const QString &text);
    SqliteStatement &bind(int index, qint64 number);
    SqliteStatement &bind(int index, std::optional<qint64> number);
    SqliteStatement &bind(int index, const std::optional<QString> &text);
    SqliteStatement &bind_null(int index);

    // Steps once; true while a row is available, false once the statement is done.
    bool next();
    // Runs a statement that returns no rows (or whose rows do not matter).
    void run();
    // Makes the statement ready to run again with new parameters.
    void reset();

    // Text, 64-bit integer, double, bytes or a null QVariant, as the column holds it.
    QVariant value(int column) const;
    QString text(int column) const;
    qint64 integer(int column) const;
    bool is_null(int column) const;
    // The current row, keyed by column name.
    QVariantMap row() const;

private:
    friend class SqliteDatabase;
    SqliteStatement(sqlite3 *db, const char *sql);
    [[noreturn]] void fail(int code) const;

    sqlite3 *m_db;
    sqlite3_stmt *m_statement = nullptr;
};

} // namespace lintor
