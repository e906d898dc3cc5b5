/*
 * Carries results of image downloads and thumbnail fetches as signals, with no state of its own;
 * both thumbnail signals include the token, so a receiver can compare it with the current
 * session's.
 */
#pragma once

#include "common/json.h"

#include <QObject>

namespace lintor {

// Reports of background transfers, delivered on the GUI thread.
class ImageTransferBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void download_succeeded(const QString &message_id, const QString &path, bool show_preview);
    void download_failed(const QString &text);
    void cloud_thumbnail_ready(const QString &message_id, const QString &path, bool show_preview,
                               const QString &token);
    void preview_thumbnail_ready(const QString &path, const QString &image_id, const QString &token);
};

} // namespace lintor
