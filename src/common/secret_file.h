#pragma once

#include <QByteArray>
#include <QString>

#include <variant>

namespace lintor {

// Why read_secret_file gave no bytes.
enum class SecretFileRefusal {
    Missing,     // nothing under that name
    Unsafe,      // a symbolic link, or not a regular file (a folder, a FIFO, a device)
    NotOurs,     // another user's file: whoever owns it may have put their own key there
    Unprotected, // the group or others may read it and that could not be taken away
    TooLarge,    // longer than the caller allows
    Unreadable,  // any other failure to open or read it
};

// The file's bytes, or why they were refused.
using SecretFileContent = std::variant<QByteArray, SecretFileRefusal>;

// Reads a secret (a key) that only the current user may know. The name itself is never followed
// when it is a symbolic link, the file must be a regular one owned by the effective user and at
// most `max_bytes` long, and the group's and others' bits are taken off through the open file
// before anything is read, which is refused when that fails. A FIFO planted under the name is
// refused without waiting for a writer. At most `max_bytes` + 1 bytes are ever read. POSIX only.
SecretFileContent read_secret_file(const QString &path, qsizetype max_bytes);

} // namespace lintor
