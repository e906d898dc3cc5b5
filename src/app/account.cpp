/*
 * Reads one loosely typed account record into an Account and answers questions about it.
 * from_record() fills both sides through the same reader, so missing or ill-typed members end up
 * empty instead of failing. Afterwards side_of() picks the side that a later frame changes.
 */
#include "app/account.h"

#include "common/protocol.h"
#include "common/vocabulary.h"

namespace lintor {
namespace {

// Empty text counts as absent, so callers need to test only the optional.
std::optional<QString> optional_text(const Json &value) {
    const QString text = json_text(value);
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QString status_code_of(const Json &value) {
    return normalize_status(json_text(value)).value_or(QString());
}

// The id key is passed on its own because the own id sits under plain "id"; the other keys come
// from the prefix, so "own" reads "own_role".
AccountSide side_from_record(const Json &record, const std::string &prefix, std::string_view id_key) {
    AccountSide side;
    side.id = json_integer(json_member(record, id_key));
    side.role = json_text(json_member(record, prefix + "_role"));
    side.status = status_code_of(json_member(record, prefix + "_status"));
    side.state_animations = state_animation_overrides(json_member(record, prefix + "_state_gifs"));
    side.custom_statuses = status_labels(json_member(record, prefix + "_custom_statuses"));
    side.avatar = optional_text(json_member(record, prefix + "_avatar"));
    return side;
}

} // namespace

// Leaves id and role as the record gave them.
void AccountSide::apply(const AccountLook &look) {
    status = look.status_code;
    state_animations = look.state_animations;
    custom_statuses = look.custom_statuses;
    avatar = look.avatar;
}

Account Account::from_record(const Json &record) {
    Account account;
    account.own = side_from_record(record, "own", "id");
    account.partner = side_from_record(record, "partner", "partner_id");
    account.conversation_id = json_member(record, "conversation_id");
    const Json &name = json_member(record, "account");
    account.name = name.is_string() ? json_text(name) : QString();
    return account;
}

bool Account::has_partner() const {
    return !conversation_id.is_null() && !json_text(conversation_id).isEmpty();
}

QString Account::conversation_key() const {
    return ::lintor::conversation_key(conversation_id);
}

QString Account::own_id_text() const {
    return own.id ? QString::number(*own.id) : QString();
}

// Without an own id the comparison fails for any number, so every frame then lands on the partner.
AccountSide *Account::side_of(qint64 user_id) {
    return std::optional<qint64>(user_id) == own.id ? &own : &partner;
}

Skin Account::own_skin() const {
    return skin_from_text(own.role).value_or(Skin::brown);
}

} // namespace lintor
