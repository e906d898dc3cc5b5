/*
 * Sends files dropped on the pet to the partner and opens, downloads or saves the files that chat
 * messages name. A message's JSON content is turned into a cache file name, and that cache is the
 * meeting point: sending stores the bytes there, opening looks there before downloading, and
 * saving copies from there. Network and file work runs in lambdas that do not capture this object,
 * and their results come back to callbacks that touch the pet and the session. A received file
 * reaches open_path only through open_downloaded_file(), which first checks it for being a
 * program.
 */
#include "app/file_messages.h"

#include "app/app_texts.h"
#include "app/attachment_transfers.h"
#include "app/desktop.h"
#include "app/executable_check.h"
#include "app/main_window.h"
#include "app/message_pump.h"
#include "app/session.h"
#include "app/update_send_block.h"
#include "attachments/attachment_service.h"
#include "attachments/picture_cache.h"
#include "attachments/transfer_failure.h"
#include "common/background_job.h"
#include "common/bidi_text.h"
#include "common/client_config.h"
#include "common/constants.h"
#include "common/held_database.h"
#include "common/validators.h"
#include "common/value_error.h"
#include "net/api_client.h"
#include "pet/pet_window.h"
#include "widgets/dialog_folders.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

namespace lintor {
namespace {

const QString FILE_MISSING = QStringLiteral("文件不存在");
const QString FOLDER_REFUSED = QStringLiteral("不能直接发送文件夹，请先压缩成一个文件再发送");
const QString FILE_TOO_LARGE = QStringLiteral("文件不能超过 10 MiB");
const QString FILE_EMPTY_OR_LARGE = QStringLiteral("文件不能为空且不能超过 10 MiB");
const QString FILE_NEEDS_PARTNER = QStringLiteral("登录并邀请 TA 后才能发送文件");
const QString FILE_SENT = QStringLiteral("文件已经递给 TA 啦");
const QString SEND_CANCELLED = QStringLiteral("已取消发送");
const QString SENDING_FILE_TITLE = QStringLiteral("发送文件");
const QString DOWNLOADING_FILE_TITLE = QStringLiteral("下载文件");
const QString DEFAULT_NAME = QStringLiteral("文件");
const QString EXTENSION_INVALID = QStringLiteral("文件扩展名无效");
const Notice FILE_INFO_INVALID{QStringLiteral("文件信息无效"), 3000};
const Notice DOWNLOADING_FILE{QStringLiteral("正在下载文件…"), 60000};
const QString DOWNLOAD_FAILED_PREFIX = QStringLiteral("文件下载失败：");
constexpr int DOWNLOAD_FAILED_MS = 4000;
const Notice BLOCKED{QStringLiteral("为保护设备，暂不打开可执行文件或脚本"), 4000};
const Notice OPENED{QStringLiteral("文件已打开"), 2000};
const Notice SAVED{QStringLiteral("文件已另存"), 2000};
const Notice SAVE_FAILED{QStringLiteral("文件另存失败，请检查目标位置后重试"), 4000};
constexpr qsizetype MAX_EXTENSION = 20;

Json parsed_object(const QString &content) {
    const std::optional<Json> parsed = parse_json(content);
    // Content that is not JSON, or is JSON of another kind such as an array, reads as an empty
    // object, so callers have one shape to handle.
    return parsed && parsed->is_object() ? *parsed : Json::object();
}

} // namespace

CachedFileName cached_file_name(const QString &content) {
    const Json parsed = parsed_object(content);
    CachedFileName file;
    file.file_id = asset_id(json_member(parsed, "file_id"));
    const Json &raw = json_member(parsed, "file_name");
    QString name = raw.is_string() ? json_text(raw) : QString();
    // Keeps what follows the last separator of either style: for "C:\docs\a.pdf" the backslash at
    // index 7 is the last, so mid(8) leaves "a.pdf". With no separator both searches give -1 and
    // mid(0) keeps the whole name.
    name = name.mid(std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    // What the chat shows is what is proposed when saving and judged for being a program.
    file.name = name.isEmpty() ? DEFAULT_NAME : visible_file_name(name);
    const qsizetype dot = file.name.lastIndexOf(QLatin1Char('.'));
    // "archive.tar.gz" gives ".gz"; ".profile" and "notes." give no extension, since the dot
    // stands at one end of the name. The length limit counts the dot.
    if (dot > 0 && dot < file.name.size() - 1)
        file.extension = file.name.mid(dot).left(MAX_EXTENSION);
    for (QChar c : std::as_const(file.extension)) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char(':') || c.unicode() < 32)
            throw ValueError(EXTENSION_INVALID);
    }
    return file;
}

FileMessages::FileMessages(const ApiClient &api, Session &session, MessagePump &messages, Desktop &desktop,
                           AttachmentTransfers &transfers, UpdateSendBlock &send_block, PetWindow *pet,
                           QObject *parent)
    : QObject(parent), m_api(api), m_session(session), m_messages(messages), m_desktop(desktop),
      m_transfers(transfers), m_send_block(send_block), m_pet(pet) {
    open_path = [](const QString &path) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    choose_target = [this](const QString &name, std::function<void(const QString &)> chosen) {
        // Not run modally: the GUI thread keeps turning while the user picks a place.
        auto *dialog = new QFileDialog(m_desktop.window(), QStringLiteral("另存为"),
                                       DialogFolders::start_folder(DialogFolder::files));
        // The dialog outlives this call, because open() returns at once, and it frees itself when
        // closed. Cancelling emits no fileSelected, so `chosen` is then never run.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->selectFile(name);
        connect(dialog, &QFileDialog::fileSelected, this, [chosen](const QString &target) {
            if (target.isEmpty())
                return;
            DialogFolders::remember_file(DialogFolder::files, target);
            chosen(target);
        });
        dialog->open();
    };
}

FileMessages::~FileMessages() {
    // The download job below holds a plain pointer to the ApiClient, so jobs started for this
    // object have to be over before it goes.
    wait_for_background_jobs(this);
}

QString FileMessages::file_cache_dir() const {
    // May be empty; that is tested before a path is built from it, as an empty folder plus "/"
    // would name a file in the root directory.
    return m_session.account_cache_dir(QStringLiteral("file_cache"));
}

void FileMessages::send_dropped_file(const QString &path) {
    if (!m_session.has_partner()) {
        m_pet->show_pairing_hint();
        return;
    }
    if (m_send_block.blocks_sending()) {
        m_pet->finish_image_send(false, UPDATE_BLOCKS_SENDING.text);
        return;
    }
    // signed_in() is tested before the token is dereferenced further down, and the message channel
    // and chat page before an upload is started whose message could not be sent.
    if (!m_session.signed_in() || !m_messages.realtime() || !m_desktop.chat_page()) {
        m_pet->finish_image_send(false, FILE_NEEDS_PARTNER);
        return;
    }
    // One look at the path, no reading: a folder is answered at once instead of by a transfer
    // window that can only fail.
    if (QFileInfo(path).isDir()) {
        m_pet->finish_image_send(false, FOLDER_REFUSED);
        return;
    }
    const std::shared_ptr<const AttachmentService> service = m_transfers.service();
    const QString token = *m_session.token();
    const QString dir = file_cache_dir();
    if (dir.isEmpty()) {
        m_pet->finish_image_send(false, QStringLiteral("本地保存失败，请检查磁盘空间后重试"));
        return;
    }
    // The operation captures copies and a shared pointer, so it neither reads session state that
    // may change meanwhile nor loses the service while running.
    TransferOperation operation = [service, token, dir, path](const TransferProgress &progress,
                                                              const CancelToken &cancel) {
        // The path is examined afresh, since it may have changed after the drop. Size is tested
        // before reading, so a huge file is refused without being loaded.
        const QFileInfo info(path);
        if (!info.isFile())
            throw ValueError(FILE_MISSING);
        if (info.size() > MAX_BYTES)
            throw ValueError(FILE_TOO_LARGE);
        // The program's own database is never opened: closing that descriptor would drop its locks.
        if (names_held_database(path))
            throw ValueError(FILE_MISSING);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw ValueError(FILE_MISSING);
        // One byte past the limit is enough to know a file that grew meanwhile is too large.
        const QByteArray bytes = file.read(MAX_BYTES + 1);
        if (bytes.isEmpty() || bytes.size() > MAX_BYTES)
            throw ValueError(FILE_EMPTY_OR_LARGE);
        // The last look before the upload: a cancel during the read stops here and nothing is
        // sent.
        check_cancel(cancel);
        TransferResult result;
        result.metadata =
            service->upload(token, QStringLiteral("file"), info.fileName(),
                            {{QStringLiteral("file"), {bytes, QStringLiteral("application/octet-stream")}}},
                            progress, cancel);
        // Kept in the cache under the name the message will give it, so opening it later needs no
        // download.
        const CachedFileName cached = cached_file_name(dump_json_qstring(result.metadata));
        PictureCache::write_atomically(dir + QLatin1Char('/') + cached.cache_name(), bytes);
        return result;
    };
    m_transfers.start_attachment_transfer(
        SENDING_FILE_TITLE, std::move(operation),
        [this](const TransferResult &result) {
            // The message goes out only after the upload, as it carries the metadata the upload
            // returned. If it is refused, throwing skips the success notice below.
            if (!m_messages.send_attachment_message(QStringLiteral("file"),
                                                    dump_json_qstring(result.metadata)))
                throw ValueError(FILE_NEEDS_PARTNER);
            m_pet->finish_image_send(true, FILE_SENT);
        },
        false, [this] { m_pet->finish_image_send(false, SEND_CANCELLED); });
}

std::optional<CachedFileName> FileMessages::read_content(const QString &content) {
    try {
        return cached_file_name(content);
    } catch (const ValueError &) {
        m_pet->show_notice(FILE_INFO_INVALID.text, FILE_INFO_INVALID.duration_ms);
        return std::nullopt;
    }
}

void FileMessages::open_file_message(const QString &content) {
    if (!m_session.token())
        return;
    const std::optional<CachedFileName> file = read_content(content);
    if (!file || file_cache_dir().isEmpty())
        return;
    const QString path = file_cache_dir() + QLatin1Char('/') + file->cache_name();
    // A cached file needs no network, but it goes through the same check as a fresh download,
    // since being in the cache says nothing about what it is.
    if (QFileInfo(path).isFile()) {
        open_downloaded_file(path);
        return;
    }
    download_and_open(content, *file);
}

// Expects a token and a cache folder, both tested by open_file_message(). A message with an
// attachment_id downloads through the transfer service, with progress and cancel; one without it
// uses download_path in a background job.
void FileMessages::download_and_open(const QString &content, const CachedFileName &file) {
    const Json parsed = parsed_object(content);
    QString download_path;
    QString attachment_id;
    // Both fields are read before anything starts, so a malformed message ends in a notice instead
    // of a half-begun download. A null attachment_id is allowed and leaves the string empty, which
    // selects the second route.
    try {
        download_path = asset_download_path(json_member(parsed, "download_path"), QStringLiteral("files"));
        if (!json_member(parsed, "attachment_id").is_null())
            attachment_id = asset_id(json_member(parsed, "attachment_id"));
    } catch (const ValueError &) {
        m_pet->show_notice(FILE_INFO_INVALID.text, FILE_INFO_INVALID.duration_ms);
        return;
    }
    const QString path = file_cache_dir() + QLatin1Char('/') + file.cache_name();
    const QString token = *m_session.token();
    if (!attachment_id.isEmpty()) {
        const std::shared_ptr<const AttachmentService> service = m_transfers.service();
        m_transfers.start_attachment_transfer(
            DOWNLOADING_FILE_TITLE,
            [service, token, attachment_id, path](const TransferProgress &progress,
                                                  const CancelToken &cancel) {
                TransferResult result;
                result.data =
                    service->download(token, attachment_id, QStringLiteral("file"), progress, cancel);
                PictureCache::write_atomically(path, result.data);
                return result;
            },
            [this, path](const TransferResult &) { open_downloaded_file(path); }, false);
        return;
    }
    m_pet->show_notice(DOWNLOADING_FILE.text, DOWNLOADING_FILE.duration_ms);
    const ApiClient *api = &m_api;
    run_in_background(
        this, this,
        [api, token, download_path, path]() -> QString {
            // A failure is turned into a text for the GUI callback, where an empty string stands
            // for success.
            try {
                PictureCache::write_atomically(path, api->download_file(token, download_path));
                return {};
            } catch (...) {
                return transfer_failure_text();
            }
        },
        [this, token, path](const QString &error) {
            // If the user signed out or changed accounts during the download, the token differs
            // and the result is dropped, so no notice or file of the earlier session appears. When
            // signed out, the token reads as an empty string.
            if (m_session.token().value_or(QString()) != token)
                return;
            if (!error.isEmpty()) {
                m_pet->show_notice(DOWNLOAD_FAILED_PREFIX + error, DOWNLOAD_FAILED_MS);
                return;
            }
            open_downloaded_file(path);
        });
}

void FileMessages::open_downloaded_file(const QString &path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // This test uses the name alone and spares a background job for names like "setup.exe"; the
    // content check follows for the rest.
    if (dot > 0 && is_blocked_extension(name.mid(dot))) {
        m_pet->show_notice(BLOCKED.text, BLOCKED.duration_ms);
        return;
    }
    // What the file is shows only in its first bytes, read off the GUI thread.
    enum class Verdict { missing, executable, openable };
    run_in_background(
        this, this,
        [path] {
            // Tested first because is_executable_or_script() reports a path it cannot open as
            // executable, which would show the wrong notice for a file that has since gone.
            if (!QFileInfo(path).isFile())
                return Verdict::missing;
            return is_executable_or_script(path) ? Verdict::executable : Verdict::openable;
        },
        [this, path](Verdict verdict) {
            if (verdict == Verdict::missing)
                return;
            if (verdict == Verdict::executable) {
                m_pet->show_notice(BLOCKED.text, BLOCKED.duration_ms);
                return;
            }
            open_path(path);
            m_pet->show_notice(OPENED.text, OPENED.duration_ms);
        });
}

void FileMessages::file_message_action(const QString &content, const QString &action) {
    const std::optional<CachedFileName> file = read_content(content);
    if (!file || !m_session.token())
        return;
    const QString dir = file_cache_dir();
    if (dir.isEmpty())
        return;
    const QString path = dir + QLatin1Char('/') + file->cache_name();
    // When the file is not cached yet, it is downloaded and opened whatever the action was, and
    // the action itself is not resumed afterwards. For a cached file, an action other than
    // "folder" or "save" does nothing.
    if (!QFileInfo(path).isFile()) {
        open_file_message(content);
        return;
    }
    if (action == QLatin1String("folder")) {
        open_path(dir);
    } else if (action == QLatin1String("save")) {
        // The dialog proposes the name shown in the chat, while the bytes come from the copy
        // stored under cache_name(). Copying starts only once a target is chosen.
        choose_target(file->name, [this, path](const QString &target) { save_copy(path, target); });
    }
}

void FileMessages::save_copy(const QString &source, const QString &target) {
    run_in_background(
        this, this,
        [source, target]() -> bool {
            // A source that cannot be opened and a write that throws both come back as false, so
            // the callback needs just one failure notice.
            try {
                QFile file(source);
                if (!file.open(QIODevice::ReadOnly))
                    return false;
                PictureCache::write_atomically(target, file.read(MAX_BYTES + 1));
                return true;
            } catch (...) {
                return false;
            }
        },
        [this](bool saved) {
            const Notice &notice = saved ? SAVED : SAVE_FAILED;
            m_pet->show_notice(notice.text, notice.duration_ms);
        });
}

} // namespace lintor
