/*
 * Turns a loosely typed JSON answer into a ReactionPage without trusting the type of any field.
 * The page-level fields are read first, then each entry goes through read_item, which yields an
 * item or nothing; nothing adds to the page's tally of junk. Bad values fall back to defaults or
 * are counted, so one broken entry doesn't cost the rest of the page.
 */
#include "reactions/reaction_page.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace lintor {
namespace {

// Far beyond the server's library: a page count or a tally past it is junk and counts as this.
constexpr int MAX_COUNT = 1000000;

// Flags from outside may have any type; only a true boolean counts.
bool flag(const Json &object, const char *key) {
    const Json &value = json_member(object, key);
    return value.is_boolean() && value.get<bool>();
}

QString text_or_empty(const Json &value) {
    return value.is_string() || value.is_number() ? json_text(value) : QString();
}

// A count as the answer gives it, within [low, high]; anything that is no finite number is `low`.
int bounded(const Json &value, int low, int high) {
    if (!value.is_number())
        return low;
    const double number = value.get<double>();
    if (!std::isfinite(number))
        return low;
    // Clamping comes before the cast because converting an out-of-range double to int is
    // undefined. The cast drops fractions: with low 1, 2.9 gives 2 and 0 gives 1.
    return int(std::clamp(number, double(low), double(high)));
}

std::optional<ReactionItem> read_item(const Json &entry) {
    if (!entry.is_object())
        return std::nullopt;
    const Json &id = json_member(entry, "id");
    ReactionItem item;
    item.id = id.is_string() || id.is_number_integer() ? json_text(id) : QString();
    if (item.id.isEmpty())
        return std::nullopt;
    // When both flags are set, failed wins over loading. The state must be settled before the path
    // check below, which rejects a missing path only for a ready item.
    if (flag(entry, "failed"))
        item.state = ReactionItem::State::failed;
    else if (flag(entry, "loading"))
        item.state = ReactionItem::State::loading;
    const Json &path = json_member(entry, "file_path");
    if (path.is_string())
        item.file_path = json_text(path);
    else if (item.ready())
        return std::nullopt;
    if (const Json &skin = json_member(entry, "skin"); skin.is_string())
        item.skin = json_text(skin);
    return item;
}

} // namespace

ReactionPage ReactionPage::from_json(const Json &answer) {
    ReactionPage page;
    const Json *items = nullptr;
    if (answer.is_object()) {
        items = &json_member(answer, "items");
        page.page = bounded(json_member(answer, "page"), 1, MAX_COUNT);
        page.pages = bounded(json_member(answer, "pages"), 1, MAX_COUNT);
        // A login demand takes precedence when both failure flags are set. Items are still read
        // after either failure.
        if (flag(answer, "login_required"))
            page.failure = ReactionPageFailure::login_required;
        else if (flag(answer, "request_failed"))
            page.failure = ReactionPageFailure::request_failed;
        page.partial = flag(answer, "partial");
        if (const Json &invalid = json_member(answer, "invalid_items"); invalid.is_number_integer())
            page.invalid = bounded(invalid, 0, MAX_COUNT);
        page.release = {text_or_empty(json_member(answer, "release_title")),
                        text_or_empty(json_member(answer, "release_id"))};
    } else if (answer.is_array()) {
        items = &answer;
    } else {
        page.failure = ReactionPageFailure::request_failed;
    }
    if (items && items->is_array()) {
        for (const Json &entry : *items) {
            // The cap counts accepted items, so junk takes no slot: two bad entries followed by
            // nine good ones give eight items and add 2 to `invalid`, and the ninth is never
            // looked at.
            if (page.items.size() >= size_t(PAGE_SIZE))
                break;
            if (std::optional<ReactionItem> item = read_item(entry))
                page.items.push_back(std::move(*item));
            else
                ++page.invalid;
        }
    } else if (items && !items->is_null()) {
        // A null "items" is simply an empty page; any other non-list counts as one junk entry.
        ++page.invalid;
    }
    return page;
}

} // namespace lintor
