#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>

namespace lintor {

class ApiClient;
class HttpPool;
class AttachmentTransfers;
class Desktop;
class MessagePump;
class PetWindow;
class Session;
class UpdateSendBlock;

// Picture messages of the open conversation: every way a picture leaves (a paste, a drop on the
// pet, the chat page's picture button, a picture dragged from a web page, and the screenshot
// tool's "send to partner"), receiving the partner's pictures (the thumbnail first, on the pet's
// preview card and in the chat page; the full picture when it is opened), the per-account picture
// cache, and opening pictures in the image viewer with the sharp version loaded behind the
// thumbnail. Preparation, transfers and disk writes run off the GUI thread; every result that
// could outlive the session is dropped once the token has changed.
class PictureMessages : public QObject {
    Q_OBJECT
public:
    PictureMessages(const ApiClient &api, Session &session, MessagePump &messages, Desktop &desktop,
                    AttachmentTransfers &transfers, UpdateSendBlock &send_block, PetWindow *pet,
                    QObject *parent = nullptr);
    ~PictureMessages() override;

    // --- Sending ----------------------------------------------------------------------------
    // A pasted picture (pet or chat page): announced on the pet, then sent like any in-memory one.
    void send_pasted_image(const QImage &picture);
    // The screenshot tool's "send to partner". False, and nothing sent, without a partner: the
    // tool then shows that sending is unavailable.
    bool send_screenshot(const QImage &picture);
    // Any picture from memory; always encoded losslessly.
    void send_pixmap_image(const QImage &picture);
    // An image file (a drop on the pet, the chat page's picture button or a drop on the page).
    void send_dropped_image(const QString &path);
    // An image dragged in from a web page: fetched off the GUI thread first (fetch_web_picture:
    // redirects followed, 15 s, at most 10 MB, an "image/" type required), then sent.
    void send_remote_image(const QString &url);

    // --- Receiving and opening -----------------------------------------------------------------
    void receive_image(const QString &message_id, const QString &content, bool show_preview);
    // A picture clicked on the pet or in the chat page; a cached thumbnail stands for its image.
    void open_local_image(const QString &path);
    // An image message (or a reply to one) was activated: shows the best cached version at once
    // and loads the sharp one behind it.
    void open_attachment_image(const QString &content);

    // --- The cache -----------------------------------------------------------------------------
    // "<data folder>/image_cache/<account>" (folder-safe), or ".../guest" without a session.
    QString image_cache_dir() const;
    // The cached full picture of an image content, else its thumbnail, else empty.
    QString cached_image_path(const QString &content) const;

    const QString &latest_preview_image_message_id() const { return m_latest_preview_image_message_id; }
    const QString &active_attachment_preview_id() const { return m_active_attachment_preview_id; }

private:
    // Produces the picture's bytes on the transfer thread; throws ValueError with the user's text.
    using ImageSource = std::function<QByteArray()>;
    void start_image_upload(ImageSource source, bool screenshot);
    void finish_remote_image(const QByteArray &bytes);
    void receive_attachment_thumbnail(const QString &image_id, const QString &attachment_id,
                                      const QString &message_id, bool show_preview);
    void finish_image_download(const QString &message_id, const QString &path, bool show_preview);
    void show_received_image_preview(const QString &message_id, const QString &path);
    void show_loading_thumbnail(const QString &path, const QString &image_id, const QString &token);
    void finish_sharp_image(const QString &content, const QString &image_id, const QString &full_path,
                            bool had_thumbnail);
    void play_receive_animation();
    bool ready_to_send() const;

    const ApiClient &m_api;
    Session &m_session;
    MessagePump &m_messages;
    Desktop &m_desktop;
    AttachmentTransfers &m_transfers;
    UpdateSendBlock &m_send_block;
    PetWindow *m_pet;
    // Pictures dragged in from the web: connections apart from our servers', and a cancel that
    // every download in flight polls.
    std::unique_ptr<HttpPool> m_web;
    std::stop_source m_web_stop;
    QString m_latest_preview_image_message_id;
    QString m_active_attachment_preview_id;
};

} // namespace lintor
