#pragma once

#include <QMutex>
#include <QString>

#include <optional>

namespace lintor {

struct Account;

// The part of the running session that reaction work off the GUI thread may read: the picker's
// provider runs on the picker's loader threads and the catalogue refresh on a background job,
// and neither may touch the Session, which belongs to the GUI thread. The controller makes it
// follow each confirmed session and clears it at the end; readers get a copy taken under the lock.
class ReactionSessionSnapshot {
public:
    struct State {
        std::optional<QString> token;
        QString account_id;
        // The own skin's stored text; a guest's pet is brown.
        QString own_role = QStringLiteral("brown");
        bool has_partner = false;
    };

    // GUI thread.
    void follow(const QString &token, const Account &account);
    void clear();

    // Any thread.
    State read() const;

private:
    mutable QMutex m_lock;
    State m_state;
};

} // namespace lintor
