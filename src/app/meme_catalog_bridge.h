#pragma once

#include "common/json.h"

#include <QObject>

namespace lintor {

// Background threads never touch widgets or controller state; they emit these signals, which Qt
// delivers on the GUI thread.
class MemeCatalogBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void refreshed();
    void release_ready(const QString &token, const lintor::Json &release);
    void session_expired(const QString &token);
    void chat_meme_ready(const QString &token, const QString &message_id, const QString &content,
                         const QString &path);
};

} // namespace lintor
