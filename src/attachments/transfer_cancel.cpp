/*
 * Turns a set cancel flag into a thrown TransferCancelled; without a flag the check passes, as
 * nothing can cancel the transfer.
 */
#include "attachments/transfer_cancel.h"

#include "attachments/attachment_texts.h"

namespace lintor {

TransferCancelled::TransferCancelled() : std::runtime_error(attachment_texts::CANCELLED.toStdString()) {}

QString TransferCancelled::message() const {
    return attachment_texts::CANCELLED;
}

void check_cancel(const CancelFlag *flag) {
    if (flag && flag->is_set())
        throw TransferCancelled();
}

} // namespace lintor
