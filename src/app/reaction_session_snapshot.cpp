/*
 * Publishes the session as one whole State. The writers replace it and read() copies it under the
 * same mutex, so a reader never sees one session's token beside another's account.
 */
#include "app/reaction_session_snapshot.h"

#include "app/account.h"
#include "common/skin.h"

#include <QMutexLocker>

namespace lintor {

void ReactionSessionSnapshot::follow(const QString &token, const Account &account) {
    State state;
    state.token = token;
    state.account_id = account.own_id_text();
    state.own_role = skin_text(account.own_skin());
    state.has_partner = account.has_partner();
    // The state is built before locking, so readers wait only for the move.
    QMutexLocker locker(&m_lock);
    m_state = std::move(state);
}

void ReactionSessionSnapshot::clear() {
    QMutexLocker locker(&m_lock);
    m_state = State{};
}

ReactionSessionSnapshot::State ReactionSessionSnapshot::read() const {
    QMutexLocker locker(&m_lock);
    return m_state;
}

} // namespace lintor
