/*
 * Runs the stored call on the worker thread and turns its outcome into one signal: succeeded with
 * the returned Json, or failed with the exception's own text for whoever started the change.
 */
#include "app/account_update_worker.h"

#include "common/value_error.h"
#include "net/api_error.h"

namespace lintor {

AccountUpdateWorker::AccountUpdateWorker(QString token, std::function<Json()> call, QObject *parent)
    : QThread(parent), m_token(std::move(token)), m_call(std::move(call)) {}

void AccountUpdateWorker::run() {
    try {
        emit succeeded(m_call());
    } catch (const ApiError &error) {
        emit failed(error.message());
    } catch (const ValueError &error) {
        emit failed(error.message());
    } catch (const std::exception &error) {
        emit failed(QString::fromUtf8(error.what()));
    }
}

} // namespace lintor
