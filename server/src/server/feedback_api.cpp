/*
 * Accepts one feedback submission as a JSON POST, validates it and stores it. Cheap refusals
 * (method, body size, not a JSON object) are returned as replies, whereas a bad field leaves
 * handle() as a thrown UserError, so the caller has to turn that into a response. Each checked_
 * function takes the parsed body and gives back the cleaned value for the entry. Only a fully
 * valid entry reaches the daily quota and then the store.
 */
#include "server/feedback_api.h"

#include "common/json.h"
#include "server/request_util.h"
#include "server/user_error.h"

namespace lintor::server {
namespace {

constexpr int MAX_VERSION_CHARS = 32;
constexpr int MAX_PLATFORM_CHARS = 128;
// In milliseconds, because it is subtracted from a millisecond clock; the product, 86,400,000,
// still fits the int it is computed in.
constexpr qint64 DAY_MS = 24 * 3600 * 1000;

// QString::size() counts UTF-16 units, so an emoji stored as a surrogate pair would count as 2;
// converted to UCS-4 it counts as 1.
qsizetype code_points(const QString &text) {
    return text.toUcs4().size();
}

// A text member: absent and null are the empty text, anything but a string is refused.
QString text_member(const Json &body, std::string_view key, const QString &refusal) {
    const Json &value = json_member(body, key);
    if (value.is_null())
        return {};
    if (!value.is_string())
        throw UserError(400, refusal);
    return qstr(value.get<std::string>());
}

// A missing kind arrives as empty text, matches none of the three and is refused. The comparison
// is exact: case and surrounding spaces matter.
QString checked_kind(const Json &body) {
    const QString kind = text_member(body, "kind", QStringLiteral("不支持的反馈类型"));
    if (kind != QLatin1String("problem") && kind != QLatin1String("suggestion") &&
        kind != QLatin1String("other"))
        throw UserError(400, QStringLiteral("不支持的反馈类型"));
    return kind;
}

// Trimming comes before counting, so spaces cannot make up the minimum: " a " counts as 1 and is
// refused.
QString checked_content(const Json &body) {
    const QString content = text_member(body, "content", QStringLiteral("反馈内容无效")).trimmed();
    const qsizetype count = code_points(content);
    if (count < 2)
        throw UserError(400, QStringLiteral("反馈内容至少要 2 个字"));
    if (count > FeedbackApi::MAX_CONTENT_CHARS)
        throw UserError(400, QStringLiteral("反馈内容不能超过 2000 个字"));
    return content;
}

QString checked_short_text(const Json &body, std::string_view key, int limit, const QString &refusal) {
    const QString text = text_member(body, key, refusal).trimmed();
    if (code_points(text) > limit)
        throw UserError(400, refusal);
    return text;
}

QByteArray checked_screenshot(const Json &body) {
    const Json &value = json_member(body, "screenshot");
    if (value.is_null())
        return {};
    const QString refusal = QStringLiteral("截图无效，请重新添加");
    if (!value.is_string())
        throw UserError(400, refusal);
    const std::string &text = value.get_ref<const std::string &>();
    // Standard Base64 with its padding, nothing else: a lenient decoder would store junk as a picture.
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        QByteArray::fromStdString(text), QByteArray::AbortOnBase64DecodingErrors);
    // The decoder tolerates missing padding, so the length is tested too: "/9j/4A" decodes to four
    // bytes, but 6 % 4 is 2 and it is refused.
    if (!decoded || text.size() % 4 != 0)
        throw UserError(400, refusal);
    if (decoded.decoded.size() > FeedbackApi::MAX_SCREENSHOT_BYTES)
        throw UserError(413, QStringLiteral("截图太大啦，请裁剪后再添加"));
    // A JPEG starts with its SOI marker and the next marker's first byte.
    if (!decoded.decoded.startsWith(QByteArrayLiteral("\xFF\xD8\xFF")))
        throw UserError(400, QStringLiteral("截图需要是 JPEG 图片"));
    return decoded.decoded;
}

} // namespace

FeedbackApi::FeedbackApi(FeedbackStore &store, Clock clock_ms) : m_store(store), m_now(std::move(clock_ms)) {}

HttpReply FeedbackApi::handle(const QHttpServerRequest &request) {
    if (request.method() != QHttpServerRequest::Method::Post)
        return HttpReply::detail(405, QStringLiteral("不支持的请求方法"));
    // The gate holds this path to the same limit; a request that came another way is held here.
    if (request.body().size() > MAX_BODY_BYTES)
        return HttpReply::detail(413, QStringLiteral("反馈内容太大啦，请裁剪截图后再试"));
    const std::optional<Json> body = RequestUtil::json_body(request);
    if (!body || !body->is_object())
        return HttpReply::detail(400, QStringLiteral("反馈内容无效"));

    FeedbackStore::Entry entry;
    entry.kind = checked_kind(*body);
    entry.content = checked_content(*body);
    entry.contact =
        checked_short_text(*body, "contact", MAX_CONTACT_CHARS, QStringLiteral("联系方式不能超过 200 个字"));
    entry.client_version =
        checked_short_text(*body, "client_version", MAX_VERSION_CHARS, QStringLiteral("客户端版本无效"));
    entry.platform =
        checked_short_text(*body, "platform", MAX_PLATFORM_CHARS, QStringLiteral("系统信息无效"));
    entry.screenshot = checked_screenshot(*body);

    entry.received_at = m_now();
    // The window slides over the last 24 hours and is shared by all senders, since only a time is
    // passed. Refused submissions are never stored, so they use up none of it.
    if (m_store.count_since(entry.received_at - DAY_MS) >= MAX_PER_DAY)
        return HttpReply::detail(429, QStringLiteral("今天收到的反馈太多啦，请明天再试"));
    const qint64 id = m_store.add(entry);
    return HttpReply::json(200, Json{{"ok", true}, {"id", id}});
}

} // namespace lintor::server
