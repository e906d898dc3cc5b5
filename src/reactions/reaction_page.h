#pragma once

#include "common/json.h"

#include <QMetaType>
#include <QString>

#include <vector>

namespace lintor {

// What the picker browses: its three tabs, and a search for a text.
enum class ReactionView { frequent, favourites, releases, search };

// One page the picker asks for. `query` matters only for a search; `page` is 1-based.
struct ReactionRequest {
    ReactionView view = ReactionView::frequent;
    QString query;
    int page = 1;

    friend bool operator==(const ReactionRequest &, const ReactionRequest &) = default;
};

struct ReactionItem {
    enum class State { ready, loading, failed };

    QString id;
    // The local animation file, plain or encrypted; set for every ready item.
    QString file_path;
    QString skin;
    State state = State::ready;

    bool ready() const { return state == State::ready; }
};

// Why a page could not be had, when it could not.
enum class ReactionPageFailure { none, request_failed, login_required };

// What the release feed says of itself.
struct ReactionRelease {
    QString title;
    QString id;
};

// One page of the picker. At most PAGE_SIZE items; `invalid` counts the entries of the answer
// that were junk and left out, beyond those the answer already reported.
struct ReactionPage {
    static constexpr int PAGE_SIZE = 8;

    std::vector<ReactionItem> items;
    int page = 1;
    int pages = 1;
    ReactionPageFailure failure = ReactionPageFailure::none;
    // A progress delivery: more of the same page follows.
    bool partial = false;
    int invalid = 0;
    // Empty but for the release feed.
    ReactionRelease release;

    // Reads a page as the reaction search and the controller's provider write it: a map with
    // "items", "page", "pages", the flags "request_failed", "login_required" and "partial",
    // "invalid_items", "release_title" and "release_id"; or a bare list of items (one page, no
    // flags). Every item needs a text or integer "id", and a text "file_path" unless it is
    // "loading" or "failed"; only a true boolean counts as a flag. Anything else that is not a
    // map or a list is a failed request. Never throws; only the first PAGE_SIZE items are read.
    static ReactionPage from_json(const Json &answer);
};

} // namespace lintor

Q_DECLARE_METATYPE(lintor::ReactionRequest)
Q_DECLARE_METATYPE(lintor::ReactionPage)
