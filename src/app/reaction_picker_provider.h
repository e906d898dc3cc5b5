#pragma once

#include "reactions/reaction_page.h"
#include "windows/avatar_search_provider.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace lintor {

class LocalStore;
class ReactionMatcher;
class PetWindow;
class ReactionProviderGate;
class ReactionSessionSnapshot;
class Session;

// What the pet's reaction picker shows and the favourites it marks. It answers each page the
// picker asks for: a guest gets the built-in reactions (favourites and releases need an account),
// the signed-in user the server's search and release feed, the stored favourites, and a default
// view ordered by the account's own use counts; a server out of reach still leaves the built-in
// reactions to pick. Made, it hands the pet its provider and the favourite marks; destroyed, it
// takes them back.
//
// The provider runs on the picker's loader threads: it reads only the session snapshot, the store
// and the matcher, and enters through a ReactionProviderGate, so the destructor returns only once
// no call is under way. The favourite marks are asked on the GUI thread and wait for a busy
// database only briefly.
class ReactionPickerProvider {
public:
    ReactionPickerProvider(ReactionMatcher &matcher, LocalStore &store, const Session &session,
                           const ReactionSessionSnapshot &snapshot, PetWindow *pet);
    ~ReactionPickerProvider();
    ReactionPickerProvider(const ReactionPickerProvider &) = delete;
    ReactionPickerProvider &operator=(const ReactionPickerProvider &) = delete;

    // Any thread. A stop requested on `stop` ends its downloads soon.
    ReactionPage reaction_picker_results(const ReactionRequest &request, const QString &skin,
                                         const std::function<void(const ReactionPage &)> &on_progress = {},
                                         std::stop_token stop = {});

    // The avatar picker's search, any thread: reactions of exactly the own role, "可爱" for a blank
    // query; a login-required page without a session.
    ReactionPage avatar_reaction_results(const QString &query, int page,
                                         const std::function<void(const ReactionPage &)> &on_progress = {},
                                         std::stop_token stop = {});
    // The same search as the chat page's avatar picker calls it: through the gate, so that a late
    // call after the end touches nothing gone.
    AvatarSearchProvider avatar_search();

    // GUI thread. A favourite is kept per account, with the skin of the tile it was marked on;
    // nullopt when nothing changed (a guest, a built-in or still loading reaction, a store refusal).
    bool reaction_is_favorite(const QString &reaction_id);
    std::optional<bool> toggle_reaction_favorite(const QString &reaction_id);

private:
    // Runs `provide` unless the gate closed; a failure is a failed page.
    template <typename Provide>
    static ReactionPage gated(const std::shared_ptr<ReactionProviderGate> &gate, Provide &&provide);
    ReactionPage favorites_page(const QString &account_id, const QString &skin, int page,
                                const std::stop_token &stop);

    ReactionMatcher &m_matcher;
    LocalStore &m_store;
    const Session &m_session;
    const ReactionSessionSnapshot &m_snapshot;
    PetWindow *m_pet;
    std::shared_ptr<ReactionProviderGate> m_gate;
};

} // namespace lintor
