#pragma once

#include "common/json.h"
#include "server/account_store.h"

#include <QString>

namespace lintor::server {

// The status-animation configuration of one account: which animation stands for each state, and
// the account's custom statuses. Every operation returns the configuration payload the client's
// dialog shows, and says whether the account's current status changed with it.
class StateAnimationSettings {
public:
    static constexpr int MAX_CUSTOM_STATUSES = 8;
    static constexpr int MAX_LABEL_CHARS = 8;

    struct Result {
        Json payload;
        bool status_changed = false;
        bool appearance_changed = false;
    };

    explicit StateAnimationSettings(AccountStore &accounts);

    Json configuration(const Account &account) const;

    Result set_state(const Account &account, const QString &state, const Json &body);
    Result reset_state(const Account &account, const QString &state);
    Result create_custom(const Account &account, const Json &body);
    Result update_custom(const Account &account, const QString &code, const Json &body);
    Result delete_custom(const Account &account, const QString &code);

private:
    QString checked_animation(const Account &account, const Json &value) const;
    QString checked_label(const Json &value) const;
    Result finish(qint64 account_id, const Json &state_animations, const Json &custom_statuses,
                  const QString &activate_code, const Json &extra, bool status_changed = false);

    AccountStore &m_accounts;
};

} // namespace lintor::server
