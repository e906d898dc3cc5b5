/*
 * Wraps one set_status() call, holding its own copies of token and code, as the task given to
 * AccountUpdateWorker.
 */
#include "app/status_update_worker.h"

#include "net/api_client.h"

namespace lintor {

StatusUpdateWorker::StatusUpdateWorker(ApiClient *api, const QString &token, const QString &code,
                                       QObject *parent)
    : AccountUpdateWorker(
          token, [api, token, code] { return api->set_status(token, code); }, parent) {}

} // namespace lintor
