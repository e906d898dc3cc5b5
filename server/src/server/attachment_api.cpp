/*
 * Takes a file or picture from a signed-in desktop client through an upload in three steps and
 * hands it out again. The handler checks body size, session and account, then picks the route by
 * path. Initiate validates the declared variants, writes a pending attachment and returns one
 * upload URL per variant; once the bytes have gone to the object store, complete compares them
 * with the declaration and opens the attachment to readers. Reading goes through a download grant
 * or a whole-body answer. Bad declarations are thrown as UserError and not caught here, so the
 * caller has to turn them into a reply.
 */
#include "server/attachment_api.h"

#include "common/constants.h"
#include "common/webp_header.h"
#include "server/credentials.h"
#include "server/request_util.h"
#include "server/user_error.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrlQuery>

namespace lintor::server {
namespace {

const QString SESSION_ENDED = QStringLiteral("登录已失效，请重新登录");
// One text serves for unknown, foreign and unfinished attachments, so the answer does not tell
// which of these an id is.
const QString NOT_FOUND = QStringLiteral("附件不存在或已过期");
// Uploads one account may have open at once: enough for a few pictures and files in a row, too
// few to fill the disk with uploads that are never completed.
constexpr int MAX_PENDING = 16;
constexpr int MAX_FILENAME_CHARS = 200;
constexpr qsizetype MAX_BODY_BYTES = 64 * 1024;
// Edges are inclusive limits in pixels, applied to width and height separately: 2560 x 2560
// passes, 2561 x 1 does not.
constexpr qint64 MAX_IMAGE_EDGE = 2560;
constexpr qint64 THUMB_EDGE = 480;

HttpReply method_not_allowed() {
    return HttpReply::detail(405, QStringLiteral("不支持的请求方法"));
}

// Also keeps slashes out of an id, so a path with extra segments fails here before a database
// lookup.
bool is_attachment_id(const QString &id) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return pattern.match(id).hasMatch();
}

// Upload and download grants are both made for this path, so it has to come out the same for both.
QString object_path_of(const QString &id, const QString &variant) {
    return QStringLiteral("/attachments/%1/%2").arg(id, variant);
}

// The display name: its last path component, trimmed; refused when empty, too long or holding
// control characters, which no file name the client shows should carry.
QString clean_filename(const Json &value) {
    // A value that is missing or not a string becomes empty text and falls under the same refusal
    // as an empty name.
    const QString raw = value.is_string() ? json_text(value) : QString();
    // Both separators count, whatever system the client runs on. In "C:\pics/cat.png" they sit at
    // 2 and 7, so the name starts at 8: "cat.png". With neither present both searches give -1 and
    // the whole text is kept.
    const qsizetype cut = std::max(raw.lastIndexOf(QChar('/')), raw.lastIndexOf(QChar('\\')));
    const QString name = raw.mid(cut + 1).trimmed();
    if (name.isEmpty() || name.size() > MAX_FILENAME_CHARS || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        throw UserError(400, QStringLiteral("文件名无效"));
    for (const QChar c : name) {
        // Format characters are invisible; one such as U+202E reverses the text after it and can
        // make an extension read as another.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Format)
            throw UserError(400, QStringLiteral("文件名无效"));
    }
    return name;
}

// What one variant of an attachment must declare. The name is at once the JSON key, the stored
// variant name and the last part of the object path.
struct VariantRule {
    const char *name;
    const char *mime_type;
    qint64 max_bytes;
    qint64 max_edge; // 0: no dimensions
};

// The order here is the order in which the variants are stored and read back.
const VariantRule IMAGE_RULES[] = {{"image", "image/webp", MAX_BYTES, MAX_IMAGE_EDGE},
                                   {"thumbnail", "image/webp", MAX_THUMBNAIL_BYTES, THUMB_EDGE}};
const VariantRule FILE_RULES[] = {{"file", "application/octet-stream", MAX_BYTES, 0}};

// Turns one declared variant into a checked value or throws. Later code leans on these checks:
// sizes above zero, digests of fixed length and edges small enough for an int.
AttachmentVariant read_variant(const Json &details, const VariantRule &rule) {
    // Lower-case digits only, so a digest has a single spelling wherever it is compared as text.
    static const QRegularExpression sha256(QStringLiteral("^[0-9a-f]{64}$"));
    static const QRegularExpression md5(QStringLiteral("^[0-9a-f]{32}$"));
    if (!details.is_object())
        throw UserError(400, QStringLiteral("附件信息无效"));
    AttachmentVariant variant;
    variant.name = QString::fromLatin1(rule.name);
    const std::optional<qint64> size = json_integer(json_member(details, "size"));
    if (!size || *size <= 0)
        throw UserError(400, QStringLiteral("附件不能为空"));
    // The wording is chosen by the limit: a rule with a limit other than MAX_BYTES gets the
    // thumbnail text, so a new limit needs its own message.
    if (*size > rule.max_bytes)
        throw UserError(413, rule.max_bytes == MAX_BYTES ? QStringLiteral("附件不能超过 10 MiB")
                                                         : QStringLiteral("缩略图不能超过 512 KiB"));
    variant.size = *size;
    const Json &sha = json_member(details, "sha256");
    const Json &digest = json_member(details, "md5");
    if (!sha.is_string() || !sha256.match(json_text(sha)).hasMatch() || !digest.is_string() ||
        !md5.match(json_text(digest)).hasMatch())
        throw UserError(400, QStringLiteral("附件校验值无效"));
    variant.sha256 = json_text(sha);
    variant.md5 = json_text(digest);
    const Json &mime = json_member(details, "mime_type");
    // The match is exact; a type with parameters, such as "image/webp; x=1", is refused.
    if (!mime.is_string() || json_text(mime) != QLatin1String(rule.mime_type))
        throw UserError(400, QStringLiteral("附件类型无效"));
    variant.mime_type = json_text(mime);
    if (rule.max_edge > 0) {
        const std::optional<qint64> width = json_integer(json_member(details, "width"));
        const std::optional<qint64> height = json_integer(json_member(details, "height"));
        if (!width || !height || *width < 1 || *height < 1 || *width > rule.max_edge ||
            *height > rule.max_edge)
            throw UserError(400, QStringLiteral("图片尺寸无效"));
        variant.width = *width;
        variant.height = *height;
    }
    return variant;
}

// Treats every kind but "image" as a file, so the caller must have refused unknown kinds first, as
// initiate() does.
QList<AttachmentVariant> read_variants(const Json &variants, const QString &kind) {
    if (!variants.is_object())
        throw UserError(400, QStringLiteral("附件信息无效"));
    QList<AttachmentVariant> list;
    // Generic because the two tables are arrays of different length; taken by reference they keep
    // their size for std::size.
    auto take = [&](const auto &rules) {
        // The count and the lookups below together demand exactly the keys of the table. For a
        // picture, a third key fails here, while "image" with "thumb" passes the count and fails
        // on the missing "thumbnail".
        if (variants.size() != std::size(rules))
            throw UserError(400, QStringLiteral("附件信息无效"));
        for (const VariantRule &rule : rules) {
            if (!variants.contains(rule.name))
                throw UserError(400, QStringLiteral("附件信息无效"));
            list.append(read_variant(variants.at(rule.name), rule));
        }
    };
    if (kind == QLatin1String("image"))
        take(IMAGE_RULES);
    else
        take(FILE_RULES);
    return list;
}

// A picture variant is what it was declared to be: a still WebP of exactly the declared size.
// Clients decode thumbnails as they arrive, so bytes of another kind (an SVG, say, that the
// receiver's image library would render for minutes) are refused here rather than passed on.
bool matches_declaration(const QString &path, const AttachmentVariant &variant) {
    // Plain files promise nothing about their content, so there is nothing to compare.
    if (variant.mime_type != QLatin1String("image/webp"))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The start of the file is enough for the header; the real length goes along with it, so a
    // picture of 10 MiB is not read whole.
    const std::optional<WebpHeader> header = WebpHeader::read(file.read(64), file.size());
    // The casts lose nothing, as read_variant() has limited both edges to 2560.
    return header && !header->animated && header->size == QSize(int(variant.width), int(variant.height));
}

} // namespace

// The stores and grants are held by reference and must outlive this object.
AttachmentApi::AttachmentApi(const AccountStore &accounts, const SessionStore &sessions,
                             AttachmentStore &attachments, const ObjectGrants &grants, Clock clock,
                             qint64 bytes_per_day)
    : m_accounts(accounts), m_sessions(sessions), m_attachments(attachments), m_grants(grants),
      m_now(system_clock_unless(std::move(clock))), m_bytes_per_day(bytes_per_day) {}

// handle() relies on this test: what is not an image or file path there is cut by the length of
// "/api/attachments/" without another check.
bool AttachmentApi::handles(const QString &path) {
    return path.startsWith(QLatin1String("/api/attachments/")) ||
           path.startsWith(QLatin1String("/api/images/")) || path.startsWith(QLatin1String("/api/files/"));
}

HttpReply AttachmentApi::handle(const QHttpServerRequest &request) {
    // Requests here are small JSON bodies or none; the bytes go to the object store.
    if (request.body().size() > MAX_BODY_BYTES)
        return HttpReply::detail(413, QStringLiteral("请求内容太大"));
    const QString token = RequestUtil::bearer_token(request);
    // Sessions of another kind find no account here and end in the 401 below, as does a session
    // whose account is gone.
    const std::optional<qint64> id = m_sessions.account_for(token, SessionStore::Kind::Desktop);
    const std::optional<Account> account = id ? m_accounts.find(*id) : std::nullopt;
    if (!account)
        return HttpReply::detail(401, SESSION_ENDED);
    // Grants are tied to the session through this digest, so the token itself is not handed on.
    const QString session_digest = Credentials::digest(token);
    const QString path = request.url().path();
    const auto method = request.method();
    using Method = QHttpServerRequest::Method;

    // The kind doubles as the variant name passed to whole_body(), so a thumbnail cannot be read
    // this way; it needs a download grant.
    for (const auto &[prefix, kind] :
         {std::pair{"/api/images/", "image"}, std::pair{"/api/files/", "file"}}) {
        if (!path.startsWith(QLatin1String(prefix)))
            continue;
        if (method != Method::Get)
            return method_not_allowed();
        // The rest of the path is taken whole: "/api/images/ab/x" gives the id "ab/x", which
        // visible() turns down.
        const std::optional<Attachment> attachment = visible(path.mid(int(strlen(prefix))), *account);
        if (!attachment || attachment->kind != QLatin1String(kind) || !attachment->complete)
            return HttpReply::detail(404, NOT_FOUND);
        return whole_body(*attachment, QString::fromLatin1(kind));
    }

    // "/api/attachments/ab12/complete" gives "ab12" and "complete". A trailing slash gives an
    // empty second part, which is handled like no action at all.
    const QStringList parts = path.mid(int(strlen("/api/attachments/"))).split(QChar('/'));
    // Has to come before the id check, because "initiate" would itself pass as an id.
    if (parts.size() == 1 && parts[0] == QLatin1String("initiate"))
        return method == Method::Post ? initiate(request, *account, session_digest) : method_not_allowed();
    if (parts.size() > 2 || !is_attachment_id(parts[0]))
        return HttpReply::detail(404, QStringLiteral("接口不存在"));
    const std::optional<Attachment> attachment = visible(parts[0], *account);
    const QString action = parts.size() == 2 ? parts[1] : QString();
    if (action.isEmpty()) {
        if (method != Method::Delete)
            return method_not_allowed();
        // Only the uploader cancels; for anyone else the id does not exist.
        const std::optional<Attachment> own = m_attachments.find(parts[0]);
        if (!own || own->uploader_id != account->id)
            return HttpReply::detail(404, NOT_FOUND);
        // Deleting the rows also takes their sizes out of bytes_since(), which gives the uploader
        // that share of the daily allowance back.
        m_attachments.remove(own->id);
        return HttpReply::json(200, Json{{"ok", true}});
    }
    if (action == QLatin1String("complete")) {
        if (method != Method::Post)
            return method_not_allowed();
        if (!attachment || attachment->uploader_id != account->id)
            return HttpReply::detail(404, NOT_FOUND);
        return complete(*attachment);
    }
    if (action == QLatin1String("download")) {
        if (method != Method::Get)
            return method_not_allowed();
        // Until it is complete even the uploader cannot download it, since its bytes have not been
        // compared with the declaration.
        if (!attachment || !attachment->complete)
            return HttpReply::detail(404, NOT_FOUND);
        return download_grant(request, *attachment, *account, session_digest);
    }
    return HttpReply::detail(404, QStringLiteral("接口不存在"));
}

// An account without a conversation sees nothing. The result says nothing about completeness or
// the uploader, so callers check those themselves.
std::optional<Attachment> AttachmentApi::visible(const QString &id, const Account &account) const {
    if (!is_attachment_id(id) || !account.conversation_id)
        return std::nullopt;
    std::optional<Attachment> attachment = m_attachments.find(id);
    if (!attachment || attachment->conversation_id != *account.conversation_id)
        return std::nullopt;
    return attachment;
}

HttpReply AttachmentApi::initiate(const QHttpServerRequest &request, const Account &account,
                                  const QString &session_digest) {
    if (!account.conversation_id)
        return HttpReply::detail(403, QStringLiteral("还没有绑定另一半"));
    const std::optional<Json> body = RequestUtil::json_body(request);
    if (!body || !body->is_object())
        return HttpReply::detail(400, QStringLiteral("请求内容无效"));
    const Json &kind_value = json_member(*body, "kind");
    const QString kind = kind_value.is_string() ? json_text(kind_value) : QString();
    if (kind != QLatin1String("image") && kind != QLatin1String("file"))
        return HttpReply::detail(400, QStringLiteral("不支持的附件类型"));
    Attachment draft;
    draft.conversation_id = *account.conversation_id;
    draft.uploader_id = account.id;
    draft.kind = kind;
    // This and the next call throw on bad input. They run before the store is touched, so a
    // refused declaration leaves no row behind.
    draft.filename = clean_filename(json_member(*body, "filename"));
    draft.variants = read_variants(json_member(*body, "variants"), kind);

    // One reading of the clock serves the clean-up, the daily window, the row and the grants, so
    // they agree on the time.
    const qint64 now = m_now();
    // Both clean-ups run before the limits are tested; otherwise stale uploads would hold pending
    // places and unsent ones would still count towards the day's bytes.
    m_attachments.expire_pending(now);
    m_attachments.remove_unsent(now);
    // With 15 pending the sixteenth may begin; with 16 the request is refused.
    if (m_attachments.pending_count(account.id) >= MAX_PENDING)
        return HttpReply::detail(429, QStringLiteral("同时上传的附件太多，请稍后再试"));
    qint64 declared = 0;
    for (const AttachmentVariant &variant : draft.variants)
        declared += variant.size;
    // A sliding window of 86400 seconds, not a calendar day. With an allowance of 100 MiB and 95
    // MiB used, 5 MiB more is accepted and one byte beyond that is not. The shift by 20 turns
    // bytes into whole MiB for the message.
    if (m_attachments.bytes_since(account.id, now - 24 * 3600) + declared > m_bytes_per_day)
        return HttpReply::detail(
            429,
            QStringLiteral("今天上传的附件已达上限（每天 %1 MiB），请明天再试").arg(m_bytes_per_day >> 20));
    draft.created_at = now;
    const Attachment attachment = m_attachments.create(draft);

    Json uploads = Json::object();
    for (const AttachmentVariant &variant : attachment.variants) {
        // Content-MD5 carries the base64 of the raw digest, not of its hex text: 32 hex digits
        // become 16 bytes and then 24 characters.
        const ObjectGrants::UploadHeaders headers{variant.mime_type.toLatin1(),
                                                  QByteArray::number(variant.size),
                                                  QByteArray::fromHex(variant.md5.toLatin1()).toBase64()};
        // The grant and the reply use the same header values, so the client sends what the URL was
        // made for.
        const QString url = m_grants.upload_url(object_path_of(attachment.id, variant.name), headers,
                                                account.id, session_digest, now);
        uploads[ustr(variant.name)] =
            Json{{"url", ustr(url)},
                 {"headers", Json{{"Content-Type", headers.content_type.toStdString()},
                                  {"Content-Length", headers.content_length.toStdString()},
                                  {"Content-MD5", headers.content_md5.toStdString()}}}};
    }
    return HttpReply::json(200, Json{{"attachment_id", ustr(attachment.id)}, {"uploads", uploads}});
}

// May be repeated: for an attachment already complete the checks are skipped and the same metadata
// comes back, so a client that lost the first answer can ask again.
HttpReply AttachmentApi::complete(const Attachment &attachment) {
    if (!attachment.complete) {
        for (const AttachmentVariant &variant : attachment.variants) {
            // The bytes were checked on their way in; a file that has changed since is not served.
            const QString path = m_attachments.object_path(variant);
            // No stored name means no bytes have arrived. A file missing from disk has size 0 and
            // fails too, as declared sizes are above zero. The attachment stays pending, so the
            // upload can still be finished.
            if (path.isEmpty() || QFileInfo(path).size() != variant.size)
                return HttpReply::detail(409, QStringLiteral("附件尚未上传完整"));
            if (!matches_declaration(path, variant)) {
                // Nothing of it is kept: the sender's retry starts over with a new upload.
                m_attachments.remove(attachment.id);
                return HttpReply::detail(422, QStringLiteral("图片内容与声明的格式或尺寸不符"));
            }
        }
        // Reached once the variants have all passed. From here on store_object() refuses new
        // bytes, so what was checked cannot be replaced by a late upload.
        m_attachments.set_complete(attachment.id);
    }
    Attachment done = attachment;
    done.complete = true;
    return HttpReply::json(200, metadata(done));
}

HttpReply AttachmentApi::download_grant(const QHttpServerRequest &request, const Attachment &attachment,
                                        const Account &account, const QString &session_digest) {
    // Full decoding resolves percent escapes, so the name compares equal however the client wrote
    // it.
    const QString name =
        QUrlQuery(request.url()).queryItemValue(QStringLiteral("variant"), QUrl::FullyDecoded);
    const AttachmentVariant *variant = attachment.variant(name);
    if (!variant || m_attachments.object_path(*variant).isEmpty())
        return HttpReply::detail(404, NOT_FOUND);
    // The path takes the name from the stored variant, not the text of the query.
    const QString url = m_grants.download_url(object_path_of(attachment.id, variant->name), account.id,
                                              session_digest, m_now());
    return HttpReply::json(200, Json{{"url", ustr(url)},
                                     {"size", variant->size},
                                     {"sha256", ustr(variant->sha256)},
                                     {"mime_type", ustr(variant->mime_type)}});
}

HttpReply AttachmentApi::whole_body(const Attachment &attachment, const QString &name) {
    const AttachmentVariant *variant = attachment.variant(name);
    // Without a variant the file has no name, and the test below stops before trying to open it.
    QFile file(variant ? m_attachments.object_path(*variant) : QString());
    if (!variant || !file.open(QIODevice::ReadOnly) || file.size() != variant->size)
        return HttpReply::detail(404, NOT_FOUND);
    // Reads the whole object into memory, which the size limit at upload keeps bounded. A short
    // read becomes a 404 rather than a truncated body.
    const QByteArray bytes = file.read(variant->size);
    if (bytes.size() != variant->size)
        return HttpReply::detail(404, NOT_FOUND);
    HttpReply reply{200, variant->mime_type.toLatin1(), bytes, {}, false};
    // Makes a browser save the bytes instead of showing them.
    reply.with_header("Content-Disposition", "attachment");
    // No grant goes with these reads, so the answer names the digest the client checks.
    reply.with_header("X-Attachment-SHA256", variant->sha256.toLatin1());
    return reply;
}

Json AttachmentApi::metadata(const Attachment &attachment) {
    const std::string id = ustr(attachment.id);
    if (attachment.kind == QLatin1String("image")) {
        const AttachmentVariant *image = attachment.variant(QStringLiteral("image"));
        const AttachmentVariant *thumbnail = attachment.variant(QStringLiteral("thumbnail"));
        // The id stands under two keys. AttachmentStore::remove_unsent() looks for them in message
        // contents to learn that an attachment was sent; renaming them here alone would make it
        // delete attachments in use.
        Json value{{"attachment_id", id}, {"image_id", id}, {"kind", "image"}};
        if (image) {
            value["mime_type"] = ustr(image->mime_type);
            value["size"] = image->size;
            value["width"] = image->width;
            value["height"] = image->height;
        }
        if (thumbnail)
            value["thumbnail"] =
                Json{{"size", thumbnail->size}, {"width", thumbnail->width}, {"height", thumbnail->height}};
        // Must keep the prefix that handle() routes to whole_body() for this kind; the same goes
        // for files below.
        value["download_path"] = "/api/images/" + id;
        return value;
    }
    const AttachmentVariant *file = attachment.variant(QStringLiteral("file"));
    Json value{
        {"attachment_id", id}, {"file_id", id}, {"kind", "file"}, {"file_name", ustr(attachment.filename)}};
    value["size"] = file ? file->size : 0;
    value["mime_type"] = "application/octet-stream";
    value["download_path"] = "/api/files/" + id;
    return value;
}

} // namespace lintor::server
