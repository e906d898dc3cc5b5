/*
 * Reads the reaction id out of a message's content and fetches that reaction's file in the
 * background, turning exceptions on either path into an empty result.
 */
#include "app/reaction_files.h"

#include "common/background_job.h"
#include "common/json.h"
#include "common/protocol.h"
#include "common/validators.h"
#include "reactions/reaction_matcher.h"

namespace lintor {

std::optional<QString> reaction_id_of(const QString &content) {
    try {
        auto parsed = parse_json(content);
        // Valid JSON that is not an object, such as a list, is treated as an empty object.
        const Json object = parsed && parsed->is_object() ? *parsed : Json::object();
        return asset_id(json_member(object, REACTION_ID_KEY));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void fetch_reaction_file(QObject *owner, ReactionMatcher &matcher, const QString &reaction_id,
                         std::function<void(const QString &)> done) {
    // The job holds a bare pointer to the matcher, which must outlive it.
    run_in_background(
        owner, owner,
        [matcher = &matcher, reaction_id]() -> QString {
            try {
                return matcher->download_reaction(reaction_id);
            } catch (const std::exception &) {
                return {};
            }
        },
        std::move(done));
}

} // namespace lintor
