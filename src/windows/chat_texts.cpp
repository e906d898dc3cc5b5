/*
 * Turns raw message fields into the short texts of the chat page: time separators, file names and
 * sizes, quote descriptions, link anchors and the event group label. Message content is text that
 * may hold a JSON object; the readers parse it through json_object and fall back to a default
 * name, a bare label or the raw text when it is none. No state is kept between calls, so a caller
 * that wants a time shortened passes in the current time as well.
 */
#include "windows/chat_texts.h"

#include "common/bidi_text.h"

#include "common/json.h"
#include "common/protocol.h"
#include "common/validators.h"

#include <QTimeZone>

#include <cmath>

namespace lintor {

namespace {

constexpr qint64 SEPARATOR_PAUSE_SECONDS = 300;
constexpr int REFERENCE_NAME_LIMIT = 120;

QString last_path_component(const QString &path) {
    // Both kinds of separator count, so "C:\a/b.txt" gives "b.txt". With neither present the
    // larger index is -1 and the whole text is the name.
    const qsizetype cut = std::max(path.lastIndexOf(QChar('/')), path.lastIndexOf(QChar('\\')));
    return cut < 0 ? path : path.mid(cut + 1);
}

std::optional<Json> json_object(const QString &content) {
    auto parsed = parse_json(content);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}

QString name_of(const Json &object) {
    // The path is cut off before the name is cleaned, and the default is chosen on the final
    // result, so a name that ends up empty on the way is replaced too.
    const QString name = visible_file_name(last_path_component(json_text(json_member(object, "file_name"))));
    return name.isEmpty() ? DEFAULT_FILE_NAME : name;
}

// The size as a whole number of bytes: missing or empty counts as 0, anything that is not a
// number makes the size unknown.
std::optional<qint64> size_of(const Json &object) {
    const Json &size = json_member(object, "size");
    if (size.is_null())
        return 0;
    if (size.is_boolean())
        return size.get<bool>() ? 1 : 0;
    if (size.is_number_integer())
        return size.get<qint64>();
    if (size.is_number_unsigned())
        return qint64(std::min<quint64>(size.get<quint64>(), quint64(INT64_MAX)));
    if (size.is_number_float()) {
        const double value = size.get<double>();
        if (!std::isfinite(value))
            return std::nullopt;
        // Clamped before the cast, because converting a double beyond the range of qint64 is
        // undefined; 9.0e18 lies just inside the limit of about 9.22e18. The fraction is dropped:
        // 1536.9 gives 1536.
        return qint64(std::trunc(std::clamp(value, -9.0e18, 9.0e18)));
    }
    if (size.is_string()) {
        const QString text = qstr(size.get<std::string>()).trimmed();
        if (text.isEmpty())
            return 0;
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        // Text that is no whole number, such as "12.5" or "3 KB", falls through to unknown.
        if (ok)
            return value;
    }
    return std::nullopt;
}

// Relabels the local date and time as UTC without converting them, so a daylight saving change
// between two readings adds or removes no time.
QDateTime wall_clock(const QDateTime &local) {
    return QDateTime(local.date(), local.time(), Qt::UTC);
}

} // namespace

std::optional<QDateTime> message_local_time(const QString &time_text) {
    if (time_text.isEmpty())
        return std::nullopt;
    const auto parsed = parse_iso_time(time_text);
    if (!parsed)
        return std::nullopt;
    return parsed->toLocalTime();
}

QString separator_text(const QDateTime &local, const QDateTime &now) {
    if (local.date() == now.date())
        return local.toString(QStringLiteral("HH:mm"));
    // The calendar year decides, not the distance: on 2 January a message from 31 December already
    // shows its year.
    if (local.date().year() == now.date().year())
        return local.toString(QStringLiteral("MM月dd日 HH:mm"));
    return local.toString(QStringLiteral("yyyy年MM月dd日 HH:mm"));
}

bool separated_by_pause(const QDateTime &previous_local, const QDateTime &local) {
    // The distance counts in both directions, so a message stamped well before the previous one is
    // separated too. 299 seconds give false, 300 give true.
    return std::abs(wall_clock(previous_local).secsTo(wall_clock(local))) >= SEPARATOR_PAUSE_SECONDS;
}

QString event_time_text(const QDateTime &local, const QDateTime &now) {
    return separator_text(local, now);
}

FileSummary file_summary(const QString &content) {
    const auto object = json_object(content);
    if (!object)
        return {DEFAULT_FILE_NAME, {}};
    const auto size = size_of(*object);
    // An unreadable size discards the name as well, while a missing size counts as 0 and keeps the
    // name beside "0 B".
    if (!size)
        return {DEFAULT_FILE_NAME, {}};
    FileSummary summary{name_of(*object), {}};
    // 1572864 bytes give "1.5 MB" and 1536 bytes give "2 KB"; a negative size ends in the last
    // branch as "0 B".
    if (*size >= 1048576)
        summary.size_text = QString::number(double(*size) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    else if (*size >= 1024)
        // Rounded to the nearest kibibyte: one byte short of a mebibyte reads "1024 KB", not "1023 KB".
        summary.size_text = QString::number(std::llround(double(*size) / 1024.0)) + QStringLiteral(" KB");
    else
        // A note of 28 bytes is not "1 KB".
        summary.size_text = QString::number(std::max<qint64>(0, *size)) + QStringLiteral(" B");
    return summary;
}

QString file_display_name(const QString &content) {
    const auto object = json_object(content);
    return object ? name_of(*object) : DEFAULT_FILE_NAME;
}

QString reference_description(const QString &content_type, const QString &content) {
    if (content_type == QLatin1String("image"))
        return IMAGE_PLACEHOLDER_TEXT;
    const auto object = json_object(content);
    if (!object)
        return QStringLiteral("[文件]");
    return QStringLiteral("[文件] ") + name_of(*object).left(REFERENCE_NAME_LIMIT);
}

QString link_url(const QString &content) {
    QString url;
    if (const auto object = json_object(content))
        url = json_text(json_member(*object, "url"));
    else
        url = content;
    // Content that is no JSON object is tried as the address itself. Both sources pass this one
    // test, so callers can take an empty result as "no link".
    return is_web_url(url) ? url : QString();
}

QString link_html(const QString &url, const QString &colour) {
    QString escaped = url.toHtmlEscaped();
    // toHtmlEscaped leaves single quotes as they are.
    escaped.replace(QChar('\''), QStringLiteral("&#x27;"));
    if (colour.isEmpty())
        return QStringLiteral("<a href=\"%1\">%1</a>").arg(escaped);
    // Both values go into one arg call. Chained calls would search the address just inserted for
    // markers, and an address may well contain "%2F".
    return QStringLiteral("<a href=\"%1\" style=\"color: %2;\">%1</a>").arg(escaped, colour.toHtmlEscaped());
}

QString event_group_text(int count, bool expanded) {
    return QString::number(count) + QStringLiteral(" 条互动动态 · ") +
           (expanded ? QStringLiteral("收起") : QStringLiteral("展开"));
}

} // namespace lintor
