/*
 * Keeps a WebSocket connection open on a thread of its own and reconnects after losses until
 * stop() is called or the server ends the session. run() builds an Engine, whose timers and socket
 * callbacks drive a small state machine and report through the worker's signals. Other threads
 * hand over frames through a mutex-guarded outbox, which the Engine drains once connected, after a
 * sync frame with the last sequence number. Failures are recorded first and handled later from the
 * event loop. Queued frames survive a reconnect but not the end of the session.
 */
#include "net/realtime_worker.h"

#include "common/constants.h"
#include "net/backoff.h"
#include "net/ca_bundle.h"

#include <QLoggingCategory>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <memory>

namespace lintor {
namespace {

Q_LOGGING_CATEGORY(lcRealtime, "lintor.realtime")

constexpr int CLOSE_AUTH_EXPIRED = 4401;
// Like 4401, a code from the range WebSocket leaves to applications; handle_failure() takes both
// as the end of the session, not as a loss to retry.
constexpr int CLOSE_AUTH_REPLACED = 4409;

// Encoded so that a token cannot alter the query: "a+b&c" becomes "a%2Bb%26c". ws_url must have no
// query of its own, as the "?" is added here.
QString connection_address(const QString &ws_url, const QString &token) {
    return ws_url + QStringLiteral("?token=") + QString::fromLatin1(QUrl::toPercentEncoding(token)) +
           QStringLiteral("&client_version=") + QString::fromLatin1(QUrl::toPercentEncoding(CLIENT_VERSION));
}

QSslConfiguration ssl_configuration() {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Read once for each Engine, which keeps the result; reconnects do not look at the file again.
    const QByteArray extra = read_extra_ca_bundle();
    if (!extra.isEmpty())
        configuration.addCaCertificates(QSslCertificate::fromData(extra, QSsl::Pem));
    return configuration;
}

} // namespace

// Everything that lives on the worker thread: the socket, the timers and the connection state
// machine. It exists only while run() executes.
class RealtimeWorker::Engine {
public:
    explicit Engine(RealtimeWorker &worker)
        : m_worker(worker), m_backoff(worker.m_timing.retry_base, worker.m_timing.retry_cap),
          m_address(connection_address(worker.m_ws_url, worker.m_token)), m_ssl(ssl_configuration()) {
        const RealtimeTiming &timing = worker.m_timing;
        setup_timer(m_open_timer, timing.open_timeout, true, [this] {
            fail(ConnectionFailure::Kind::Timeout,
                 QStringLiteral("TimeoutError: opening handshake timed out"));
        });
        setup_timer(m_pong_timer, timing.pong_timeout, true, [this] {
            fail(ConnectionFailure::Kind::Timeout,
                 QStringLiteral("TimeoutError: keep-alive ping unanswered"));
        });
        // A peer that vanished without closing (a server stopped or cut off) sends nothing at all:
        // a ping after every quiet spell finds it within ping_interval + pong_timeout.
        setup_timer(m_ping_timer, timing.ping_interval, true, [this] {
            if (m_state != State::Connected)
                return;
            m_socket->ping();
            if (!m_pong_timer.isActive())
                m_pong_timer.start();
        });
        setup_timer(m_retry_timer, timing.retry_base, true, [this] { open(); });
        setup_timer(m_close_timer, timing.close_timeout, true, [this] { m_worker.quit(); });
        // Zero delay means after the current event: several signals about one loss restart this
        // timer and lead to a single handle_failure(), outside the socket's own signals.
        setup_timer(m_failure_timer, std::chrono::milliseconds(0), true, [this] { handle_failure(); });
        m_retry_timer.setTimerType(Qt::PreciseTimer);
    }

    ~Engine() { discard_socket(true); }

    QObject &context() { return m_context; }

    void open() {
        if (!m_worker.m_running)
            return;
        discard_socket();
        m_error.reset();
        m_close.reset();
        m_state = State::Connecting;
        m_socket = std::make_unique<QWebSocket>();
        QWebSocket *socket = m_socket.get();
        socket->setProxy(QNetworkProxy::NoProxy);
        socket->setMaxAllowedIncomingMessageSize(quint64(MAX_FRAME_BYTES));
        socket->setMaxAllowedIncomingFrameSize(quint64(MAX_FRAME_BYTES));
        if (m_address.startsWith(QLatin1String("wss://"), Qt::CaseInsensitive))
            socket->setSslConfiguration(m_ssl);
        QObject::connect(socket, &QWebSocket::connected, &m_context, [this] { on_connected(); });
        QObject::connect(socket, &QWebSocket::disconnected, &m_context, [this] { on_disconnected(); });
        QObject::connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), &m_context,
                         [this](QAbstractSocket::SocketError error) {
                             // The first cause wins: a certificate failure or timeout recorded
                             // earlier says more than the socket error that follows it.
                             if (!m_error)
                                 m_error =
                                     ConnectionFailure::from_socket_error(error, m_socket->errorString());
                             m_failure_timer.start();
                         });
        // Reported before the handshake error, so the certificate is named rather than TLS alone.
        QObject::connect(socket, &QWebSocket::sslErrors, &m_context, [this](const QList<QSslError> &errors) {
            if (!m_error)
                m_error = ConnectionFailure::from_ssl_errors(errors);
        });
        QObject::connect(socket, &QWebSocket::textMessageReceived, &m_context,
                         [this](const QString &text) { on_frame(text.toUtf8()); });
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, &m_context,
                         [this](const QByteArray &data) { on_frame(data); });
        QObject::connect(socket, &QWebSocket::pong, &m_context, [this] { heard_from_peer(); });
        m_open_timer.start();
        socket->open(QNetworkRequest(QUrl(m_address)));
    }

    // Sends every queued frame, oldest first, but only once "message.sync" went out.
    void flush() {
        if (m_state != State::Connected)
            return;
        Json frame;
        // m_state stays Connected until handle_failure() runs, so the socket is asked too. It is
        // asked before take_frame(), since a frame taken from the outbox but not sent would be
        // lost.
        while (m_socket->state() == QAbstractSocket::ConnectedState && m_worker.take_frame(frame))
            m_socket->sendTextMessage(dump_json_qstring(frame));
    }

    // Ends the connection on the way out of run(): a close frame when possible, no waiting.
    void shut_down() {
        if (m_socket && m_state == State::Connected) {
            m_socket->close();
            // Pushes the close frame out now, because the abort that follows drops what is still
            // buffered.
            m_socket->flush();
        }
        m_state = State::Ended;
        discard_socket(true);
    }

private:
    // A failure counts in Connecting and Connected alone. Waiting is the time before the first
    // open() and between attempts, Closing lasts from the server's session end to the disconnect,
    // and Ended is final.
    enum class State { Connecting, Connected, Closing, Waiting, Ended };

    template <typename Slot>
    void setup_timer(QTimer &timer, std::chrono::milliseconds interval, bool single_shot, Slot slot) {
        timer.setInterval(interval);
        timer.setSingleShot(single_shot);
        QObject::connect(&timer, &QTimer::timeout, &m_context, slot);
    }

    void on_connected() {
        if (m_state != State::Connecting)
            return;
        m_open_timer.stop();
        m_state = State::Connected;
        m_backoff.reset();
        emit m_worker.connection_changed(true);
        // The number is read anew for each connection, so a reconnect carries the latest one
        // reached.
        const Json sync{{"type", "message.sync"}, {"after_seq", m_worker.after_seq()}};
        m_socket->sendTextMessage(dump_json_qstring(sync));
        m_ping_timer.start();
        flush();
    }

    void on_disconnected() {
        if (m_state == State::Closing) {
            m_worker.quit();
            return;
        }
        // Kept apart from m_error, because an error arriving after the disconnect explains more.
        // The text reads like "connection closed (code 1000, bye)", without the comma part when no
        // reason was given.
        if (!m_close && m_socket) {
            m_close = ConnectionFailure{ConnectionFailure::Kind::Lost, std::nullopt,
                                        QStringLiteral("ConnectionClosed: connection closed (code %1%2)")
                                            .arg(int(m_socket->closeCode()))
                                            .arg(m_socket->closeReason().isEmpty()
                                                     ? QString()
                                                     : QStringLiteral(", ") + m_socket->closeReason())};
        }
        m_failure_timer.start();
    }

    void on_frame(const QByteArray &data) {
        if (m_state != State::Connected)
            return;
        // parse_json refuses deep nesting before it builds anything.
        heard_from_peer();
        std::optional<Json> frame = parse_json(std::string_view(data.constData(), size_t(data.size())));
        if (!frame || !frame->is_object()) {
            fail(ConnectionFailure::Kind::InvalidFrame,
                 QStringLiteral("InvalidFrame: received a frame that is not a JSON object"));
            return;
        }
        QString problem;
        std::optional<RealtimeEvent> event = read_realtime_event(*frame, &problem);
        // A problem does not end the connection: if there is an event as well it is still
        // delivered, otherwise the frame is skipped.
        if (!problem.isEmpty())
            qCWarning(lcRealtime).noquote() << "Received frame:" << problem;
        if (!event)
            return;
        if (const auto *ended = std::get_if<SessionEnded>(&*event)) {
            end_session(*ended);
            return;
        }
        emit m_worker.event_received(*event);
    }

    // The server ended the session by frame: no reconnect, queued frames are void.
    void end_session(const SessionEnded &ended) {
        // Cleared before the event goes out, so nothing from here on can start another attempt.
        m_worker.m_running = false;
        m_worker.clear_outbox();
        stop_connection_timers();
        emit m_worker.event_received(ended);
        // Set before close(), so that the disconnect it causes is taken as expected. m_close_timer
        // ends the event loop if the peer never completes the close.
        m_state = State::Closing;
        m_close_timer.start();
        m_socket->close();
    }

    // Any frame or pong proves the peer alive: the keep-alive starts its quiet spell anew.
    void heard_from_peer() {
        m_pong_timer.stop();
        m_ping_timer.start();
    }

    // A failure found by the worker itself: recorded first, so the socket's own report of the
    // abort does not replace it.
    void fail(ConnectionFailure::Kind kind, const QString &detail) {
        if (m_state != State::Connecting && m_state != State::Connected)
            return;
        if (!m_error)
            m_error = ConnectionFailure{kind, std::nullopt, detail};
        // on_frame() calls this from within a socket signal, so the teardown is left to the timer.
        m_failure_timer.start();
    }

    // Runs once per lost connection, after the socket has said everything it has to say about
    // it (Qt reports a refused handshake as "disconnected" first and the error after it).
    void handle_failure() {
        if (m_state != State::Connecting && m_state != State::Connected)
            return;
        stop_connection_timers();
        const int close_code = m_socket ? int(m_socket->closeCode()) : 0;
        const ConnectionFailure failure =
            m_error   ? *m_error
            : m_close ? *m_close
                      : ConnectionFailure{ConnectionFailure::Kind::Lost, std::nullopt,
                                          QStringLiteral("ConnectionClosed: connection lost")};
        discard_socket();
        m_state = State::Waiting;

        // 4401 becomes Expired and 4409 Replaced; both end the session and void the queue. Another
        // code, such as 1006, keeps the queue and leads to a retry unless the worker was stopped.
        if (close_code == CLOSE_AUTH_EXPIRED || close_code == CLOSE_AUTH_REPLACED) {
            m_worker.m_running = false;
            m_worker.clear_outbox();
            emit m_worker.event_received(SessionEnded{close_code == CLOSE_AUTH_EXPIRED
                                                          ? SessionEnded::Reason::Expired
                                                          : SessionEnded::Reason::Replaced});
        }
        emit m_worker.connection_changed(false);
        emit m_worker.connection_error(failure);

        if (!m_worker.m_running || m_worker.isInterruptionRequested()) {
            m_worker.quit();
            return;
        }
        // next() is called just when a retry follows, so no step of the sequence is used up
        // without a wait.
        m_retry_timer.start(m_backoff.next());
    }

    void stop_connection_timers() {
        m_open_timer.stop();
        m_ping_timer.stop();
        m_pong_timer.stop();
        m_failure_timer.stop();
    }

    // `at_once` only when no emission of the socket can be on the stack.
    void discard_socket(bool at_once = false) {
        if (!m_socket)
            return;
        // Cut off first, since abort() can emit disconnected and would report a loss that is
        // already being handled.
        m_socket->disconnect(&m_context);
        m_socket->abort();
        if (at_once)
            m_socket.reset();
        else
            m_socket.release()->deleteLater();
    }

    RealtimeWorker &m_worker;
    Backoff m_backoff;
    const QString m_address;
    const QSslConfiguration m_ssl;
    // Receiver of the socket and timer signals and of queued flushes. It is created on the worker
    // thread, so they run there, and its destruction drops calls still queued for it.
    QObject m_context;
    std::unique_ptr<QWebSocket> m_socket;
    QTimer m_open_timer, m_ping_timer, m_pong_timer, m_retry_timer, m_close_timer, m_failure_timer;
    State m_state = State::Waiting;
    std::optional<ConnectionFailure> m_error;
    std::optional<ConnectionFailure> m_close;
};

RealtimeWorker::RealtimeWorker(QString ws_url, QString token, qint64 after_seq, QObject *parent)
    : RealtimeWorker(std::move(ws_url), std::move(token), after_seq, RealtimeTiming{}, parent) {}

RealtimeWorker::RealtimeWorker(QString ws_url, QString token, qint64 after_seq, RealtimeTiming timing,
                               QObject *parent)
    : QThread(parent), m_ws_url(std::move(ws_url)), m_token(std::move(token)), m_timing(timing),
      m_after_seq(after_seq) {
    qRegisterMetaType<lintor::Json>("lintor::Json");
    qRegisterMetaType<lintor::RealtimeEvent>("lintor::RealtimeEvent");
    qRegisterMetaType<lintor::ConnectionFailure>();
}

// Blocks until run() returns, because a QThread must not be destroyed while running; the worker
// thread itself therefore cannot destroy it.
RealtimeWorker::~RealtimeWorker() {
    stop();
    wait();
}

void RealtimeWorker::send_event(const Json &frame) {
    QMutexLocker lock(&m_outbox_mutex);
    m_outbox.push_back(frame);
    // One posted call covers the frames queued before it runs: three quick sends post one flush.
    // Without an Engine the frame just waits. The lock is held while posting, so
    // attach_engine(nullptr) cannot withdraw the Engine in between.
    if (m_engine && !m_flush_posted) {
        m_flush_posted = true;
        QMetaObject::invokeMethod(
            &m_engine->context(),
            [this] {
                {
                    // Cleared before the flush, so a frame queued during it posts a new call
                    // instead of being left behind. The inner scope releases the lock, because
                    // take_frame() takes it again.
                    QMutexLocker inner(&m_outbox_mutex);
                    m_flush_posted = false;
                }
                m_engine->flush();
            },
            Qt::QueuedConnection);
    }
}

void RealtimeWorker::stop() {
    // Also covers a stop() before the thread starts, when an interruption request has no effect.
    m_running = false;
    requestInterruption();
    // Ends the event loop whatever it is waiting for; before exec() has begun, exec() returns
    // at once.
    quit();
}

void RealtimeWorker::run() {
    if (m_running && !isInterruptionRequested()) {
        Engine engine(*this);
        attach_engine(&engine);
        engine.open();
        exec();
        // Withdrawn before the Engine shuts down and is destroyed, so no sender can post to it.
        attach_engine(nullptr);
        engine.shut_down();
    }
    emit connection_changed(false);
}

void RealtimeWorker::attach_engine(Engine *engine) {
    QMutexLocker lock(&m_outbox_mutex);
    m_engine = engine;
    // A flush queued for an earlier Engine is gone with its context; a flag left true would keep
    // send_event() from posting again.
    m_flush_posted = false;
}

bool RealtimeWorker::take_frame(Json &frame) {
    QMutexLocker lock(&m_outbox_mutex);
    if (m_outbox.empty())
        return false;
    frame = std::move(m_outbox.front());
    m_outbox.pop_front();
    return true;
}

void RealtimeWorker::clear_outbox() {
    QMutexLocker lock(&m_outbox_mutex);
    m_outbox.clear();
}

void RealtimeWorker::advance_after_seq(qint64 server_seq) {
    // Keeps the highest number whatever the order of calls: starting at 40, updates to 42 and 41
    // leave 42. A failed exchange reloads current, so the loop stops once another thread has
    // stored an equal or higher one.
    qint64 current = m_after_seq.load();
    while (server_seq > current && !m_after_seq.compare_exchange_weak(current, server_seq)) {
    }
}

} // namespace lintor
