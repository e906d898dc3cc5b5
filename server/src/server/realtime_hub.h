#pragma once

#include "common/json.h"
#include "server/send_quota.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSslSocket>
#include <QString>
#include <QTimer>
#include <QWebSocket>

#include <functional>
#include <memory>
#include <unordered_map>

namespace lintor::server {

class AccountStore;
class MessageStore;
class SessionStore;
class AttachmentStore;

// The "/ws" side of the server: one entry per open WebSocket, each bound to the session and the
// account that opened it. The sender of every message is the socket's account, never a field of
// the frame, and frames only ever go to the members of that account's own conversation.
//
// No peer makes the server hold more than it must: a socket whose unsent output passes
// MAX_QUEUED_BYTES is closed, a catch-up is paged out only as fast as the socket drains (one per
// connection; a newer "message.sync" replaces the one under way), sends are held to SendQuota,
// an account has at most MAX_CONNECTIONS sockets (the handshake of one more is refused with
// HTTP 503), and its partner hears of a presence change
// only once it has lasted PRESENCE_GRACE_MS. `clock_ms` is the server's clock (milliseconds
// since the epoch), injected so that tests move it.
class RealtimeHub : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 MAX_QUEUED_BYTES = qint64(8) << 20;
    // A catch-up page is written only while less than this waits to go out.
    static constexpr qint64 SYNC_LOW_WATER_BYTES = qint64(1) << 20;
    static constexpr int MAX_CONNECTIONS = 8;
    static constexpr qint64 PRESENCE_GRACE_MS = 5000;
    // At most one "presence" line per account in this time; the frames still go out.
    static constexpr qint64 PRESENCE_LINE_INTERVAL_MS = 60 * 1000;

    // `attachments`, when given, names the files that messages send (see handle_send).
    RealtimeHub(const AccountStore &accounts, const SessionStore &sessions, MessageStore &messages,
                int sync_page_size, std::function<qint64()> clock_ms, SendQuota::Limits send_limits = {},
                const AttachmentStore *attachments = nullptr, QObject *parent = nullptr);
    ~RealtimeHub() override;

    // A socket whose handshake is complete; closed with 4401 unless its token is a live session,
    // with 4403 when the account has no conversation (any more), and with 1008 when the account
    // has MAX_CONNECTIONS sockets already.
    // `tls`: the connection's TLS socket under the WebSocket, or null for plain "ws".
    void attach(std::unique_ptr<QWebSocket> socket, QSslSocket *tls = nullptr);
    // Ends the sockets of the given sessions: the frame `frame_type`, then a close with `code`.
    void close_sessions(const QList<QString> &session_digests, int code, const char *frame_type);
    // Closes every socket of these accounts with 4403 after an unpairing: the clients reconnect,
    // are refused with HTTP 403, and read their account record again.
    void end_conversation(const QList<qint64> &account_ids);
    void close_all();

    int connection_count(qint64 account_id) const;

    // Change announcements to both members of the account's conversation (or to the account
    // alone while it has no partner).
    void announce_status(qint64 account_id);
    void announce_avatar(qint64 account_id);
    void announce_state_animations(qint64 account_id);

private:
    struct Connection {
        std::unique_ptr<QWebSocket> socket;
        QPointer<QSslSocket> tls;
        qint64 account_id = 0;
        QString session_digest;
        bool syncing = false; // a catch-up is under way: pages go out as the socket drains
        qint64 sync_after = 0;
        qint64 sync_cursor = 0;
        bool overflowed = false; // closed for not reading: nothing more is written to it
    };

    void on_text(QWebSocket *socket, const QString &text);
    void on_disconnected(QWebSocket *socket);
    void handle_sync(QWebSocket *socket, const Json &frame);
    void continue_sync(QWebSocket *socket);
    void handle_send(QWebSocket *socket, qint64 account_id, const Json &frame);
    QString with_recorded_file_name(Json content, qint64 conversation_id) const;
    void send_snapshot(QWebSocket *socket, qint64 account_id);
    void announce_presence(qint64 account_id, bool online);
    void announce_settled_offline();

    static qint64 queued_bytes(const Connection &connection);
    void send(QWebSocket *socket, const Json &frame);
    void send_error(QWebSocket *socket, const char *code, const QString &detail, const Json &message_id = {});
    void send_to_account(qint64 account_id, const Json &frame);
    void send_to_conversation(qint64 account_id, const Json &frame);

    const AccountStore &m_accounts;
    const SessionStore &m_sessions;
    MessageStore &m_messages;
    const AttachmentStore *m_attachments;
    int m_sync_page_size;
    std::function<qint64()> m_clock_ms;
    SendQuota m_quota;
    std::unordered_map<QWebSocket *, Connection> m_connections;
    // Accounts whose last socket closed, with when: their partner hears of it once the grace is
    // over and no socket came back meanwhile.
    QHash<qint64, qint64> m_going_offline;
    QHash<qint64, qint64> m_last_presence_line;
    QTimer m_presence_timer;
};

} // namespace lintor::server
