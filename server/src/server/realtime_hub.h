#pragma once

#include "common/json.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QWebSocket>

#include <memory>
#include <unordered_map>

namespace lintor::server {

class AccountStore;
class MessageStore;
class SessionStore;

// The "/ws" side of the server: one entry per open WebSocket, each bound to the session and the
// account that opened it. The sender of every message is the socket's account, never a field of
// the frame, and frames only ever go to the members of that account's own conversation.
class RealtimeHub : public QObject {
    Q_OBJECT
public:
    RealtimeHub(const AccountStore &accounts, const SessionStore &sessions, MessageStore &messages,
                int sync_page_size, QObject *parent = nullptr);
    ~RealtimeHub() override;

    // A socket whose handshake is complete; closed with 4401 unless its token is a live session,
    // and with 4403 when the account has no conversation (any more).
    void attach(std::unique_ptr<QWebSocket> socket);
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
    void announce_state_gifs(qint64 account_id);

private:
    struct Connection {
        std::unique_ptr<QWebSocket> socket;
        qint64 account_id = 0;
        QString session_digest;
    };

    void on_text(QWebSocket *socket, const QString &text);
    void on_disconnected(QWebSocket *socket);
    void handle_sync(QWebSocket *socket, qint64 account_id, const Json &frame);
    void handle_send(QWebSocket *socket, qint64 account_id, const Json &frame);
    void send_snapshot(QWebSocket *socket, qint64 account_id);
    void announce_presence(qint64 account_id, bool online);

    void send(QWebSocket *socket, const Json &frame);
    void send_error(QWebSocket *socket, const char *code, const QString &detail, const Json &message_id = {});
    void send_to_account(qint64 account_id, const Json &frame);
    void send_to_conversation(qint64 account_id, const Json &frame);

    const AccountStore &m_accounts;
    const SessionStore &m_sessions;
    MessageStore &m_messages;
    int m_sync_page_size;
    std::unordered_map<QWebSocket *, Connection> m_connections;
};

} // namespace lintor::server
