#pragma once

#include "attachments/transfer_result.h"

#include <QObject>
#include <QString>

namespace lintor {

// The carrier between a transfer's thread and the GUI: emitted from the transfer thread, it lives
// on the GUI thread, so every receiver there gets the reports queued.
// - progress(percent, text): 0–100 and what is happening.
// - succeeded(result): the operation returned.
// - failed(text): it threw; "已取消" when it was cancelled.
class TransferSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void progress(int percent, const QString &text);
    void succeeded(const lintor::TransferResult &result);
    void failed(const QString &text);
};

} // namespace lintor
