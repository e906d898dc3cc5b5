#pragma once

#include <QLocalServer>
#include <QLocalSocket>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace lintor {

// "Lintor-MVP-" plus the instance id reduced to letters, digits, "-" and "_" ("default" when
// nothing is left).
QString instance_lock_name(const QString &instance_id);

// Where the lock socket lives: the lock name inside private_runtime_folder(), a folder no other
// user can enter, so nobody else can listen there first and be handed this user's activation
// links. Just the name where no such folder can be had, or on Windows (a per-user pipe there).
QString instance_socket_path(const QString &instance_id);

// Whether the other end of a connected local socket runs as this user (its credentials as the
// kernel reports them). False when that cannot be told.
bool peer_is_this_user(const QLocalSocket &socket);

// Takes the single-instance lock, without waiting. When a running copy of this user listens, hands
// it the first "kezu://" argument (or "activate") and returns null; otherwise listens at
// instance_socket_path, replacing a stale socket left by a crashed copy. Nothing is written to a
// listener of another user.
std::unique_ptr<QLocalServer> ensure_single_instance(const QString &instance_id,
                                                     const QStringList &arguments);

// Handles one pending connection on the lock socket: its payload, decoded as UTF-8, goes to
// `handle_activation` once, whether it arrives at once or within 100 ms. A connection from
// another user is closed unread.
void receive_instance_activation(QLocalServer *server,
                                 const std::function<void(const QString &)> &handle_activation);

} // namespace lintor
