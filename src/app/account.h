#pragma once

#include "common/json.h"
#include "common/realtime_event.h"
#include "common/skin.h"
#include "common/status_appearance.h"

#include <QString>

#include <optional>

namespace lintor {

// One side of a couple as the account record and the presence frames describe it. Every field is
// read leniently: a missing or ill-typed member reads as empty, never as a failure.
struct AccountSide {
    std::optional<qint64> id;
    QString role;   // a skin ("brown", "white"), empty when the server gave none
    QString status; // a known status code, empty for none or an unknown one
    StateAnimationOverrides state_animations;
    StatusLabels custom_statuses;
    std::optional<QString> avatar; // data or preset id; absent for the default picture

    // Everything a presence snapshot says of this side.
    void apply(const AccountLook &look);
};

// The signed-in account: parsed once where the record arrives (session validation, status
// updates) and then kept up to date by the realtime frames.
struct Account {
    AccountSide own;
    AccountSide partner;
    // Sent back in the "conversation_id" of every message exactly as the server wrote it (an
    // integer or text); null without a partner.
    Json conversation_id;
    // The login name ("account"); names the account's picture and file caches. Empty when absent.
    QString name;

    static Account from_record(const Json &record);

    // True once a couple is bound: the record names a conversation.
    bool has_partner() const;
    // The conversation as the store and the frames compare it.
    QString conversation_key() const;
    // The own id as the store keeps a sender: decimal text, empty when the record gave none.
    QString own_id_text() const;
    // Which side a frame's account id names: the own id names the own side, any other the partner;
    // never null.
    AccountSide *side_of(qint64 user_id);
    // The own role, or brown where the record gave none or an unknown one.
    Skin own_skin() const;
};

} // namespace lintor
