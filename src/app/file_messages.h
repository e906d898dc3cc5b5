#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace lintor {

class ApiClient;
class AttachmentTransfers;
class Desktop;
class MessagePump;
class PetWindow;
class Session;
class UpdateSendBlock;

// Where a file message is kept in the file cache, read from its content.
struct CachedFileName {
    QString file_id;   // passed asset_id()
    QString name;      // the last path component of "file_name", or "文件"
    QString extension; // from the name's last inner ".", at most 20 characters; may be empty
    QString cache_name() const { return file_id + extension; }
};
// Throws ValueError "附件 ID 无效" or "文件扩展名无效" for a content that names no safe file.
CachedFileName cached_file_name(const QString &content);

// File messages: sending a dropped or chosen file (up to 10 MiB) through an attachment transfer,
// and on the receiving side downloading it into the per-account file cache on demand, opening it
// with the system's application for its type (never an executable or script), showing its folder
// or saving a copy elsewhere. Reading, uploading, downloading and copying run off the GUI thread.
class FileMessages : public QObject {
    Q_OBJECT
public:
    FileMessages(const ApiClient &api, Session &session, MessagePump &messages, Desktop &desktop,
                 AttachmentTransfers &transfers, UpdateSendBlock &send_block, PetWindow *pet,
                 QObject *parent = nullptr);
    ~FileMessages() override;

    void send_dropped_file(const QString &path);
    // A file message was activated: opened from the cache, or downloaded first.
    void open_file_message(const QString &content);
    void open_downloaded_file(const QString &path);
    // "folder" shows the cached file's folder, "save" copies it elsewhere; a file not cached yet
    // is downloaded and opened instead.
    void file_message_action(const QString &content, const QString &action);

    // "<data folder>/file_cache/<account>" (folder-safe), or ".../guest".
    QString file_cache_dir() const;

    // How files and folders are opened; tests replace them to see what would open.
    std::function<void(const QString &path)> open_path;
    // Asks where to save a copy of `name`; calls back with the chosen path (never on cancel).
    std::function<void(const QString &name, std::function<void(const QString &target)> chosen)> choose_target;

private:
    std::optional<CachedFileName> read_content(const QString &content);
    void download_and_open(const QString &content, const CachedFileName &file);
    void save_copy(const QString &source, const QString &target);

    const ApiClient &m_api;
    Session &m_session;
    MessagePump &m_messages;
    Desktop &m_desktop;
    AttachmentTransfers &m_transfers;
    UpdateSendBlock &m_send_block;
    PetWindow *m_pet;
};

} // namespace lintor
