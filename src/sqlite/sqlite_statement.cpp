/*
 * Carries one prepared statement from compilation to finalization, turning SQLite result codes
 * into exceptions. The constructor compiles the SQL, the bind overloads fill its parameters and
 * return the statement for chaining, next() or run() steps it, and the column readers look at the
 * row the last step left. Those readers make sense only after next() has returned true and before
 * the next step or reset. To run again, call reset() first and bind anew.
 */
#include "sqlite/sqlite_statement.h"

#include "sqlite/sqlite_error.h"

#include <sqlite3.h>

namespace lintor {

SqliteStatement::SqliteStatement(sqlite3 *db, const char *sql) : m_db(db) {
    // A failed compile leaves m_statement null, so nothing leaks although the destructor does not
    // run for a constructor that throws.
    const int code = sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr);
    if (code != SQLITE_OK)
        fail(code);
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(m_statement);
}

SqliteStatement &SqliteStatement::bind(int index, const QString &text) {
    const QByteArray bytes = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the text; `bytes` is gone once this method returns, long
    // before the statement is stepped.
    const int code =
        sqlite3_bind_text(m_statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    if (code != SQLITE_OK)
        fail(code);
    return *this;
}

SqliteStatement &SqliteStatement::bind(int index, qint64 number) {
    const int code = sqlite3_bind_int64(m_statement, index, number);
    if (code != SQLITE_OK)
        fail(code);
    return *this;
}

SqliteStatement &SqliteStatement::bind(int index, std::optional<qint64> number) {
    return number ? bind(index, *number) : bind_null(index);
}

SqliteStatement &SqliteStatement::bind(int index, const std::optional<QString> &text) {
    return text ? bind(index, *text) : bind_null(index);
}

SqliteStatement &SqliteStatement::bind_null(int index) {
    const int code = sqlite3_bind_null(m_statement, index);
    if (code != SQLITE_OK)
        fail(code);
    return *this;
}

bool SqliteStatement::next() {
    const int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    fail(code);
}

void SqliteStatement::run() {
    while (next()) {
    }
}

void SqliteStatement::reset() {
    // The result is ignored because sqlite3_reset repeats the error of the last step, which next()
    // has already thrown.
    sqlite3_reset(m_statement);
    // sqlite3_reset keeps the old values, so a parameter left unbound would otherwise reuse the
    // previous run's value instead of NULL.
    sqlite3_clear_bindings(m_statement);
}

QVariant SqliteStatement::value(int column) const {
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(m_statement, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_statement, column));
    case SQLITE_TEXT:
        return QVariant(text(column));
    case SQLITE_BLOB: {
        const void *data = sqlite3_column_blob(m_statement, column);
        return QVariant(
            QByteArray(static_cast<const char *>(data), sqlite3_column_bytes(m_statement, column)));
    }
    default:
        return QVariant();
    }
}

QString SqliteStatement::text(int column) const {
    // The text is fetched before its length: this call may convert the column to UTF-8, and the
    // byte count must describe the converted form.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column)) : QString();
}

qint64 SqliteStatement::integer(int column) const {
    return sqlite3_column_int64(m_statement, column);
}

bool SqliteStatement::is_null(int column) const {
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

QVariantMap SqliteStatement::row() const {
    QVariantMap result;
    const int count = sqlite3_column_count(m_statement);
    // When two columns share a name, the later one replaces the earlier in the map.
    for (int column = 0; column < count; ++column)
        result.insert(QString::fromUtf8(sqlite3_column_name(m_statement, column)), value(column));
    return result;
}

void SqliteStatement::fail(int code) const {
    const char *message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(code);
    throw SqliteError(QString::fromUtf8(message), code);
}

} // namespace lintor
