#pragma once

#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace lintor {

class ReactionMatcher;

// What the owners of reaction messages share about one: which reaction a message's content
// names, and its file fetched off the GUI thread.

// The reaction id a reaction message's content names; nullopt for junk or an unsafe id.
std::optional<QString> reaction_id_of(const QString &content);

// Finds or downloads the reaction's file on a background job of `owner` and hands its path
// (empty when it cannot be had) to `done` on `owner`'s thread. A cached file is found off the GUI
// thread as well: reading it means decrypting it.
void fetch_reaction_file(QObject *owner, ReactionMatcher &matcher, const QString &reaction_id,
                         std::function<void(const QString &)> done);

} // namespace lintor
