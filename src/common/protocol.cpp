/*
 * Writes outgoing messages as JSON and checks what arrives before the rest of the program sees it.
 * MessageEnvelope::from_json passes each member through the small readers above it, which return
 * nothing for a value they refuse, and turns the first required member that fails into a refusal
 * with a reason. Optional members fall back to an empty value or a default instead. Times go out
 * through iso_from_datetime and are judged by parse_iso_time, whose result received_time uses only
 * as a test. The functions share no changing state.
 */
#include "common/protocol.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>

namespace lintor {

QString new_message_id() {
    return QUuid::createUuid().toString(QUuid::Id128);
}

// Converts to UTC first, so the fixed "+00:00" at the end is true for a time in any zone:
// 12:00:00.045 at +02:00 becomes "10:00:00.045000+00:00".
QString iso_from_datetime(const QDateTime &time) {
    const QDateTime utc = time.toUTC();
    QString text = utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    const qint64 micros = qint64(utc.time().msec()) * 1000;
    if (micros != 0)
        text += QStringLiteral(".%1").arg(micros, 6, 10, QChar('0'));
    return text + QStringLiteral("+00:00");
}

QString utc_now_iso() {
    // Qt clocks stop at milliseconds; the three extra digits keep the six-digit form.
    return iso_from_datetime(QDateTime::currentDateTimeUtc());
}

// Works by narrowing the text: blanks and a trailing "Z" are normalised, the offset is cut off,
// the fraction is brought to three digits, and what remains must have one of four exact lengths
// with its separators in fixed places.
std::optional<QDateTime> parse_iso_time(const QString &raw) {
    QString text = raw.trimmed();
    // A bare date has ten characters; nothing shorter can be a time.
    if (text.size() < 10)
        return std::nullopt;
    if (text.size() > 10 && text[10] == QChar(' '))
        text[10] = QChar('T');
    if (text.endsWith(QChar('Z')) || text.endsWith(QChar('z')))
        text = text.left(text.size() - 1) + QStringLiteral("+00:00");
    // Split off the offset; without one the time is UTC.
    int offset_seconds = 0;
    const qsizetype t_at = text.indexOf(QChar('T'));
    if (t_at >= 0) {
        // The date has hyphens of its own, so a sign counts as an offset only behind the "T". In
        // "2024-05-01T10:00" the last hyphen is at 7 and the "T" at 10, hence no offset.
        const qsizetype sign_at = std::max(text.lastIndexOf(QChar('+')), text.lastIndexOf(QChar('-')));
        if (sign_at > t_at) {
            // With the colon gone, "+05:30" and "+0530" read alike; "+05" leaves two digits and is
            // refused.
            const QString offset = text.mid(sign_at + 1).remove(QChar(':'));
            if (offset.size() != 4)
                return std::nullopt;
            bool ok_h = false, ok_m = false;
            const int hours = offset.left(2).toInt(&ok_h);
            const int minutes = offset.mid(2).toInt(&ok_m);
            if (!ok_h || !ok_m || hours > 23 || minutes > 59)
                return std::nullopt;
            // "+05:30" gives 5 * 3600 + 30 * 60 = 19800 seconds, "-05:30" gives -19800.
            offset_seconds = (hours * 3600 + minutes * 60) * (text[sign_at] == QChar('-') ? -1 : 1);
            text = text.left(sign_at);
        }
    }
    // Fractions longer than milliseconds are cut to what QDateTime holds.
    const qsizetype dot = text.indexOf(QChar('.'));
    if (dot >= 0) {
        QString fraction = text.mid(dot + 1);
        if (fraction.isEmpty() ||
            !std::all_of(fraction.begin(), fraction.end(), [](QChar c) { return c.isDigit(); }))
            return std::nullopt;
        // Pads, then cuts without rounding: "5" becomes "500", and "123999" becomes "123". The
        // length check below relies on exactly three digits.
        text = text.left(dot) + QChar('.') + (fraction + QStringLiteral("000")).left(3);
    }
    // "yyyy-MM-dd", then "THH:mm", ":ss" and ".zzz" as far as the text goes. Read by hand: every
    // received message and acknowledgement passes here, and QDateTime::fromString costs tens of
    // microseconds a call.
    const auto number = [&text](qsizetype from, qsizetype count) {
        int value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + int(c - u'0');
        }
        return value;
    };
    const auto separator = [&text](qsizetype at, char16_t expected) {
        return text[at].unicode() == expected;
    };
    // 10 is the date, 16 adds hours and minutes, 19 seconds, 23 milliseconds. A fraction straight
    // after the minutes makes 20 and is refused.
    const qsizetype length = text.size();
    if ((length != 10 && length != 16 && length != 19 && length != 23) || !separator(4, u'-') ||
        !separator(7, u'-'))
        return std::nullopt;
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    int hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
    if (length >= 16) {
        if (!separator(10, u'T') || !separator(13, u':'))
            return std::nullopt;
        hours = number(11, 2);
        minutes = number(14, 2);
    }
    if (length >= 19) {
        if (!separator(16, u':'))
            return std::nullopt;
        seconds = number(17, 2);
    }
    if (length == 23) {
        if (!separator(19, u'.'))
            return std::nullopt;
        milliseconds = number(20, 3);
    }
    const QTime time(hours, minutes, seconds, milliseconds);
    // A -1 for month, day or a clock field already makes QDate or QTime invalid. The year needs
    // its own test because QDate accepts negative years.
    if (number(0, 4) < 0 || !date.isValid() || !time.isValid())
        return std::nullopt;
    // The fields are local to the offset, so "10:00" with "+02:00" comes back as 08:00 UTC.
    return QDateTime(date, time, QTimeZone(offset_seconds)).toUTC();
}

Json MessageSend::to_json() const {
    Json frame = Json::object();
    frame["type"] = "message.send";
    frame["message_id"] = ustr(message_id);
    frame["conversation_id"] = conversation_id;
    frame["client_sent_at"] = ustr(client_sent_at);
    frame["content_type"] = ustr(content_type);
    frame["content"] = ustr(content);
    if (!reply_to_id.isEmpty())
        frame["reply_to_id"] = ustr(reply_to_id);
    return frame;
}

// The type is tested first because json_integer also reads decimal text: 42 passes, "42" does not.
std::optional<qint64> server_seq_of(const Json &value) {
    if (!value.is_number_integer())
        return std::nullopt;
    const std::optional<qint64> number = json_integer(value);
    if (!number || *number <= 0)
        return std::nullopt;
    return number;
}

// Length is counted in UTF-16 units after conversion, and one unfit character anywhere refuses the
// whole id; nothing is trimmed or repaired.
std::optional<QString> received_message_id(const Json &value) {
    if (!value.is_string())
        return std::nullopt;
    const QString id = qstr(value.get_ref<const std::string &>());
    if (id.isEmpty() || id.size() > MAX_RECEIVED_ID_CHARS)
        return std::nullopt;
    // Ids name rows and page entries exactly: one of blanks alone, or padded with invisible
    // characters, would stand for a message nobody could tell apart from another.
    const auto unfit = [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7f || c.isSpace() ||
               c.category() == QChar::Other_Format;
    };
    if (std::any_of(id.begin(), id.end(), unfit))
        return std::nullopt;
    return id;
}

std::optional<qint64> received_account_id(const Json &value) {
    // Booleans are turned away before json_integer sees them, so true can't pass as account 1.
    if (value.is_boolean())
        return std::nullopt;
    const std::optional<qint64> id = json_integer(value);
    if (!id || *id <= 0)
        return std::nullopt;
    return id;
}

// Checks the byte length before converting or parsing, then returns the text unchanged: a time
// sent with "Z" keeps its "Z".
std::optional<QString> received_time(const Json &value) {
    if (!value.is_string() || value.get_ref<const std::string &>().size() > size_t(MAX_RECEIVED_TIME_CHARS))
        return std::nullopt;
    const QString text = qstr(value.get_ref<const std::string &>());
    if (!parse_iso_time(text))
        return std::nullopt;
    return text;
}

// Checks run in the order below and stop at the first failure, so `problem` names one reason only.
// It is left untouched on success.
std::optional<MessageEnvelope> MessageEnvelope::from_json(const Json &value, QString *problem) {
    const auto refuse = [problem](const char *why) -> std::optional<MessageEnvelope> {
        if (problem)
            *problem = QString::fromLatin1(why);
        return std::nullopt;
    };
    if (!value.is_object())
        return refuse("not an object");
    MessageEnvelope envelope;
    const std::optional<QString> id = received_message_id(json_member(value, "message_id"));
    if (!id)
        return refuse("no valid message_id");
    envelope.message_id = *id;

    const Json &conversation = json_member(value, "conversation_id");
    // The id keeps its JSON type, so a number goes back out as a number. The limit for text is
    // counted in bytes here, not characters.
    const bool conversation_ok =
        (conversation.is_number_integer() && json_integer(conversation)) ||
        (conversation.is_string() && !conversation.get_ref<const std::string &>().empty() &&
         conversation.get_ref<const std::string &>().size() <= size_t(MAX_RECEIVED_ID_CHARS));
    if (!conversation_ok)
        return refuse("no valid conversation_id");
    envelope.conversation_id = conversation;

    const std::optional<qint64> sender_id = received_account_id(json_member(value, "sender_id"));
    if (!sender_id)
        return refuse("no valid sender_id");
    envelope.sender_id = *sender_id;

    const std::optional<qint64> seq = server_seq_of(json_member(value, "server_seq"));
    if (!seq)
        return refuse("no valid server_seq");
    envelope.server_seq = *seq;

    // A type this client does not know is shown as text, so it must at least read as a name.
    const Json &type = json_member(value, "content_type");
    // A missing, null or empty type keeps the default "text". "voice-note.v2" would pass as a
    // name, "voice note" would refuse the whole message.
    if (!type.is_null()) {
        static const QRegularExpression name(
            QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_.-]*")));
        if (!type.is_string() ||
            type.get_ref<const std::string &>().size() > size_t(MAX_RECEIVED_TYPE_CHARS) ||
            !name.match(qstr(type.get_ref<const std::string &>())).hasMatch())
            return refuse("content_type is not a name");
        if (!type.get_ref<const std::string &>().empty())
            envelope.content_type = qstr(type.get_ref<const std::string &>());
    }

    const Json &content = json_member(value, "content");
    if (!content.is_string())
        return refuse("no content text");
    envelope.content = qstr(content.get_ref<const std::string &>());
    // Measured after conversion, in UTF-16 units; empty content is allowed.
    if (envelope.content.size() > MAX_RECEIVED_CONTENT_CHARS)
        return refuse("content too long");

    envelope.server_received_at = received_time(json_member(value, "server_received_at")).value_or(QString());
    // An unusable reply costs only the reference, never the message. The bound is 4 * 16384 =
    // 65536 bytes of serialised JSON.
    const Json &reply = json_member(value, "reply");
    // A reference repeats the referenced content; one far larger than any message is none.
    if (reply.is_object() && !reply.empty() &&
        dump_json(reply).size() <= size_t(4 * MAX_RECEIVED_CONTENT_CHARS))
        envelope.reply = reply;
    return envelope;
}

// Writes every key, even for empty values: an empty time and a null reply read back through
// from_json as the same empty time and null reply.
Json MessageEnvelope::to_json() const {
    Json value = Json::object();
    value["message_id"] = ustr(message_id);
    value["conversation_id"] = conversation_id;
    value["sender_id"] = sender_id;
    value["server_seq"] = server_seq;
    value["server_received_at"] = ustr(server_received_at);
    value["content_type"] = ustr(content_type);
    value["content"] = ustr(content);
    value["reply"] = reply;
    return value;
}

QString conversation_key(const Json &conversation_id) {
    return json_text(conversation_id);
}

} // namespace lintor
