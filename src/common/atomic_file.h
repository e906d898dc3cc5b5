#pragma once

#include <QByteArray>
#include <QString>

namespace lintor {

// Why a write left the target as it was.
enum class WriteFailure {
    none,
    missing_folder,   // the target's folder does not exist (or a part of its path is no folder)
    not_permitted,    // the folder refuses new files: its mode, a read-only file system
    target_is_folder, // a folder stands where the file should go
    no_space,         // the disk or the user's quota is full, or the file is over a size limit
    target_exists,    // keep_existing was asked and the name is taken (by anything, a link too)
    temporary_taken,  // the temporary name exists already; it was neither opened nor removed
    failed,           // any other refusal of the system (an I/O error)
};

struct WriteResult {
    WriteFailure failure = WriteFailure::none;
    int system_error = 0; // errno of the refused call, 0 on success

    bool ok() const { return failure == WriteFailure::none; }
};

struct AtomicWriteOptions {
    // The temporary is created with this mode (less the umask) from its first byte, so the data
    // is never readable by others, not even for a moment. Files the user saves where they chose
    // pass USER_FILE_MODE.
    unsigned mode = 0600;
    // Replacing an existing regular file keeps that file's mode instead of `mode` (what a user
    // expects of "save over"); never used for private files, whose old mode may be too wide.
    bool keep_target_mode = false;
    // The name is installed with link(), which never replaces anything: when two writers race,
    // the first one's file stays and the second gets target_exists.
    bool keep_existing = false;
    // What must survive a power cut once the call has returned.
    enum class Durability {
        none,    // nothing: records of this run only, in a folder that does not outlive it
        content, // the file's bytes are on disk before the name moves, so the name never shows
                 // an empty or partial file after a crash
        name,    // and the folder too, so that the new name itself is kept (keys, credentials)
    };
    Durability durability = Durability::content;

    static constexpr unsigned USER_FILE_MODE = 0666;
};

// Writes `data` to `path` so that every reader, and a crash at any moment, sees either the old
// file whole or the new one whole: the bytes go to a new temporary beside the target, created
// exclusively and without following links, are written (and flushed, see Durability), and the temporary
// then takes the target's name in one step. A link at the target is replaced itself, never
// followed. On any failure the temporary is gone and the old file untouched.
//
// Blocking disk work: never on the GUI thread. Never for a file SQLite holds open (its locks are
// the process's and would not follow the file that replaces it). Thread-safe; writers racing on
// one target each install a whole file, the last rename winning.
WriteResult write_file_atomically(const QString &path, const QByteArray &data,
                                  const AtomicWriteOptions &options = {});

// The same through a temporary of the caller's naming (beside the target). A name that exists
// already, a planted link included, fails with temporary_taken and is left alone.
WriteResult write_file_atomically_via(const QString &path, const QString &temporary, const QByteArray &data,
                                      const AtomicWriteOptions &options = {});

} // namespace lintor
