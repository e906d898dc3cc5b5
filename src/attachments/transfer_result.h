#pragma once

#include "common/json.h"

#include <QByteArray>
#include <QMetaType>

namespace lintor {

// What a transfer operation hands its completion: the attachment metadata an upload returned
// (an empty object for downloads) and the bytes moved: the file or full picture, and a picture's
// thumbnail when one was made.
struct TransferResult {
    Json metadata = Json::object();
    QByteArray data;
    QByteArray thumbnail;
};

} // namespace lintor

Q_DECLARE_METATYPE(lintor::TransferResult)
