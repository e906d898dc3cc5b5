#pragma once

#include <QString>

#include <optional>

namespace lintor {

// Where the user's account stands: no session (guest), a session without a partner (unbound), or
// paired with a partner (bound). Named "guest", "unbound" and "bound" wherever it is written out;
// these two functions are the only place that converts.
enum class AccountState { guest, unbound, bound };

inline QString account_state_text(AccountState state) {
    switch (state) {
    case AccountState::guest:
        break;
    case AccountState::unbound:
        return QStringLiteral("unbound");
    case AccountState::bound:
        return QStringLiteral("bound");
    }
    return QStringLiteral("guest");
}

// The state a text names exactly; absent for anything else.
inline std::optional<AccountState> account_state_from_text(const QString &text) {
    if (text == QLatin1String("guest"))
        return AccountState::guest;
    if (text == QLatin1String("unbound"))
        return AccountState::unbound;
    if (text == QLatin1String("bound"))
        return AccountState::bound;
    return std::nullopt;
}

} // namespace lintor
