/*
 * Finds the user's text for the exception being handled by rethrowing it and matching its type, so
 * one function serves different catch blocks.
 */
#include "attachments/transfer_failure.h"

#include "attachments/attachment_texts.h"
#include "attachments/transfer_cancel.h"
#include "common/value_error.h"
#include "net/api_error.h"
#include "net/invalid_response_error.h"

namespace lintor {

QString transfer_failure_text() {
    try {
        // With no exception being handled, a bare throw calls std::terminate.
        throw;
    } catch (const TransferCancelled &) {
        return attachment_texts::CANCELLED;
    } catch (const ApiError &error) {
        return error.message();
    } catch (const ValueError &error) {
        return error.message();
    } catch (const InvalidResponseError &error) {
        return error.message();
    } catch (...) {
        return attachment_texts::TRANSFER_FAILED;
    }
}

} // namespace lintor
