#include "common/protocol.h"

#include <QTimeZone>
#include <QUuid>

namespace lintor {

QString new_message_id() {
    return QUuid::createUuid().toString(QUuid::Id128);
}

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

std::optional<QDateTime> parse_iso_time(const QString &raw) {
    QString text = raw.trimmed();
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
        const qsizetype sign_at = std::max(text.lastIndexOf(QChar('+')), text.lastIndexOf(QChar('-')));
        if (sign_at > t_at) {
            const QString offset = text.mid(sign_at + 1).remove(QChar(':'));
            if (offset.size() != 4)
                return std::nullopt;
            bool ok_h = false, ok_m = false;
            const int hours = offset.left(2).toInt(&ok_h);
            const int minutes = offset.mid(2).toInt(&ok_m);
            if (!ok_h || !ok_m || hours > 23 || minutes > 59)
                return std::nullopt;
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
        text = text.left(dot) + QChar('.') + (fraction + QStringLiteral("000")).left(3);
    }
    QDateTime parsed;
    for (const auto *format :
         {"yyyy-MM-ddTHH:mm:ss.zzz", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-ddTHH:mm", "yyyy-MM-dd"}) {
        parsed = QDateTime::fromString(text, QString::fromLatin1(format));
        if (parsed.isValid())
            break;
    }
    if (!parsed.isValid())
        return std::nullopt;
    parsed.setTimeZone(QTimeZone(offset_seconds));
    return parsed.toUTC();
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

std::optional<MessageEnvelope> MessageEnvelope::from_json(const Json &value) {
    if (!value.is_object())
        return std::nullopt;
    MessageEnvelope envelope;
    envelope.message_id = json_text(json_member(value, "message_id"));
    if (envelope.message_id.isEmpty())
        return std::nullopt;
    envelope.conversation_id = json_member(value, "conversation_id");
    envelope.sender_id = json_integer(json_member(value, "sender_id")).value_or(0);
    envelope.server_seq = json_integer(json_member(value, "server_seq")).value_or(0);
    envelope.server_received_at = json_text(json_member(value, "server_received_at"));
    const QString type = json_text(json_member(value, "content_type"));
    envelope.content_type = type.isEmpty() ? QStringLiteral("text") : type;
    envelope.content = json_text(json_member(value, "content"));
    envelope.reply = json_member(value, "reply");
    return envelope;
}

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
