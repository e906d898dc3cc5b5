#pragma once

#include "reactions/reaction_page.h"
#include "reactions/reaction_page_loader.h"

#include <QString>

#include <functional>
#include <stop_token>

namespace lintor {

// The reaction search behind the avatar picker: (query, page, progress, stop) to a picker page.
// Called on the picker's loader threads, so it must be safe on any thread; a stop asked on `stop`
// means the picker no longer wants the page and its downloads should end soon.
using AvatarSearchProvider = std::function<ReactionPage(
    const QString &query, int page, const ReactionPageLoader::Progress &on_progress, std::stop_token stop)>;

} // namespace lintor
