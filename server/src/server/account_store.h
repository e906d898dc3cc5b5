#pragma once

#include "common/json.h"
#include "server/database.h"
#include "server/reaction_library.h"

#include <QHash>
#include <QString>

#include <optional>

namespace lintor::server {

struct Account {
    qint64 id = 0;
    QString login;
    QString role; // "brown" or "white"
    std::optional<qint64> conversation_id;
    QString status_code;                    // empty: no status
    QString avatar_id;                      // preset id or "meme:" + reaction id; empty: the role's default
    Json state_animations = Json::object(); // state key -> animation id
    Json custom_statuses = Json::object();  // custom code -> label
};

// Accounts, their pairing into conversations, invitation codes and each account's appearance.
// Refusals are thrown as UserError with the text the user sees.
class AccountStore {
public:
    // `reactions` is the library whose reactions may be chosen as avatars; it outlives the store.
    AccountStore(const Database &db, QString asset_dir, const ReactionLibrary &reactions);

    qint64 create(const QString &login, const QString &password, const QString &role);
    // create() in two steps, so that the hash can be made off the server's thread: the checks of
    // a new account's fields, then the insert of the hash (refused if the name was taken since).
    void check_new(const QString &login, const QString &password, const QString &role) const;
    qint64 insert(const QString &login, const QString &password_hash, const QString &role);
    std::optional<Account> find(qint64 id) const;
    std::optional<Account> find_login(const QString &login) const;
    // The account id when login and password match; the same refusal for both mistakes.
    std::optional<qint64> authenticate(const QString &login, const QString &password) const;
    bool check_password(qint64 account_id, const QString &password) const;
    // What authenticate() checks, for a check made elsewhere: an unknown name gives no id and a
    // hash that costs as much to check and matches nothing, so timing does not tell names apart.
    struct StoredPassword {
        std::optional<qint64> account_id;
        QString hash;
    };
    StoredPassword stored_password(const QString &login) const;
    QString stored_password(qint64 account_id) const;
    std::optional<Account> partner(const Account &account) const;
    // Ids of the conversation's members (at most two).
    QList<qint64> members(qint64 conversation_id) const;

    // Pairs two unpaired accounts of different roles into a new conversation; returns its id.
    qint64 pair(qint64 first, qint64 second);
    // Ends the account's pairing for both members; returns their ids. The conversation's
    // messages are kept but belong to nobody any more.
    QList<qint64> unpair(qint64 account_id);
    // A fresh invitation code of the account, replacing an older one.
    QString create_invitation(qint64 account_id, qint64 lifetime_seconds);
    qint64 accept_invitation(qint64 account_id, const QString &code);
    void set_role(qint64 account_id, const QString &role);

    void set_status(qint64 account_id, const QString &code);
    void set_avatar(qint64 account_id, const QString &avatar_id);
    void set_appearance(qint64 account_id, const Json &state_animations, const Json &custom_statuses);

    // Base64 text of the account's avatar picture, or null for the role's default (also when the
    // chosen preset or reaction is no longer there). A reaction's picture is made once and kept.
    Json avatar_value(const Account &account) const;
    // The avatar id of a reaction of the library: "meme:" + its id.
    static QString reaction_avatar_id(const QString &reaction_id);
    // The account record of GET "/api/me".
    Json record(const Account &account) const;
    // One element of "presence.snapshot"'s "user_states".
    Json user_state(const Account &account) const;

    // The rule a login name or password breaks, as the user reads it; empty when it is fine.
    static QString login_problem(const QString &login);
    static QString password_problem(const QString &password);
    static bool is_valid_login(const QString &login);
    static bool is_valid_role(const QString &role);

private:
    const Database &m_db;
    QString m_asset_dir;
    const ReactionLibrary &m_reactions;
    mutable QHash<QString, QString> m_avatar_cache;
};

} // namespace lintor::server
