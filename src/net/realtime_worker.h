#pragma once

#include "common/json.h"
#include "common/realtime_event.h"
#include "net/connection_failure.h"

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <deque>

namespace lintor {

// Time limits of the realtime channel. Tests shorten them; the program uses the defaults.
struct RealtimeTiming {
    std::chrono::milliseconds retry_base{1000};     // first reconnect delay, doubled after each failure
    std::chrono::milliseconds retry_cap{15000};     // longest reconnect delay
    std::chrono::milliseconds ping_interval{10000}; // a keep-alive ping after this long without a frame
    std::chrono::milliseconds pong_timeout{5000};   // a ping unanswered this long breaks the connection
    std::chrono::milliseconds open_timeout{10000};  // opening handshake
    std::chrono::milliseconds close_timeout{1000};  // closing handshake
};

// The realtime channel of one session: a thread with its own event loop that owns the WebSocket,
// connects with the token, asks for everything after `after_seq`, sends queued frames and
// reconnects with back-off until stopped or until the server ends the session (the
// "auth.expired" / "auth.replaced" frames, close codes 4401 / 4409). Never restarted: a new
// session gets a new worker.
//
// `after_seq` moves only when the owner says so (advance_after_seq), once it has stored the
// messages up to that number: a message that was received but not stored comes back with the
// next connection's catch-up. A frame that is larger than MAX_FRAME_BYTES, nests deeper than
// MAX_JSON_DEPTH or is not a JSON object breaks the connection like invalid JSON; nothing of it
// is built. Every other frame is read here, on the worker thread, into a typed event
// (read_realtime_event); one this client ignores is dropped, logged without its content.
//
// Signals are emitted on the worker thread and reach receivers in other threads queued:
// - event_received(RealtimeEvent): one received frame, typed (registered as a metatype); the
//   end of the session, by frame or by close code, is a SessionEnded;
// - connection_changed(bool): true on every opened connection, false on every loss and once
//   more when the thread ends;
// - connection_error(ConnectionFailure): why a connection failed or was lost, emitted right after
//   each connection_changed(false) of a loss; a refused handshake carries its HTTP status.
class RealtimeWorker : public QThread {
    Q_OBJECT
public:
    // Far above the largest catch-up page a server sends.
    static constexpr qint64 MAX_FRAME_BYTES = 32 * 1024 * 1024;

    RealtimeWorker(QString ws_url, QString token, qint64 after_seq, QObject *parent = nullptr);
    RealtimeWorker(QString ws_url, QString token, qint64 after_seq, RealtimeTiming timing,
                   QObject *parent = nullptr);
    // Stops the worker and waits for its thread.
    ~RealtimeWorker() override;

    const QString &ws_url() const { return m_ws_url; }
    const QString &token() const { return m_token; }
    // Where the next connection's catch-up starts; never decreases.
    qint64 after_seq() const { return m_after_seq.load(); }
    // Raises `after_seq` to `server_seq` when that is higher. Any thread.
    void advance_after_seq(qint64 server_seq);
    // True until stopped or until the server ended the session.
    bool running() const { return m_running.load(); }

    // Queues a frame; it leaves at once when connected, else right after the next
    // "message.sync". Any thread; never blocks on the network and never fails.
    void send_event(const Json &frame);
    // Ends the worker from any state (connecting, connected, waiting to reconnect) at once.
    // Any thread; safe before start() and after the end.
    void stop();

signals:
    void event_received(const lintor::RealtimeEvent &event);
    void connection_changed(bool connected);
    void connection_error(const lintor::ConnectionFailure &failure);

protected:
    void run() override;

private:
    class Engine;
    friend class Engine;

    // Called by the engine on the worker thread.
    void attach_engine(Engine *engine);
    bool take_frame(Json &frame);
    void clear_outbox();

    const QString m_ws_url;
    const QString m_token;
    const RealtimeTiming m_timing;
    std::atomic<qint64> m_after_seq;
    std::atomic<bool> m_running{true};

    // The one structure shared with the GUI thread; m_engine is set while the worker thread's
    // event loop can take a wake-up call.
    QMutex m_outbox_mutex;
    std::deque<Json> m_outbox;
    Engine *m_engine = nullptr;
    bool m_flush_posted = false;
};

} // namespace lintor
