#pragma once

#include "common/json.h"

#include <QObject>

namespace lintor {

// Reports of background transfers, delivered on the GUI thread.
class FileTransferBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void download_succeeded(const QString &path);
    void download_failed(const QString &text);
    void remote_image_ready(const QByteArray &bytes);
    void remote_image_failed(const QString &text);
};

} // namespace lintor
