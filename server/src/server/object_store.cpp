/*
 * Decides whether a request on the object port may go ahead, and describes the accepted transfer
 * for ObjectConnection to carry out. accept_upload and accept_download both parse the path, check
 * the headers and let authorise test the grant, the session and the membership before comparing
 * the request with the attachment's record. For an upload, finish_upload must follow once the
 * bytes are in a temporary file: it checks them against the Upload that accept_upload returned and
 * hands the file to AttachmentStore.
 */
#include "server/object_store.h"

#include "common/constants.h"
#include "server/credentials.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace lintor::server {
namespace {

// One answer for a malformed path, an unknown attachment and one the account may not reach, so the
// reply does not tell which ids exist.
const QString NOT_FOUND = QStringLiteral("附件不存在或已过期");

ObjectStore::Refusal refusal(int status, const char *detail) {
    return {status, QString::fromUtf8(detail)};
}

} // namespace

// Returns the first match. A missing header and an empty one look the same here; count tells them
// apart. The name must be given in lower case, as handle_head stores it.
QByteArray ObjectRequest::header(const QByteArray &lower_name) const {
    for (const auto &[name, value] : headers) {
        if (name == lower_name)
            return value;
    }
    return {};
}

// Lets accept_upload insist on exactly one of a header, where header() would silently take the
// first of two.
int ObjectRequest::count(const QByteArray &lower_name) const {
    int found = 0;
    for (const auto &entry : headers)
        found += entry.first == lower_name ? 1 : 0;
    return found;
}

ObjectStore::ObjectStore(const AccountStore &accounts, const SessionStore &sessions,
                         AttachmentStore &attachments, const ObjectGrants &grants, Clock clock)
    : m_accounts(accounts), m_sessions(sessions), m_attachments(attachments), m_grants(grants),
      m_now(system_clock_unless(std::move(clock))) {}

// Limits accepted uploads and also how much of a refused body ObjectConnection is willing to
// drain.
qint64 ObjectStore::max_body_bytes() {
    return MAX_BYTES;
}

// Ids in upper-case hex, other variant names and a trailing slash do not match either.
std::optional<ObjectStore::Target> ObjectStore::parse_path(const QByteArray &path) const {
    // The raw target, matched whole: no decoding, so "%2e%2e", "//" or "\" never name anything.
    static const QRegularExpression pattern(
        QStringLiteral("^/attachments/([0-9a-f]{32})/(image|thumbnail|file)$"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(path));
    if (!match.hasMatch())
        return std::nullopt;
    return Target{match.captured(1), match.captured(2)};
}

// Goes from the grant to the session to the attachment, so nothing is looked up for a request
// whose signature is wrong. On success the attachment is sure to have the target's variant, which
// both callers dereference unchecked.
std::variant<ObjectStore::Refusal, Attachment>
ObjectStore::authorise(const ObjectRequest &request, const Target &target,
                       const ObjectGrants::UploadHeaders &headers, bool uploader_only) const {
    const std::optional<ObjectGrants::Claims> claims =
        m_grants.verify(request.method, request.path, request.query, headers);
    if (!claims)
        return refusal(403, "附件授权无效");
    // The expiry moment itself still counts: a grant with expires 1000 passes at 1000 and is
    // refused at 1001.
    if (claims->expires < m_now())
        return refusal(403, "附件授权已过期，请重试");
    // The grant carries only a reference, so the reference of each live digest is worked out and
    // compared. A grant thus stops working when its session is no longer listed, even before it
    // expires.
    bool live = false;
    for (const QString &digest : m_sessions.live_desktop_digests(claims->account_id))
        live = live ||
               Credentials::equal(m_grants.session_reference(digest).toLatin1(), claims->session.toLatin1());
    if (!live)
        return refusal(403, "登录已失效，请重新登录");
    const std::optional<Account> account = m_accounts.find(claims->account_id);
    std::optional<Attachment> attachment = m_attachments.find(target.attachment_id);
    // A member who has left the conversation since is not one any more.
    if (!account || !attachment || account->conversation_id != attachment->conversation_id ||
        !attachment->variant(target.variant) || (uploader_only && attachment->uploader_id != account->id))
        return Refusal{404, NOT_FOUND};
    return *attachment;
}

std::variant<ObjectStore::Refusal, ObjectStore::Upload>
ObjectStore::accept_upload(const ObjectRequest &request) const {
    const std::optional<Target> target = parse_path(request.path);
    if (!target)
        return Refusal{404, NOT_FOUND};
    // ObjectConnection finds the body's end by Content-Length alone and stores the bytes as they
    // come, so other framing, encodings or partial bodies cannot be handled.
    if (request.count("transfer-encoding") || request.count("content-encoding") ||
        request.count("content-range"))
        return refusal(400, "上传只接受授权中的请求头");
    if (request.count("content-type") != 1 || request.count("content-length") != 1 ||
        request.count("content-md5") != 1)
        return refusal(400, "上传必须带有授权中的三个请求头");
    // Ten digits stay below 10000000000, so toLongLong cannot overflow; signs, blanks and an empty
    // value are refused.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    const ObjectGrants::UploadHeaders headers{
        request.header("content-type"), request.header("content-length"), request.header("content-md5")};
    if (!digits.match(QString::fromLatin1(headers.content_length)).hasMatch())
        return refusal(400, "Content-Length 无效");
    const qint64 length = headers.content_length.toLongLong();
    if (length > max_body_bytes())
        return refusal(413, "附件超出大小限制");
    std::variant<Refusal, Attachment> allowed = authorise(request, *target, headers, true);
    if (const Refusal *refused = std::get_if<Refusal>(&allowed))
        return *refused;
    const Attachment &attachment = std::get<Attachment>(allowed);
    // A grant may still be valid after its upload is done; this keeps a second PUT from replacing
    // the stored object.
    if (attachment.complete)
        return refusal(409, "附件已经上传完成");
    const AttachmentVariant &variant = *attachment.variant(target->variant);
    // The grant was signed for these values; the declaration is checked again all the same.
    if (length != variant.size || headers.content_type != variant.mime_type.toLatin1() ||
        QByteArray::fromBase64(headers.content_md5) != QByteArray::fromHex(variant.md5.toLatin1()))
        return refusal(400, "请求头与附件信息不符");
    // Digests are passed on as raw bytes, 16 for MD5 and 32 for SHA-256, because finish_upload
    // compares them with QCryptographicHash results.
    return Upload{attachment.id, variant.name, length, QByteArray::fromHex(variant.md5.toLatin1()),
                  QByteArray::fromHex(variant.sha256.toLatin1())};
}

// Expects the file flushed and closed. A mismatch in length or digest deletes it here, before
// AttachmentStore hears of it.
std::optional<ObjectStore::Refusal> ObjectStore::finish_upload(const Upload &upload,
                                                               const QString &temporary_path,
                                                               const QByteArray &md5,
                                                               const QByteArray &sha256) {
    if (QFileInfo(temporary_path).size() != upload.length) {
        QFile::remove(temporary_path);
        return refusal(400, "附件长度与 Content-Length 不符");
    }
    if (!Credentials::equal(md5, upload.md5)) {
        QFile::remove(temporary_path);
        return refusal(400, "附件内容与 Content-MD5 不符");
    }
    if (!Credentials::equal(sha256, upload.sha256)) {
        QFile::remove(temporary_path);
        return refusal(400, "附件内容与 SHA-256 不符");
    }
    // The attachment may have been cancelled while its bytes were on their way.
    if (!m_attachments.store_object(upload.attachment_id, upload.variant, temporary_path))
        return Refusal{404, NOT_FOUND};
    return std::nullopt;
}

// Changes nothing and opens no file; begin_download opens the path it returns.
std::variant<ObjectStore::Refusal, ObjectStore::Download>
ObjectStore::accept_download(const ObjectRequest &request) const {
    const std::optional<Target> target = parse_path(request.path);
    if (!target)
        return Refusal{404, NOT_FOUND};
    // A GET may leave out Content-Length or send exactly "0". A body would otherwise stay in the
    // stream and be read as the next request's head.
    if (request.count("transfer-encoding") ||
        (request.count("content-length") && request.header("content-length") != "0"))
        return refusal(400, "下载请求不能带有内容");
    // A download has no signed headers, hence the empty set; any member of the conversation may
    // fetch, not just the uploader.
    std::variant<Refusal, Attachment> allowed = authorise(request, *target, {}, false);
    if (const Refusal *refused = std::get_if<Refusal>(&allowed))
        return *refused;
    const Attachment &attachment = std::get<Attachment>(allowed);
    const AttachmentVariant &variant = *attachment.variant(target->variant);
    const QString path = m_attachments.object_path(variant);
    // An unfinished upload or a file of the wrong size counts as absent. begin_download compares
    // the size again after opening, since the file may change in between.
    if (!attachment.complete || path.isEmpty() || QFileInfo(path).size() != variant.size)
        return Refusal{404, NOT_FOUND};
    return Download{path, variant.size, variant.mime_type.toLatin1()};
}

} // namespace lintor::server
