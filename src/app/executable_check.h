#pragma once

#include <QString>

namespace lintor {

// Whether the desktop, asked to open `path` with the default application for its type, could run
// code. Decided by what the file is: its types in the shared MIME database, from its content and
// from its name (every candidate a name's globs give); an ELF, PE or Mach-O header or a "#!" first
// line; any executable bit. The extension list of is_blocked_extension() is a second guard for
// what a system's MIME database does not know. A file that cannot be read counts as executable.
// Reads the file's first bytes: call it off the GUI thread.
bool is_executable_or_script(const QString &path);

// True for the extensions (lower-cased before comparing, with their dot) of programs, scripts,
// installers and shortcuts on any of the desktops the client runs on.
bool is_blocked_extension(const QString &extension);

} // namespace lintor
