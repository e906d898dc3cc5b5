#pragma once

#include <QString>

namespace lintor {

// The data folder holds the couple's history, pictures and keys: nobody but its owner may read
// anything in it. These helpers only ever take permission bits away (group and others), never add
// any, and never follow a symbolic link out of the folder. They never open an existing file
// either: closing a descriptor drops the process's locks on that file, and SQLite's files and
// lock files are held open while they run. Elsewhere than on Unix they do nothing.

// Creates `path` (its missing parents with the usual mode) as a folder that only its owner may
// enter, or, when it exists, takes the group's and others' bits off it. False when the folder
// could not be made.
bool make_private_folder(const QString &path);

// Takes the group's and others' bits off one existing file or folder of ours, without following a
// link. Missing files and files of other users are left alone.
void restrict_to_owner(const QString &path);

// Creates an empty file readable only by its owner when `path` does not exist yet, so that what
// opens it afterwards (SQLite, which gives its journals the database's mode) starts owner-only;
// an existing file is restricted like restrict_to_owner.
void prepare_private_file(const QString &path);

// Walks everything below `root` (not following links, at most 64 folders deep) and takes the
// group's and others' bits off every file and folder the current user owns: what an earlier run or
// an earlier version left readable. Returns how many entries were changed. Blocking disk work:
// run it off the GUI thread.
int restrict_folder_contents(const QString &root);

// A folder for this user's sockets and lock files that no other user can enter or plant anything
// in: $XDG_RUNTIME_DIR when it is a folder of ours that only we may enter, else "lintor-<uid>"
// in the temporary folder, made 0700 (an existing one is used only when it is a real folder of
// ours, and is tightened). Empty when neither can be had. Elsewhere than on Unix the temporary
// folder, which is per user there.
QString private_runtime_folder();

} // namespace lintor
