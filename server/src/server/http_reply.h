#pragma once

#include "common/json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

class QFile;

namespace lintor::server {

// One HTTP answer, built by a handler and written by HttpListener. `upgrade` asks the listener to
// write nothing, so that the request is handed on as a WebSocket. A deferred reply (`later` set)
// is only a promise: the listener hands `later` the callback that writes the real answer, to be
// called once on the listener's thread (an answer for a visitor who has left goes nowhere). A file
// reply (`file` set, open for reading at its start) has no `body`: the listener streams
// `file_size` bytes of it to the socket as the peer takes them, so that a large file is never held
// in memory.
struct HttpReply {
    using Respond = std::function<void(const HttpReply &)>;

    int status = 200;
    QByteArray content_type;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool upgrade = false;
    std::function<void(Respond)> later;
    std::shared_ptr<QFile> file;
    qint64 file_size = 0;

    static HttpReply json(int status, const Json &value) {
        return {status,
                "application/json; charset=utf-8",
                QByteArray::fromStdString(dump_json(value)),
                {},
                false};
    }
    static HttpReply detail(int status, const QString &text) {
        return json(status, Json{{"detail", ustr(text)}});
    }
    static HttpReply html(int status, const QString &page) {
        return {status, "text/html; charset=utf-8", page.toUtf8(), {}, false};
    }
    static HttpReply redirect(const QString &location) {
        HttpReply reply{303, "text/plain; charset=utf-8", QByteArray(), {}, false};
        reply.headers.append({"Location", location.toUtf8()});
        return reply;
    }
    static HttpReply websocket_upgrade() { return {101, {}, {}, {}, true}; }
    static HttpReply deferred(std::function<void(Respond)> later) {
        HttpReply reply;
        reply.later = std::move(later);
        return reply;
    }

    HttpReply &with_header(const QByteArray &name, const QByteArray &value) {
        headers.append({name, value});
        return *this;
    }
};

} // namespace lintor::server
