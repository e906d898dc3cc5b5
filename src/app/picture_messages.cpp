/*
 * Sends pictures to the partner and brings received ones to the chat rows, the pet and the viewer.
 * Pasted, dropped and web pictures pass their own checks and meet in start_image_upload(), which
 * takes a callback that yields the picture's bytes. Full pictures and thumbnails lie in the
 * account's cache folder under the image id, and the receiving and opening paths look there before
 * they download. Late results are held against the session token, and two remembered ids decide
 * which message may still preview on the pet and which picture may still change the viewer.
 */
#include "app/picture_messages.h"

#include "app/app_texts.h"
#include "app/attachment_transfers.h"
#include "app/desktop.h"
#include "app/main_window.h"
#include "app/message_pump.h"
#include "app/session.h"
#include "app/update_send_block.h"
#include "attachments/attachment_service.h"
#include "attachments/image_preparation.h"
#include "attachments/picture_cache.h"
#include "attachments/transfer_failure.h"
#include "common/background_job.h"
#include "common/client_config.h"
#include "common/constants.h"
#include "common/held_database.h"
#include "common/validators.h"
#include "common/value_error.h"
#include "net/api_client.h"
#include "net/http_pool.h"
#include "net/web_picture_fetch.h"
#include "pet/pet_window.h"
#include "widgets/image_viewer.h"
#include "windows/chat_page.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace lintor {
namespace {

const QString IMAGE_FILE_TOO_LARGE = QStringLiteral("图片不能超过 10 MiB");
const QString IMAGE_ENCODING_FAILED = QStringLiteral("图片编码失败");
const QString IMAGE_NEEDS_PARTNER = QStringLiteral("登录并邀请 TA 后才能发送图片");
const QString REMOTE_NEEDS_PARTNER = QStringLiteral("请先登录并绑定 TA");
const QString IMAGE_SENT = QStringLiteral("已经递给 TA 啦");
const QString SEND_CANCELLED = QStringLiteral("已取消发送");
const QString SENDING_IMAGE_TITLE = QStringLiteral("发送图片");
const QString LOADING_SHARP_TITLE = QStringLiteral("加载清晰图片");
const QString PROCESSING_IMAGE = QStringLiteral("正在处理图片…");
const Notice HANDING_OVER{QStringLiteral("正在把图片递给 TA…"), 60000};
const Notice HANDING_OVER_SCREENSHOT{QStringLiteral("正在把截图递给 TA…"), 60000};
const Notice NEEDS_PARTNER_NOTICE{IMAGE_NEEDS_PARTNER, 3500};
const QString RECEIVE_FAILED_PREFIX = QStringLiteral("图片接收失败：");
constexpr int RECEIVE_FAILED_MS = 4000;
const QString PREVIEW_UNAVAILABLE = QStringLiteral("图片预览暂不可用，可在聊天中点击重试");
const QString REMOTE_FAILED_PREFIX = QStringLiteral("远程图片读取失败：");
const QString REMOTE_NOT_IMAGE = QStringLiteral("拖入的链接不是图片");
const QString REMOTE_TOO_LARGE = QStringLiteral("远程图片不能超过 10 MB");
const QString REMOTE_UNREACHABLE = QStringLiteral("网络连接失败");
const QString REMOTE_REFUSED = QStringLiteral("服务器拒绝了请求");
// Wait before an already cached picture covers the receive animation that has just started.
constexpr int PREVIEW_DELAY_MS = 450;
// More than a file ending: open_local_image() and finish_sharp_image() tell a thumbnail from a
// full picture by this suffix.
const QString THUMB_SUFFIX = QStringLiteral(".thumb.webp");

// Content that does not parse, or is no object, becomes an empty object, so callers deal with
// missing members only and need no separate parse error.
Json parsed_object(const QString &content) {
    const std::optional<Json> parsed = parse_json(content);
    return parsed && parsed->is_object() ? *parsed : Json::object();
}

// The id becomes a file name here and in thumb_path(), so callers pass it through asset_id()
// first. New callers must do the same.
QString full_path(const QString &dir, const QString &id) {
    return dir + QLatin1Char('/') + id + QStringLiteral(".png");
}

QString thumb_path(const QString &dir, const QString &id) {
    return dir + QLatin1Char('/') + id + THUMB_SUFFIX;
}

QString remote_failure_text(WebPictureFailure failure) {
    switch (failure) {
    case WebPictureFailure::not_image:
        return REMOTE_NOT_IMAGE;
    case WebPictureFailure::too_large:
        return REMOTE_TOO_LARGE;
    case WebPictureFailure::refused:
        return REMOTE_REFUSED;
    // send_remote_image() deals with success and cancellation before asking for a text, so in
    // practice only an unreachable host gets the general network message below.
    case WebPictureFailure::none:
    case WebPictureFailure::unreachable:
    case WebPictureFailure::cancelled:
        break;
    }
    return REMOTE_UNREACHABLE;
}

// Carries the outcome of a background download to its completion. The job turns exceptions into
// the error text, so none has to cross threads.
struct JobResult {
    QString path;
    QString error; // empty on success
};

} // namespace

PictureMessages::PictureMessages(const ApiClient &api, Session &session, MessagePump &messages,
                                 Desktop &desktop, AttachmentTransfers &transfers,
                                 UpdateSendBlock &send_block, PetWindow *pet, QObject *parent)
    : QObject(parent), m_api(api), m_session(session), m_messages(messages), m_desktop(desktop),
      m_transfers(transfers), m_send_block(send_block), m_pet(pet), m_web(std::make_unique<HttpPool>()) {
    m_messages.set_picture_path_provider([this](const QString &content_type, const QString &content) {
        return content_type == QLatin1String("image") ? cached_image_path(content) : QString();
    });
    connect(&m_messages, &MessagePump::image_received, this, &PictureMessages::receive_image);
}

PictureMessages::~PictureMessages() {
    // A web download must not hold the quit up waiting on a slow host.
    m_web_stop.request_stop();
    m_web->close();
    // Waiting comes last but before the members go: running jobs still use the pool and the API
    // client through plain pointers.
    wait_for_background_jobs(this);
}

QString PictureMessages::image_cache_dir() const {
    return m_session.account_cache_dir(QStringLiteral("image_cache"));
}

QString PictureMessages::cached_image_path(const QString &content) const {
    // The full picture wins over the thumbnail. Content without a valid image id gives an empty
    // path, the same answer as a picture that is not cached.
    try {
        const QString id = asset_id(json_member(parsed_object(content), "image_id"));
        const QString dir = image_cache_dir();
        if (QFileInfo(full_path(dir, id)).isFile())
            return full_path(dir, id);
        if (QFileInfo(thumb_path(dir, id)).isFile())
            return thumb_path(dir, id);
    } catch (const ValueError &) {
    }
    return {};
}

// Sending needs a chat page as well as a realtime connection; callers choose their own wording for
// a refusal.
bool PictureMessages::ready_to_send() const {
    return m_session.signed_in() && m_messages.realtime() && m_desktop.chat_page();
}

void PictureMessages::send_pasted_image(const QImage &picture) {
    if (!m_session.has_partner()) {
        m_pet->show_pairing_hint();
        return;
    }
    // Put up before the checks in send_pixmap_image(), whose refusal, if any, then follows it on
    // the pet.
    m_pet->show_notice(HANDING_OVER.text, HANDING_OVER.duration_ms);
    send_pixmap_image(picture);
}

// False means only that there is no partner. True does not promise a sent picture: a later refusal
// or failure is reported on the pet, not to the caller.
bool PictureMessages::send_screenshot(const QImage &picture) {
    if (!m_session.has_partner())
        return false;
    m_pet->show_notice(HANDING_OVER_SCREENSHOT.text, HANDING_OVER_SCREENSHOT.duration_ms);
    send_pixmap_image(picture);
    return true;
}

void PictureMessages::send_pixmap_image(const QImage &picture) {
    if (!m_session.has_partner()) {
        m_pet->show_pairing_hint();
        return;
    }
    if (m_send_block.blocks_sending()) {
        m_pet->finish_image_send(false, UPDATE_BLOCKS_SENDING.text);
        return;
    }
    if (!ready_to_send()) {
        m_pet->show_notice(NEEDS_PARTNER_NOTICE.text, NEEDS_PARTNER_NOTICE.duration_ms);
        return;
    }
    // Widened before multiplying: 50000 x 50000 is 2500000000, beyond the 2147483647 a 32-bit int
    // can hold. A null picture has zero pixels, passes here and is refused by the encoder below.
    if (qint64(picture.width()) * picture.height() > MAX_PIXELS) {
        m_pet->finish_image_send(false, QStringLiteral("图片最多支持 2500 万像素"));
        return;
    }
    // PNG encoding sits in the callback, so it runs with the transfer and a large screenshot does
    // not hold up the GUI thread.
    start_image_upload(
        [picture] {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            if (picture.isNull() || !picture.save(&buffer, "PNG"))
                throw ValueError(IMAGE_ENCODING_FAILED);
            return png;
        },
        true);
}

void PictureMessages::send_dropped_image(const QString &path) {
    if (!m_session.has_partner()) {
        m_pet->show_pairing_hint();
        return;
    }
    if (m_send_block.blocks_sending()) {
        m_pet->finish_image_send(false, UPDATE_BLOCKS_SENDING.text);
        return;
    }
    if (!ready_to_send()) {
        m_pet->finish_image_send(false, IMAGE_NEEDS_PARTNER);
        return;
    }
    start_image_upload(
        [path] {
            // Constructing the object opens nothing. The condition below tests the path first and
            // opens last, so its order matters.
            QFile file(path);
            // The program's own database is never opened: closing that descriptor would drop its locks.
            if (!QFileInfo(path).isFile() || names_held_database(path) || !file.open(QIODevice::ReadOnly))
                throw ValueError(QStringLiteral("无法读取图片或图片尺寸过大"));
            // Refuses a file that is already too large before any of it is read into memory.
            if (file.size() > MAX_BYTES)
                throw ValueError(IMAGE_FILE_TOO_LARGE);
            // A file that grows while it is read is cut off one byte past the limit and refused.
            const QByteArray bytes = file.read(MAX_BYTES + 1);
            if (bytes.size() > MAX_BYTES)
                throw ValueError(IMAGE_FILE_TOO_LARGE);
            return bytes;
        },
        false);
}

void PictureMessages::send_remote_image(const QString &url) {
    if (!m_session.has_partner()) {
        m_pet->show_pairing_hint();
        return;
    }
    const QUrl address(url);
    if (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https")) {
        m_pet->finish_image_send(false, REMOTE_FAILED_PREFIX + REMOTE_NOT_IMAGE);
        return;
    }
    // Taken at the start: if the user signs out or changes account during the download, the
    // picture must not go to the new session's partner.
    const QString token = m_session.token().value_or(QString());
    const HttpPool *pool = m_web.get();
    run_in_background(
        this, this,
        [pool, stop = m_web_stop.get_token(), url] { return fetch_web_picture(*pool, url, stop); },
        [this, token](const WebPicture &picture) {
            // Both cases end silently. Cancellation comes from the destructor's stop request, and
            // a changed session has no use for the old result.
            if (picture.failure == WebPictureFailure::cancelled ||
                m_session.token().value_or(QString()) != token)
                return;
            if (picture.failure != WebPictureFailure::none) {
                m_pet->finish_image_send(false, REMOTE_FAILED_PREFIX + remote_failure_text(picture.failure));
                return;
            }
            finish_remote_image(picture.bytes);
        });
}

// Repeats the partner check and adds the ones send_remote_image() leaves out, because the pairing,
// the update block and the connection may all have changed while the download ran.
void PictureMessages::finish_remote_image(const QByteArray &bytes) {
    if (!m_session.has_partner()) {
        m_pet->show_pairing_hint();
        return;
    }
    if (m_send_block.blocks_sending()) {
        m_pet->finish_image_send(false, UPDATE_BLOCKS_SENDING.text);
        return;
    }
    if (!ready_to_send()) {
        m_pet->finish_image_send(false, REMOTE_NEEDS_PARTNER);
        return;
    }
    start_image_upload([bytes] { return bytes; }, false);
}

// Common end of all sending paths. Service, token and folder are read here and copied into the
// operation, so a session change during the upload cannot redirect the cached files to another
// account's folder. The screenshot flag is true for every in-memory picture, pasted ones included,
// and false for file or web bytes.
void PictureMessages::start_image_upload(ImageSource source, bool screenshot) {
    const std::shared_ptr<const AttachmentService> service = m_transfers.service();
    const QString token = m_session.token().value_or(QString());
    const QString dir = image_cache_dir();
    // Checked before anything is sent: without a folder the uploaded picture could not be kept for
    // its own bubble.
    if (dir.isEmpty()) {
        m_pet->finish_image_send(false, QStringLiteral("本地保存失败，请检查磁盘空间后重试"));
        return;
    }
    TransferOperation operation = [service, token, dir, source = std::move(source),
                                   screenshot](const TransferProgress &progress, const CancelToken &cancel) {
        progress(0, PROCESSING_IMAGE);
        // The source may throw, for an unreadable or oversized file for example, and the operation
        // then ends before anything is uploaded.
        const QByteArray bytes = source();
        // Neither source() nor prepare_image() knows the cancel token, so a cancel is noticed
        // between the steps; upload() gets the token itself.
        check_cancel(cancel);
        const PreparedImage prepared = prepare_image(bytes, screenshot);
        check_cancel(cancel);
        TransferResult result;
        result.metadata = service->upload(
            token, QStringLiteral("image"), QStringLiteral("图片.webp"),
            {{QStringLiteral("image"), prepared.image}, {QStringLiteral("thumbnail"), prepared.thumbnail}},
            progress, cancel);
        // The picture is kept here, off the GUI thread, so its bubble shows it at once.
        const QString id = asset_id(json_member(result.metadata, "image_id"));
        PictureCache::cache_image(full_path(dir, id), prepared.image.data);
        PictureCache::cache_thumbnail(thumb_path(dir, id), prepared.thumbnail.data);
        return result;
    };
    m_transfers.start_attachment_transfer(
        SENDING_IMAGE_TITLE, std::move(operation),
        [this](const TransferResult &result) {
            // The upload's metadata becomes the message content unchanged. cached_image_path()
            // reads the image id back out of it and finds the files the operation has just
            // written.
            const QString content = dump_json_qstring(result.metadata);
            // Without a conversation any more the completion fails, and the row offers a retry.
            if (!m_messages.send_attachment_message(QStringLiteral("image"), content,
                                                    cached_image_path(content)))
                throw ValueError(IMAGE_NEEDS_PARTNER);
            // Reached only when the message was accepted, so success is not shown for a picture
            // that was uploaded but never became a message.
            m_pet->finish_image_send(true, IMAGE_SENT);
        },
        true, [this] { m_pet->finish_image_send(false, SEND_CANCELLED); });
}

void PictureMessages::play_receive_animation() {
    const std::optional<Account> &account = m_session.account();
    // The account may be gone by now; the pet then gets no skin instead of a partner's role.
    m_pet->play_image_receive(account ? skin_from_text(account->partner.role) : std::nullopt);
}

// Content comes in two forms: with an attachment_id only the thumbnail is fetched, otherwise
// download_path leads to the full picture. With show_preview false the chat row is still updated,
// but the pet shows no animation, preview or error.
void PictureMessages::receive_image(const QString &message_id, const QString &content, bool show_preview) {
    const QString token = m_session.token().value_or(QString());
    try {
        const Json parsed = parsed_object(content);
        const QString image_id = asset_id(json_member(parsed, "image_id"));
        // Set before any download, so a newer picture takes over the preview at once, however long
        // its own file takes.
        if (show_preview)
            m_latest_preview_image_message_id = message_id;
        if (!json_member(parsed, "attachment_id").is_null()) {
            receive_attachment_thumbnail(image_id, asset_id(json_member(parsed, "attachment_id")), message_id,
                                         show_preview);
            return;
        }
        // The path is validated even when the picture is already cached, so bad content fails the
        // same way in both cases.
        const QString path =
            asset_download_path(json_member(parsed, "download_path"), QStringLiteral("images"));
        const QString dir = image_cache_dir();
        if (dir.isEmpty())
            throw ValueError(QStringLiteral("本地保存失败，请检查磁盘空间后重试"));
        const QString full = full_path(dir, image_id);
        // Started before the cache lookup and the download, so the animation fills the waiting
        // time.
        if (show_preview)
            play_receive_animation();
        if (QFileInfo(full).isFile()) {
            if (ChatPage *page = m_desktop.chat_page())
                page->set_message_image(message_id, full);
            // The message id is compared when the timer fires: a picture that arrives within these
            // 450 ms keeps this one off the pet.
            if (show_preview)
                QTimer::singleShot(PREVIEW_DELAY_MS, this, [this, message_id, full] {
                    show_received_image_preview(message_id, full);
                });
            return;
        }
        const ApiClient *api = &m_api;
        run_in_background(
            this, this,
            [api, token, path, full]() -> JobResult {
                // Catches everything, since the completion expects a result. The text is fetched
                // inside the handler, while the exception is still the current one.
                try {
                    return {PictureCache::cache_image(full, api->download_image(token, path)), {}};
                } catch (...) {
                    return {{}, transfer_failure_text()};
                }
            },
            [this, token, message_id, show_preview](const JobResult &result) {
                // Comes before the error check, so a failure from an earlier session is not
                // reported in the present one either.
                if (m_session.token().value_or(QString()) != token)
                    return;
                if (!result.error.isEmpty()) {
                    if (show_preview)
                        m_pet->finish_image_send(false, RECEIVE_FAILED_PREFIX + result.error);
                    return;
                }
                finish_image_download(message_id, result.path, show_preview);
            });
    } catch (const ValueError &error) {
        // Handles only errors thrown before a job starts, including those from
        // receive_attachment_thumbnail(). Download errors arrive through JobResult.
        if (show_preview)
            m_pet->show_notice(RECEIVE_FAILED_PREFIX + error.message(), RECEIVE_FAILED_MS);
    }
}

// Must be called from within receive_image()'s try block, because a missing cache folder is
// reported by throwing.
void PictureMessages::receive_attachment_thumbnail(const QString &image_id, const QString &attachment_id,
                                                   const QString &message_id, bool show_preview) {
    const QString dir = image_cache_dir();
    if (dir.isEmpty())
        throw ValueError(QStringLiteral("本地保存失败，请检查磁盘空间后重试"));
    const QString full = full_path(dir, image_id);
    const QString thumb = thumb_path(dir, image_id);
    if (show_preview)
        play_receive_animation();
    // Either file is enough for a chat row, and the full one is preferred. Only with neither on
    // disk is the thumbnail downloaded.
    if (QFileInfo(full).isFile() || QFileInfo(thumb).isFile()) {
        finish_image_download(message_id, QFileInfo(full).isFile() ? full : thumb, show_preview);
        return;
    }
    const std::shared_ptr<const AttachmentService> service = m_transfers.service();
    const QString token = m_session.token().value_or(QString());
    run_in_background(
        this, this,
        [service, token, attachment_id, thumb]() -> JobResult {
            try {
                // No progress callback or cancel token is passed, so this download runs to its end
                // and the destructor waits for it.
                const QByteArray bytes =
                    service->download(token, attachment_id, QStringLiteral("thumbnail"), {}, nullptr);
                return {PictureCache::cache_thumbnail(thumb, bytes), {}};
            } catch (...) {
                return {{}, transfer_failure_text()};
            }
        },
        [this, token, message_id, show_preview](const JobResult &result) {
            if (m_session.token().value_or(QString()) != token)
                return;
            if (!result.error.isEmpty()) {
                // Shows a fixed text instead of the failure's own: the picture can still be opened
                // from the chat, which tries the thumbnail and the full picture again.
                if (show_preview)
                    m_pet->finish_image_send(false, PREVIEW_UNAVAILABLE);
                return;
            }
            finish_image_download(message_id, result.path, show_preview);
        });
}

void PictureMessages::finish_image_download(const QString &message_id, const QString &path,
                                            bool show_preview) {
    if (ChatPage *page = m_desktop.chat_page())
        page->set_message_image(message_id, path);
    // The zero timer lets the running handler finish first; whether this message is still the
    // latest is decided only when the timer fires.
    if (show_preview)
        QTimer::singleShot(0, this,
                           [this, message_id, path] { show_received_image_preview(message_id, path); });
}

void PictureMessages::show_received_image_preview(const QString &message_id, const QString &path) {
    // If picture B arrives while A is downloading, A still reaches its chat row but no longer the
    // pet.
    if (message_id == m_latest_preview_image_message_id)
        m_pet->show_image(path);
}

void PictureMessages::open_local_image(const QString &path) {
    if (path.endsWith(THUMB_SUFFIX)) {
        // Cuts the 11 characters of the suffix: abc.thumb.webp gives abc. That id then fills both
        // members of the content below, which relies on a thumbnail's image id and attachment id
        // being the same.
        const QString id = QFileInfo(path).fileName().chopped(THUMB_SUFFIX.size());
        open_attachment_image(dump_json_qstring(Json{{"image_id", ustr(id)}, {"attachment_id", ustr(id)}}));
        return;
    }
    if (!QFileInfo(path).isFile())
        return;
    // With no active id, a sharp picture still loading from an earlier click can no longer replace
    // the local one now shown.
    m_active_attachment_preview_id.clear();
    m_desktop.image_viewer()->show_image(path);
}

void PictureMessages::open_attachment_image(const QString &content) {
    if (!m_session.token())
        return;
    QString image_id;
    QString attachment_id;
    QString download_path;
    // Everything is validated before the viewer or the active id is touched, so a click on
    // malformed content leaves an open picture as it is.
    try {
        const Json parsed = parsed_object(content);
        image_id = asset_id(json_member(parsed, "image_id"));
        if (!json_member(parsed, "attachment_id").is_null())
            attachment_id = asset_id(json_member(parsed, "attachment_id"));
        else
            download_path =
                asset_download_path(json_member(parsed, "download_path"), QStringLiteral("images"));
    } catch (const ValueError &) {
        return;
    }
    const QString dir = image_cache_dir();
    if (dir.isEmpty())
        return;
    // Marks this picture as the one the user wants now. Later steps compare against it, so opening
    // another picture makes this load finish in the cache and the chat rows without touching the
    // viewer.
    m_active_attachment_preview_id = image_id;
    const QString full = full_path(dir, image_id);
    const QString thumb = thumb_path(dir, image_id);
    if (QFileInfo(full).isFile()) {
        m_desktop.image_viewer()->show_image(full);
        return;
    }
    // Remembers the state at the click. The operation uses it to skip the thumbnail download, and
    // finish_sharp_image() to tell whether the viewer was already opened.
    const bool had_thumbnail = QFileInfo(thumb).isFile();
    if (had_thumbnail)
        m_desktop.image_viewer()->show_image(thumb);

    const std::shared_ptr<const AttachmentService> service = m_transfers.service();
    const ApiClient *api = &m_api;
    const QString token = *m_session.token();
    // The transfers end before this object goes (its owner destroys them first).
    PictureMessages *owner = this;
    // Captures copies and runs off the GUI thread, so it must not use this object's members
    // directly; the owner pointer serves only to post a call back.
    TransferOperation operation = [=](const TransferProgress &progress, const CancelToken &cancel) {
        TransferResult result;
        if (!attachment_id.isEmpty()) {
            if (!had_thumbnail) {
                // The thumbnail takes the first fifth of the progress bar: a value of 50 shows as
                // 10 and 100 as 20.
                const QByteArray bytes = service->download(
                    token, attachment_id, QStringLiteral("thumbnail"),
                    [&](int value, const QString &text) { progress(value / 5, text); }, cancel);
                PictureCache::cache_thumbnail(thumb, bytes);
                check_cancel(cancel);
                // Queued to the owner's thread, because the viewer is a widget. By the time it
                // runs the user may have moved on, so the image id and token go along to be
                // checked there.
                QMetaObject::invokeMethod(owner, [owner, thumb, image_id, token] {
                    owner->show_loading_thumbnail(thumb, image_id, token);
                });
            }
            // The full picture fills the rest of the bar: 0 shows as 20, 50 as 60 and 100 as 100.
            // With the thumbnail already cached, the bar therefore begins at 20.
            result.data = service->download(
                token, attachment_id, QStringLiteral("image"),
                [&](int value, const QString &text) { progress(20 + value * 4 / 5, text); }, cancel);
        } else {
            result.data = api->download_image(token, download_path);
            // download_image() takes no cancel token, so a cancel during it is noticed only here,
            // before the file is written to the cache.
            check_cancel(cancel);
        }
        // Written before the operation returns, since the completion passes on only the path and
        // the viewer and chat rows load from it.
        PictureCache::cache_image(full, result.data);
        return result;
    };
    m_transfers.start_attachment_transfer(
        LOADING_SHARP_TITLE, std::move(operation),
        [this, content, image_id, full, had_thumbnail](const TransferResult &) {
            finish_sharp_image(content, image_id, full, had_thumbnail);
        },
        false);
}

void PictureMessages::finish_sharp_image(const QString &content, const QString &image_id, const QString &full,
                                         bool had_thumbnail) {
    // The user may have opened something else meanwhile. The viewer is then left alone, but the
    // chat rows below still get the sharp picture.
    if (image_id == m_active_attachment_preview_id) {
        ImageViewer *viewer = m_desktop.image_viewer();
        // The thumbnail may still be on its way to the viewer: the full picture then overtakes it.
        const QString preview = viewer->requested_path();
        // Replaces the image only while the viewer shows or loads this picture's own thumbnail. If
        // the user closed a viewer that had opened with a thumbnail, neither branch applies and it
        // stays closed; without a cached thumbnail at the click, the full picture opens it.
        if ((viewer->isVisible() || viewer->loading()) && preview.endsWith(THUMB_SUFFIX) &&
            QFileInfo(preview).fileName().chopped(THUMB_SUFFIX.size()) == image_id)
            viewer->replace_preview(full);
        else if (!had_thumbnail)
            viewer->show_image(full);
    }
    ChatPage *page = m_desktop.chat_page();
    if (!page)
        return;
    // Every bubble of this picture, whichever message (or reply) opened it.
    for (const ChatRowRecord &record : page->message_records()) {
        // Rows that already show the full file are skipped, so they are not set again.
        if (record.content_type != QLatin1String("image") || record.image_path == full)
            continue;
        const Json parsed = parsed_object(record.content);
        const Json &id = json_member(parsed, "image_id");
        // Rows whose content differs in other members still match by image id. The type test comes
        // first, so an id that is no string can match only through identical content.
        if (record.content == content || (id.is_string() && json_text(id) == image_id))
            page->set_message_image(record.message_id, full);
    }
}

void PictureMessages::show_loading_thumbnail(const QString &path, const QString &image_id,
                                             const QString &token) {
    // Runs from a queued call, so it checks both again: a sign-out or another opened picture since
    // then must not be covered by this thumbnail.
    if (m_session.token().value_or(QString()) != token || image_id != m_active_attachment_preview_id)
        return;
    m_desktop.image_viewer()->show_image(path);
}

} // namespace lintor
