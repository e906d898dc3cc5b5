#include "server/realtime_hub.h"

#include "common/protocol.h"
#include "common/vocabulary.h"
#include "server/account_store.h"
#include "server/attachment_store.h"
#include "server/credentials.h"
#include "server/message_store.h"
#include "server/session_store.h"
#include "server/user_error.h"

#include <QSslSocket>
#include <QTimer>
#include <QUrlQuery>

namespace lintor::server {
namespace {

constexpr qint64 MAX_INCOMING_MESSAGE = 1 << 20;
constexpr int MAX_FRAME_CHARS = 64 * 1024;
constexpr int MAX_JSON_DEPTH = 16;
constexpr int MAX_CONTENT_CHARS = 4000;
constexpr int MAX_CLIENT_TIME_CHARS = 64;
constexpr int CLOSE_GRACE_MS = 5000;
constexpr int CLOSE_UNPAIRED = 4403;
// Neither code ends the client's session: it reconnects after its back-off and catches up. Both
// are 1008: Qt 6.4's WebSocket client takes 1012 to 2999 for a protocol error (1002), so 1013
// would reach it as a fault of the server's; the reason tells the two apart.
constexpr int CLOSE_NOT_READING = 1008;
constexpr int CLOSE_TOO_MANY = 1008;

// Ends a connection politely, and for good once the peer has had time to answer the close.
void close_firmly(QWebSocket *socket, int code, const QString &reason) {
    // The cast is needed because Qt's enum has no names for application codes such as 4401 and
    // 4403.
    socket->close(static_cast<QWebSocketProtocol::CloseCode>(code), reason);
    // The socket is the timer's context object, so the timer dies with it and abort() is not
    // called on a deleted socket.
    QTimer::singleShot(CLOSE_GRACE_MS, socket, [socket] { socket->abort(); });
}

const QStringList &client_content_types() {
    // Takes the first six entries, so the order of CONTENT_TYPES matters: a type inserted among
    // them changes what clients may send.
    static const QStringList types = CONTENT_TYPES.mid(0, 6);
    return types;
}

// nlohmann's parser is not recursive, but freeing and printing a value are; a frame nested
// deeper than any real frame is refused before it is parsed.
bool nesting_within(const QString &text, int limit) {
    // Counts open brackets outside strings. With a limit of 16, the seventeenth nested bracket
    // ends the scan; "[[1]]" reaches 2. Unbalanced text can pass and is left to the parser.
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (QChar c : text) {
        // Brackets inside a string are plain text. A backslash shields the next character, so an
        // escaped quote does not end the string.
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == QChar('\\'))
                escaped = true;
            else if (c == QChar('"'))
                in_string = false;
            continue;
        }
        if (c == QChar('"'))
            in_string = true;
        else if (c == QChar('{') || c == QChar('['))
            depth += 1;
        else if (c == QChar('}') || c == QChar(']'))
            depth -= 1;
        if (depth > limit)
            return false;
    }
    return true;
}

// Counts a surrogate pair once: a letter followed by one emoji outside the basic plane has size 3
// but counts as 2. A lone surrogate counts as one.
qsizetype code_points(const QString &text) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!(text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()))
            ++count;
    }
    return count;
}

// Accepts 16 to 64 ASCII letters, digits, underscores and hyphens. The test against 128 is needed
// because isLetterOrNumber() also accepts letters of other scripts.
bool is_message_id(const Json &value) {
    if (!value.is_string())
        return false;
    const QString id = qstr(value.get<std::string>());
    if (id.size() < 16 || id.size() > 64)
        return false;
    for (QChar c : id) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QChar('_') && c != QChar('-'))
            return false;
    }
    return true;
}

// Clients see an unset text as JSON null rather than as an empty string.
Json nullable(const QString &text) {
    return text.isEmpty() ? Json() : Json(ustr(text));
}

// The "message.new" frame: the envelope itself, typed.
Json new_message_frame(const MessageEnvelope &envelope) {
    Json frame = Json{{"type", "message.new"}};
    const Json fields = envelope.to_json();
    // The fields are copied after "type" is set, so an envelope field of that name would replace
    // it.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        frame[it.key()] = it.value();
    return frame;
}

Json error_frame(const char *code, const QString &detail, const Json &message_id) {
    Json frame = Json{{"type", "error"}, {"code", code}, {"detail", ustr(detail)}};
    if (is_message_id(message_id))
        frame["message_id"] = message_id;
    return frame;
}

} // namespace

RealtimeHub::RealtimeHub(const AccountStore &accounts, const SessionStore &sessions, MessageStore &messages,
                         int sync_page_size, std::function<qint64()> clock_ms, SendQuota::Limits send_limits,
                         const AttachmentStore *attachments, QObject *parent)
    : QObject(parent), m_accounts(accounts), m_sessions(sessions), m_messages(messages),
      m_attachments(attachments), m_sync_page_size(qMax(1, sync_page_size)), m_clock_ms(std::move(clock_ms)),
      m_quota(m_clock_ms, send_limits) {
    m_presence_timer.setInterval(250);
    connect(&m_presence_timer, &QTimer::timeout, this, &RealtimeHub::announce_settled_offline);
}

// The signals are cut before abort(), because a reported disconnection would run on_disconnected
// and erase from the map during this walk. The sockets themselves are freed with the map.
RealtimeHub::~RealtimeHub() {
    for (auto &[socket, connection] : m_connections) {
        socket->disconnect(this);
        socket->abort();
    }
}

void RealtimeHub::attach(std::unique_ptr<QWebSocket> socket, QSslSocket *tls) {
    const QString token =
        QUrlQuery(socket->requestUrl()).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    const std::optional<qint64> account = m_sessions.account_for(token, SessionStore::Kind::Desktop);
    const std::optional<Account> record = account ? m_accounts.find(*account) : std::nullopt;
    if (!record || !record->conversation_id) {
        // Either refused during the handshake already, or the session ended (or the pairing)
        // between the handshake and now.
        QWebSocket *raw = socket.release();
        if (raw->state() != QAbstractSocket::ConnectedState) {
            raw->deleteLater();
            return;
        }
        connect(raw, &QWebSocket::disconnected, raw, &QObject::deleteLater);
        if (record)
            close_firmly(raw, CLOSE_UNPAIRED, QStringLiteral("unpaired"));
        else
            close_firmly(raw, 4401, QStringLiteral("auth.expired"));
        return;
    }

    // The handshake refuses an account at the limit already; this catches upgrades that were
    // under way together when it was reached.
    if (connection_count(*account) >= MAX_CONNECTIONS) {
        QWebSocket *raw = socket.release();
        connect(raw, &QWebSocket::disconnected, raw, &QObject::deleteLater);
        close_firmly(raw, CLOSE_TOO_MANY, QStringLiteral("too many connections"));
        return;
    }

    QWebSocket *raw = socket.get();
    raw->setMaxAllowedIncomingMessageSize(MAX_INCOMING_MESSAGE);
    raw->setMaxAllowedIncomingFrameSize(MAX_INCOMING_MESSAGE);
    // A socket back within the grace of the last one's close is no change for the partner.
    const bool was_online = connection_count(*account) > 0 || m_going_offline.remove(*account) > 0;
    m_connections.emplace(raw, Connection{std::move(socket), tls, *account, Credentials::digest(token)});
    connect(raw, &QWebSocket::textMessageReceived, this,
            [this, raw](const QString &text) { on_text(raw, text); });
    connect(raw, &QWebSocket::binaryMessageReceived, this, [this, raw](const QByteArray &) {
        send_error(raw, "bad_frame", QStringLiteral("只接受文本帧"));
    });
    connect(raw, &QWebSocket::disconnected, this, [this, raw] { on_disconnected(raw); });
    connect(raw, &QWebSocket::bytesWritten, this, [this, raw] { continue_sync(raw); });

    send_snapshot(raw, *account);
    if (!was_online)
        announce_presence(*account, true);
}

void RealtimeHub::on_disconnected(QWebSocket *socket) {
    auto found = m_connections.find(socket);
    if (found == m_connections.end())
        return;
    const qint64 account = found->second.account_id;
    found->second.socket.release()->deleteLater();
    m_connections.erase(found);
    if (connection_count(account) == 0) {
        m_going_offline.insert(account, m_clock_ms());
        if (!m_presence_timer.isActive())
            m_presence_timer.start();
    }
}

void RealtimeHub::announce_settled_offline() {
    const qint64 now = m_clock_ms();
    QList<qint64> settled;
    for (auto it = m_going_offline.cbegin(); it != m_going_offline.cend(); ++it) {
        if (now - it.value() >= PRESENCE_GRACE_MS)
            settled.append(it.key());
    }
    for (qint64 account : settled) {
        m_going_offline.remove(account);
        announce_presence(account, false);
    }
    if (m_going_offline.isEmpty())
        m_presence_timer.stop();
}

void RealtimeHub::close_sessions(const QList<QString> &session_digests, int code, const char *frame_type) {
    const QSet<QString> ended(session_digests.begin(), session_digests.end());
    // Collected first: closing may report the disconnection while the map is being walked.
    QList<QWebSocket *> closing;
    for (const auto &[socket, connection] : m_connections) {
        if (ended.contains(connection.session_digest))
            closing.append(socket);
    }
    // The collected pointers hold even if a close reports the disconnection at once, since
    // on_disconnected only schedules the deletion. The frame has to go out before the close; its
    // type doubles as the close reason.
    for (QWebSocket *socket : closing) {
        send(socket, Json{{"type", frame_type}});
        close_firmly(socket, code, QString::fromLatin1(frame_type));
    }
}

void RealtimeHub::end_conversation(const QList<qint64> &account_ids) {
    QList<QWebSocket *> closing;
    for (const auto &[socket, connection] : m_connections) {
        if (account_ids.contains(connection.account_id))
            closing.append(socket);
    }
    // No frame comes first here: the close code alone tells the client what happened.
    for (QWebSocket *socket : closing)
        close_firmly(socket, CLOSE_UNPAIRED, QStringLiteral("unpaired"));
}

// Sends a plain going-away close without the abort timer. Server::stop() destroys the hub right
// afterwards, and the destructor aborts what is still open.
void RealtimeHub::close_all() {
    QList<QWebSocket *> closing;
    for (const auto &[socket, connection] : m_connections)
        closing.append(socket);
    for (QWebSocket *socket : closing)
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
}

// Counts sockets, not devices or sessions, by walking the whole map; attach and on_disconnected
// rely on it to find the first and the last one.
int RealtimeHub::connection_count(qint64 account_id) const {
    int count = 0;
    for (const auto &[socket, connection] : m_connections)
        count += connection.account_id == account_id ? 1 : 0;
    return count;
}

void RealtimeHub::on_text(QWebSocket *socket, const QString &text) {
    auto found = m_connections.find(socket);
    if (found == m_connections.end())
        return;
    const qint64 account_id = found->second.account_id;
    // A session can be ended by another process sharing the data folder; check before acting.
    if (!m_sessions.is_live_digest(found->second.session_digest)) {
        send(socket, Json{{"type", "auth.expired"}});
        close_firmly(socket, 4401, QStringLiteral("auth.expired"));
        return;
    }
    if (text.size() > MAX_FRAME_CHARS) {
        send_error(socket, "frame_too_large", QStringLiteral("消息太大了"));
        return;
    }
    std::optional<Json> frame = nesting_within(text, MAX_JSON_DEPTH) ? parse_json(text) : std::nullopt;
    if (!frame || !frame->is_object()) {
        send_error(socket, "bad_json", QStringLiteral("无法识别的消息格式"));
        return;
    }
    const Json &type = json_member(*frame, "type");
    try {
        if (type == "message.sync")
            handle_sync(socket, *frame);
        else if (type == "message.send")
            handle_send(socket, account_id, *frame);
        else if (type == "ping")
            send(socket, Json{{"type", "pong"}});
        else
            send_error(socket, "unknown_type", QStringLiteral("不支持的消息类型"));
    } catch (const UserError &error) {
        send_error(socket, "rejected", error.detail(), json_member(*frame, "message_id"));
    } catch (const std::exception &failure) {
        qWarning("lintor-server: realtime frame failed: %s", failure.what());
        send_error(socket, "server_error", QStringLiteral("服务器内部错误，请稍后重试"),
                   json_member(*frame, "message_id"));
    }
}

void RealtimeHub::handle_sync(QWebSocket *socket, const Json &frame) {
    const Json &raw_after = json_member(frame, "after_seq");
    const std::optional<qint64> after =
        raw_after.is_null() ? std::optional<qint64>(0) : json_integer(raw_after);
    if (!after || *after < 0) {
        send_error(socket, "bad_after_seq", QStringLiteral("同步位置无效"));
        return;
    }
    auto found = m_connections.find(socket);
    if (found == m_connections.end())
        return;
    // The newest request is what the client waits for; the pages of an older one are dropped.
    found->second.syncing = true;
    found->second.sync_after = *after;
    found->second.sync_cursor = *after;
    continue_sync(socket);
}

// Page after page until the client has everything (a client asks once per connection), but only
// while the socket takes them: a reader that stops reading stops the pages, not the server. The
// socket's bytesWritten brings it back here as the queue drains.
void RealtimeHub::continue_sync(QWebSocket *socket) {
    auto found = m_connections.find(socket);
    if (found == m_connections.end() || !found->second.syncing)
        return;
    const std::optional<Account> account = m_accounts.find(found->second.account_id);
    while (found->second.syncing && !found->second.overflowed &&
           queued_bytes(found->second) < SYNC_LOW_WATER_BYTES) {
        Connection &connection = found->second;
        QList<MessageEnvelope> page;
        if (account && account->conversation_id)
            page = m_messages.after(*account->conversation_id, connection.sync_cursor, m_sync_page_size);
        Json messages = Json::array();
        for (const MessageEnvelope &message : page)
            messages.push_back(message.to_json());
        const bool has_more = page.size() == m_sync_page_size;
        if (!page.isEmpty())
            connection.sync_cursor = page.last().server_seq;
        connection.syncing = has_more;
        send(socket, Json{{"type", "message.sync.result"},
                          {"messages", messages},
                          {"after_seq", connection.sync_after},
                          {"next_after_seq", connection.sync_cursor},
                          {"has_more", has_more}});
    }
}

void RealtimeHub::handle_send(QWebSocket *socket, qint64 account_id, const Json &frame) {
    const Json &message_id = json_member(frame, "message_id");
    if (!is_message_id(message_id)) {
        send_error(socket, "bad_message_id", QStringLiteral("消息 ID 无效"), message_id);
        return;
    }
    const std::optional<Account> account = m_accounts.find(account_id);
    if (!account || !account->conversation_id) {
        send_error(socket, "not_paired", QStringLiteral("还没有绑定另一半"), message_id);
        return;
    }
    const std::optional<qint64> conversation = json_integer(json_member(frame, "conversation_id"));
    if (!conversation || *conversation != *account->conversation_id) {
        send_error(socket, "bad_conversation", QStringLiteral("不能发送到这个会话"), message_id);
        return;
    }
    const Json &raw_type = json_member(frame, "content_type");
    const QString content_type = raw_type.is_null()     ? QStringLiteral("text")
                                 : raw_type.is_string() ? qstr(raw_type.get<std::string>())
                                                        : QString();
    if (!client_content_types().contains(content_type)) {
        send_error(socket, "bad_content_type", QStringLiteral("不支持的消息类型"), message_id);
        return;
    }
    const Json &raw_content = json_member(frame, "content");
    QString content = raw_content.is_string() ? qstr(raw_content.get<std::string>()) : QString();
    const qsizetype length = code_points(content);
    if (length < 1 || length > MAX_CONTENT_CHARS) {
        send_error(socket, "bad_content", QStringLiteral("消息内容需为 1 到 4000 个字符"), message_id);
        return;
    }
    if (content_type != QLatin1String("text")) {
        const std::optional<Json> object = parse_json(content);
        if (!object || !object->is_object()) {
            send_error(socket, "bad_content", QStringLiteral("消息内容格式无效"), message_id);
            return;
        }
        if (content_type == QLatin1String("file"))
            content = with_recorded_file_name(*object, *conversation);
    }
    const Json &reply_to = json_member(frame, "reply_to_id");
    if (!reply_to.is_null() && !is_message_id(reply_to)) {
        send_error(socket, "bad_reply", QStringLiteral("回复的消息 ID 无效"), message_id);
        return;
    }
    const Json &sent_at = json_member(frame, "client_sent_at");
    switch (m_quota.take(account->id, qint64(content.toUtf8().size()))) {
    case SendQuota::Verdict::Allowed:
        break;
    case SendQuota::Verdict::TooFast: {
        // The client sends the message again after the wait: refused for speed is not refused.
        Json frame = error_frame("rate_limited", QStringLiteral("发送太快了，请稍等几秒再发"), message_id);
        frame["retry_after_ms"] = m_quota.next_message_in_ms(account->id);
        send(socket, frame);
        return;
    }
    case SendQuota::Verdict::OverQuota:
        send_error(socket, "quota_exceeded",
                   QStringLiteral("今天发送的内容已达上限（每天 %1 MiB），请明天再发")
                       .arg(m_quota.limits().bytes_per_day >> 20),
                   message_id);
        return;
    }

    MessageStore::Incoming incoming;
    incoming.conversation_id = *account->conversation_id;
    incoming.sender_id = account->id;
    incoming.message_id = qstr(message_id.get<std::string>());
    incoming.content_type = content_type;
    incoming.content = content;
    incoming.reply_to_id = reply_to.is_string() ? qstr(reply_to.get<std::string>()) : QString();
    incoming.client_sent_at =
        sent_at.is_string() ? qstr(sent_at.get<std::string>()).left(MAX_CLIENT_TIME_CHARS) : QString();
    const MessageStore::Appended stored = m_messages.append(incoming);

    send(socket, Json{{"type", "message.ack"},
                      {"message_id", ustr(stored.envelope.message_id)},
                      {"server_seq", stored.envelope.server_seq},
                      {"server_received_at", ustr(stored.envelope.server_received_at)}});
    // A retry of a stored message is only acknowledged again: the partner already has it or
    // gets it with the next catch-up.
    if (stored.duplicate)
        return;
    const Json message = new_message_frame(stored.envelope);
    if (const std::optional<Account> partner = m_accounts.partner(*account))
        send_to_account(partner->id, message);
}

// A file message names its file as its sender wrote it; the partner is shown the name the upload
// was kept under, which the object store checked (no path, no control or direction characters).
// A message about an attachment this server does not keep for the conversation stays as sent.
QString RealtimeHub::with_recorded_file_name(Json content, qint64 conversation_id) const {
    std::optional<Attachment> attachment;
    for (const char *key : {"attachment_id", "file_id"}) {
        const Json &id = json_member(content, key);
        if (!attachment && m_attachments && id.is_string())
            attachment = m_attachments->find(json_text(id));
    }
    if (attachment && attachment->conversation_id == conversation_id &&
        attachment->kind == QLatin1String("file"))
        content["file_name"] = ustr(attachment->filename);
    return dump_json_qstring(content);
}

// Tells a new socket who is there. It must run after attach has entered the socket in the map; the
// account itself is listed as online without a count, its partner only with an open socket.
void RealtimeHub::send_snapshot(QWebSocket *socket, qint64 account_id) {
    const std::optional<Account> account = m_accounts.find(account_id);
    if (!account)
        return;
    Json states = Json::array({m_accounts.user_state(*account)});
    Json online = Json::array({account->id});
    if (const std::optional<Account> partner = m_accounts.partner(*account)) {
        states.push_back(m_accounts.user_state(*partner));
        if (connection_count(partner->id) > 0)
            online.push_back(partner->id);
    }
    send(socket, Json{{"type", "presence.snapshot"}, {"user_states", states}, {"online_user_ids", online}});
}

void RealtimeHub::announce_presence(qint64 account_id, bool online) {
    const std::optional<Account> account = m_accounts.find(account_id);
    if (!account || !account->conversation_id)
        return;
    const std::optional<Account> partner = m_accounts.partner(*account);
    Json frame = Json{{"type", "presence.changed"}, {"user_id", account->id}, {"online", online}};
    // The line is history only (the frame is what the partner's pet shows), so an account that
    // comes and goes often leaves one line a minute, not one per reconnect.
    const qint64 now = m_clock_ms();
    const auto last_line = m_last_presence_line.constFind(account_id);
    const bool keep_line =
        last_line == m_last_presence_line.cend() || now - *last_line >= PRESENCE_LINE_INTERVAL_MS;
    if (keep_line)
        try {
            m_last_presence_line.insert(account_id, now);
            const MessageEnvelope line = m_messages.append_event(
                *account->conversation_id, account->id, QStringLiteral("presence"), Json{{"online", online}});
            frame["timeline_message"] = line.to_json();
        } catch (const std::exception &) {
            // The presence itself still counts even when its timeline line could not be kept.
        }
    if (partner)
        send_to_account(partner->id, frame);
}

// Sends two frames: status.changed for the current state, then the stored timeline event as
// message.new. An account without a conversation gets only the first, on its own sockets.
void RealtimeHub::announce_status(qint64 account_id) {
    const std::optional<Account> account = m_accounts.find(account_id);
    if (!account)
        return;
    send_to_conversation(account_id, Json{{"type", "status.changed"},
                                          {"user_id", account->id},
                                          {"status_code", nullable(account->status_code)}});
    if (!account->conversation_id)
        return;
    Json content = Json{{"status_code", nullable(account->status_code)}};
    // A cleared status is announced with a null code and no label at all.
    if (!account->status_code.isEmpty()) {
        // Custom codes are looked up in the account's own record, built-in ones in the shared
        // vocabulary. The client gets the finished text.
        const QString label =
            is_custom_status(account->status_code)
                ? json_text(json_member(account->custom_statuses, ustr(account->status_code)))
                : status_label(account->status_code);
        content["status_label"] = ustr(label);
    }
    const MessageEnvelope line =
        m_messages.append_event(*account->conversation_id, account->id, QStringLiteral("status"), content);
    send_to_conversation(account_id, new_message_frame(line));
}

void RealtimeHub::announce_avatar(qint64 account_id) {
    const std::optional<Account> account = m_accounts.find(account_id);
    if (!account)
        return;
    send_to_conversation(account_id, Json{{"type", "avatar.changed"},
                                          {"user_id", account->id},
                                          {"avatar", m_accounts.avatar_value(*account)}});
}

void RealtimeHub::announce_state_animations(qint64 account_id) {
    const std::optional<Account> account = m_accounts.find(account_id);
    if (!account)
        return;
    send_to_conversation(account_id, Json{{"type", "state-gifs.changed"},
                                          {"user_id", account->id},
                                          {"state_gifs", account->state_animations},
                                          {"custom_statuses", account->custom_statuses}});
}

// What waits to go out to the peer. Behind TLS, QWebSocket counts only the bytes not yet
// encrypted; those already encrypted wait in the TLS socket, and that is where a peer that
// stopped reading leaves them.
qint64 RealtimeHub::queued_bytes(const Connection &connection) {
    qint64 queued = connection.socket->bytesToWrite();
    if (connection.tls)
        queued += connection.tls->encryptedBytesToWrite();
    return queued;
}

void RealtimeHub::send(QWebSocket *socket, const Json &frame) {
    auto found = m_connections.find(socket);
    if (found != m_connections.end() && found->second.overflowed)
        return;
    socket->sendTextMessage(QString::fromStdString(dump_json(frame)));
    if (found == m_connections.end() || queued_bytes(found->second) <= MAX_QUEUED_BYTES)
        return;
    // Closed from the event loop: callers may be walking the connections right now.
    found->second.overflowed = true;
    found->second.syncing = false;
    QTimer::singleShot(0, socket, [socket] {
        socket->close(static_cast<QWebSocketProtocol::CloseCode>(CLOSE_NOT_READING),
                      QStringLiteral("not reading"));
        // Its close frame waits behind what it does not read; the bytes are dropped, not kept.
        socket->abort();
    });
}

void RealtimeHub::send_error(QWebSocket *socket, const char *code, const QString &detail,
                             const Json &message_id) {
    send(socket, error_frame(code, detail, message_id));
}

void RealtimeHub::send_to_account(qint64 account_id, const Json &frame) {
    for (const auto &[socket, connection] : m_connections) {
        if (connection.account_id == account_id)
            send(socket, frame);
    }
}

// Includes the account's own sockets, so its other devices follow a change as well. Without a
// conversation the list holds just the account.
void RealtimeHub::send_to_conversation(qint64 account_id, const Json &frame) {
    const std::optional<Account> account = m_accounts.find(account_id);
    if (!account)
        return;
    QList<qint64> members = {account->id};
    if (account->conversation_id)
        members = m_accounts.members(*account->conversation_id);
    for (const auto &[socket, connection] : m_connections) {
        if (members.contains(connection.account_id))
            send(socket, frame);
    }
}

} // namespace lintor::server
