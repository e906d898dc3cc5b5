#pragma once

#include "sqlite/sqlite_error.h"

namespace lintor {

// A failure of the local store: SQLite's own message with its result code, or the store's
// message (code 0) for a value the database holds but cannot be read back.
using StoreError = SqliteError;

} // namespace lintor
