#pragma once

#include "sqlite/sqlite_database.h"

#include <QString>

namespace lintor::server {

// A failure of the server's own database; its text is SQLite's message and never reaches a user.
using DatabaseError = SqliteError;
using Statement = SqliteStatement;

// The server's SQLite file: one connection, used only from the server's thread, with the schema
// brought up to date when it opens. Statements and transactions are SqliteDatabase's.
class Database : public SqliteDatabase {
public:
    // Opens (or creates) the file, switches it to write-ahead logging and migrates it; on failure
    // the connection is closed again.
    void open(const QString &path);

private:
    void migrate() const;
};

} // namespace lintor::server
