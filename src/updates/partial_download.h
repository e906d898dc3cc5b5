#pragma once

#include <QByteArrayView>
#include <QString>

namespace lintor {

// The temporary file a download streams into, beside its destination under the destination's
// name plus ".download". Created new and readable by its owner only (a leftover of an earlier
// run is removed first, never opened); deleted when it is dropped without being committed, so a
// failed or cancelled download leaves nothing behind.
class PartialDownload {
public:
    explicit PartialDownload(QString destination);
    ~PartialDownload();
    PartialDownload(const PartialDownload &) = delete;
    PartialDownload &operator=(const PartialDownload &) = delete;

    static QString temporary_path_for(const QString &destination);

    // False when the file could not be made (the folder is missing or refuses new files).
    bool open();
    // All of `bytes`, or false (the disk is full, the file is over a limit, an I/O error).
    bool write(QByteArrayView bytes);
    // Flushes the bytes to the disk, so that the name never shows a partial file after a crash,
    // and moves the file over the destination (an existing file there is replaced). False when
    // either step fails; the temporary is then deleted all the same.
    bool commit();
    // Deletes the temporary now.
    void discard();

private:
    QString m_destination;
    QString m_temporary;
    int m_descriptor = -1;
    bool m_created = false; // the temporary under m_temporary is ours to delete
};

} // namespace lintor
