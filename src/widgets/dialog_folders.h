#pragma once

#include <QString>

#include <functional>

namespace lintor {

// The kinds of file whose dialogs each remember their own folder.
enum class DialogFolder { pictures, files };

// The folder a file dialog opens in: the one last used for that kind of file, kept by the
// program's settings (lent with install), else the home folder; a remembered folder that no
// longer exists is the home folder too. Without an installed keeper nothing is remembered.
//
// GUI thread only.
class DialogFolders {
public:
    using Reader = std::function<QString(DialogFolder)>;
    using Writer = std::function<void(DialogFolder, const QString &)>;

    // `owner` names the keeper, so that only it takes itself away again.
    static void install(const void *owner, Reader reader, Writer writer);
    static void uninstall(const void *owner);

    static QString start_folder(DialogFolder kind);
    // `start_folder` joined with a proposed file name, for a save dialog.
    static QString start_path(DialogFolder kind, const QString &file_name);
    // The user chose `path` (a file) in a dialog of this kind: its folder is the next start.
    static void remember_file(DialogFolder kind, const QString &path);
};

} // namespace lintor
