/*
 * Judges whether opening a file with its default application could run code. The checks go from
 * cheap to costly and the first hit ends them: blocked extension, executable permission bit, known
 * header, then the MIME types found from content and from name. The answer is false only when none
 * of them hits, and a file that cannot be opened gives true. The extension test also stands alone
 * and needs no file access, so a caller can use it on the GUI thread before the full check.
 */
#include "app/executable_check.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>

namespace lintor {
namespace {

// Types whose default application runs the file, or installs or follows what it names. A type
// counts when it is one of these or inherits one; names a database lacks simply never match.
const QStringList RUNNABLE_TYPES = {
    QStringLiteral("application/x-executable"),
    QStringLiteral("application/x-pie-executable"),
    QStringLiteral("application/x-sharedlib"),
    QStringLiteral("application/x-mach-binary"),
    QStringLiteral("application/x-ms-dos-executable"),
    QStringLiteral("application/x-ms-ne-executable"),
    QStringLiteral("application/x-msdownload"),
    QStringLiteral("application/x-msi"),
    QStringLiteral("application/x-ms-shortcut"),
    QStringLiteral("application/x-mswinurl"),
    QStringLiteral("application/x-desktop"),
    QStringLiteral("application/x-java-archive"),
    QStringLiteral("application/x-java-jnlp-file"),
    QStringLiteral("application/vnd.appimage"),
    QStringLiteral("application/x-iso9660-appimage"),
    QStringLiteral("application/vnd.debian.binary-package"),
    QStringLiteral("application/x-rpm"),
    QStringLiteral("application/vnd.android.package-archive"),
    QStringLiteral("application/x-apple-diskimage"),
    QStringLiteral("application/x-shellscript"),
    QStringLiteral("application/x-csh"),
    QStringLiteral("application/x-perl"),
    QStringLiteral("application/x-ruby"),
    QStringLiteral("application/x-php"),
    QStringLiteral("application/x-awk"),
    QStringLiteral("application/javascript"),
    QStringLiteral("text/x-python"),
    QStringLiteral("text/x-python3"),
    QStringLiteral("text/x-tcl"),
    QStringLiteral("text/x-lua"),
    QStringLiteral("text/vbscript"),
    QStringLiteral("text/x-ms-regedit"),
};

// The database files JSON (and its kin) under JavaScript, which itself sits under executables:
// data, not code, and opened in an editor.
const QString JSON_TYPE = QStringLiteral("application/json");

bool is_runnable_type(const QMimeType &type) {
    // The JSON exception has to come before the loop: through its JavaScript ancestry a JSON type
    // would otherwise match the list and count as runnable.
    if (!type.isValid() || type.name() == JSON_TYPE || type.inherits(JSON_TYPE))
        return false;
    for (const QString &name : RUNNABLE_TYPES) {
        // inherits() is also true for the type itself, so one call covers both an exact match and
        // a descendant.
        if (type.inherits(name))
            return true;
    }
    return false;
}

// Headers the kernel or a loader acts on whatever the file is called.
bool has_runnable_header(const QByteArray &head) {
    // The ELF magic is split into two literals because a hex escape takes every hex digit that
    // follows: written together, the E would be read as part of "\x7f". startsWith() is false for
    // a head shorter than the magic, so very short and empty files simply do not match.
    static const QByteArray MAGICS[] = {
        QByteArrayLiteral("\x7f"
                          "ELF"),
        QByteArrayLiteral("MZ"), // DOS and PE
        QByteArrayLiteral("#!"),
        QByteArrayLiteral("\xfe\xed\xfa\xce"), // Mach-O, both word sizes and byte orders
        QByteArrayLiteral("\xfe\xed\xfa\xcf"),
        QByteArrayLiteral("\xce\xfa\xed\xfe"),
        QByteArrayLiteral("\xcf\xfa\xed\xfe"),
        QByteArrayLiteral("\xca\xfe\xba\xbe"), // universal Mach-O (and Java classes)
    };
    for (const QByteArray &magic : MAGICS) {
        if (head.startsWith(magic))
            return true;
    }
    return false;
}

} // namespace

bool is_executable_or_script(const QString &path) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Requires a character before the dot, so ".profile" is treated as having no extension, and
    // "photo.jpg.sh" is judged by ".sh".
    if (dot > 0 && is_blocked_extension(name.mid(dot)))
        return true;
    if (info.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther))
        return true;
    QFile file(path);
    // A missing or unreadable file ends here with true, because none of the content checks below
    // could be made.
    if (!file.open(QIODevice::ReadOnly))
        return true;
    // peek() leaves the read position at the start, so the MIME lookup below still sees the first
    // bytes. For example, "notes.txt" beginning with "#!/bin/sh" passes the extension test and,
    // with no executable bit set, is caught here.
    if (has_runnable_header(file.peek(16)))
        return true;
    const QMimeDatabase database;
    if (is_runnable_type(database.mimeTypeForData(&file)))
        return true;
    // One name can match the globs of several types, so each candidate is tested; asking for a
    // single best type could hide a runnable one. A name no glob matches gives an empty list and
    // the result false.
    for (const QMimeType &type : database.mimeTypesForFileName(name)) {
        if (is_runnable_type(type))
            return true;
    }
    return false;
}

bool is_blocked_extension(const QString &extension) {
    // Built once, on the first call. C++ makes that initialization thread-safe, which matters
    // because the function is called from the GUI thread directly and from a background job
    // through is_executable_or_script().
    static const QSet<QString> blocked = {
        // Windows programs, installers, shortcuts and what its script hosts run
        QStringLiteral(".exe"),
        QStringLiteral(".com"),
        QStringLiteral(".scr"),
        QStringLiteral(".pif"),
        QStringLiteral(".cpl"),
        QStringLiteral(".msi"),
        QStringLiteral(".msp"),
        QStringLiteral(".msc"),
        QStringLiteral(".dll"),
        QStringLiteral(".ocx"),
        QStringLiteral(".sys"),
        QStringLiteral(".bat"),
        QStringLiteral(".cmd"),
        QStringLiteral(".hta"),
        QStringLiteral(".lnk"),
        QStringLiteral(".url"),
        QStringLiteral(".reg"),
        QStringLiteral(".inf"),
        QStringLiteral(".scf"),
        QStringLiteral(".vb"),
        QStringLiteral(".vbs"),
        QStringLiteral(".vbe"),
        QStringLiteral(".js"),
        QStringLiteral(".jse"),
        QStringLiteral(".ws"),
        QStringLiteral(".wsf"),
        QStringLiteral(".wsc"),
        QStringLiteral(".wsh"),
        QStringLiteral(".ps1"),
        QStringLiteral(".psm1"),
        QStringLiteral(".psd1"),
        QStringLiteral(".ps1xml"),
        QStringLiteral(".psc1"),
        QStringLiteral(".msh"),
        QStringLiteral(".gadget"),
        QStringLiteral(".application"),
        QStringLiteral(".appref-ms"),
        QStringLiteral(".settingcontent-ms"),
        QStringLiteral(".chm"),
        QStringLiteral(".hlp"),
        QStringLiteral(".jar"),
        QStringLiteral(".jnlp"),
        // macOS applications, installers and what Terminal or Automator runs
        QStringLiteral(".app"),
        QStringLiteral(".command"),
        QStringLiteral(".tool"),
        QStringLiteral(".terminal"),
        QStringLiteral(".workflow"),
        QStringLiteral(".action"),
        QStringLiteral(".pkg"),
        QStringLiteral(".mpkg"),
        QStringLiteral(".dmg"),
        QStringLiteral(".scpt"),
        QStringLiteral(".applescript"),
        // Linux desktop entries, bundles and packages
        QStringLiteral(".desktop"),
        QStringLiteral(".appimage"),
        QStringLiteral(".run"),
        QStringLiteral(".so"),
        QStringLiteral(".deb"),
        QStringLiteral(".rpm"),
        QStringLiteral(".flatpakref"),
        QStringLiteral(".snap"),
        // scripts any interpreter on the path runs
        QStringLiteral(".sh"),
        QStringLiteral(".bash"),
        QStringLiteral(".zsh"),
        QStringLiteral(".csh"),
        QStringLiteral(".ksh"),
        QStringLiteral(".fish"),
        QStringLiteral(".py"),
        QStringLiteral(".pyw"),
        QStringLiteral(".pyc"),
        QStringLiteral(".pyz"),
        QStringLiteral(".pl"),
        QStringLiteral(".pm"),
        QStringLiteral(".rb"),
        QStringLiteral(".php"),
        QStringLiteral(".lua"),
        QStringLiteral(".tcl"),
        QStringLiteral(".mjs"),
        QStringLiteral(".cjs"),
    };
    // The dot belongs to the argument: ".EXE" is lowered to ".exe" and found, while "exe" is not.
    return blocked.contains(extension.toLower());
}

} // namespace lintor
