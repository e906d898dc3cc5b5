#pragma once

#include "app/account_update_worker.h"

namespace lintor {

class ApiClient;

// Sets or clears the own status; succeeds with the new account record.
class StatusUpdateWorker : public AccountUpdateWorker {
    Q_OBJECT
public:
    StatusUpdateWorker(ApiClient *api, const QString &token, const QString &code, QObject *parent = nullptr);
};

} // namespace lintor
