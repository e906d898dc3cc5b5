/*
 * Chooses the folder file dialogs start in, through one process-wide reader and writer that an
 * owner lends with install and takes back with uninstall.
 */
#include "widgets/dialog_folders.h"

#include <QDir>
#include <QFileInfo>

namespace lintor {

namespace {

struct Keeper {
    const void *owner = nullptr;
    DialogFolders::Reader reader;
    DialogFolders::Writer writer;
};

Keeper &keeper() {
    static Keeper instance;
    return instance;
}

} // namespace

void DialogFolders::install(const void *owner, Reader reader, Writer writer) {
    keeper() = {owner, std::move(reader), std::move(writer)};
}

void DialogFolders::uninstall(const void *owner) {
    // A keeper installed later by another owner stays when the earlier one uninstalls itself.
    if (keeper().owner == owner)
        keeper() = {};
}

QString DialogFolders::start_folder(DialogFolder kind) {
    const QString remembered = keeper().reader ? keeper().reader(kind) : QString();
    // A relative path is refused, since it would resolve against the working directory.
    if (!remembered.isEmpty() && QFileInfo(remembered).isAbsolute() && QFileInfo(remembered).isDir())
        return remembered;
    return QDir::homePath();
}

QString DialogFolders::start_path(DialogFolder kind, const QString &file_name) {
    return QDir(start_folder(kind)).filePath(file_name);
}

void DialogFolders::remember_file(DialogFolder kind, const QString &path) {
    if (path.isEmpty() || !keeper().writer)
        return;
    // For "/a/b/c.png" the writer gets "/a/b".
    keeper().writer(kind, QFileInfo(path).absolutePath());
}

} // namespace lintor
