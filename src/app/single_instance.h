#pragma once

#include <QLocalServer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace lintor {

// "Lintor-MVP-" plus the instance id reduced to letters, digits, "-" and "_" ("default" when
// nothing is left).
QString instance_lock_name(const QString &instance_id);

// Takes the single-instance lock. When a running copy answers within 250 ms, hands it the first
// "kezu://" argument (or "activate") and returns null; otherwise listens on the lock name,
// replacing a stale socket left by a crashed copy.
std::unique_ptr<QLocalServer> ensure_single_instance(const QString &instance_id,
                                                     const QStringList &arguments);

// Handles one pending connection on the lock socket: its payload, decoded as UTF-8, goes to
// `handle_activation` once, whether it arrives at once or within 100 ms.
void receive_instance_activation(QLocalServer *server,
                                 const std::function<void(const QString &)> &handle_activation);

} // namespace lintor
