#pragma once

#include <QString>

#include <sys/stat.h>

namespace lintor {

// The files SQLite keeps open in this process: each registered database and its "-wal", "-shm"
// and "-journal". Closing any descriptor of one of them drops every POSIX lock the process holds
// on that file, and another process may then delete the log under the running program. So a path
// that comes from outside (a portal's answer, a file the user drops or picks) is never opened when
// it names one of them, by whatever name, link or hard link it goes.
void register_held_database(const QString &path);

// Whether `path`, followed as open() would follow it, is one of those files now. Looks by name
// only: nothing is opened.
bool names_held_database(const QString &path);

// Whether the file behind a descriptor (its fstat) is one of them. A descriptor that turns out to
// be one was opened in a race with a rename: it must stay open for the rest of the process.
bool is_held_database(const struct stat &status);

} // namespace lintor
