#pragma once

#include "status/state_animation_configuration.h"

#include <QString>

#include <optional>

namespace lintor {

class ApiClient;

// One exchange of the status animation editor with the server.
struct StateAnimationRequest {
    enum class Kind {
        load,          // read the configuration
        set_state,     // `state` gets `animation_id`; an empty id resets it to the built-in one
        save_custom,   // `code` empty creates a custom status, else renames and re-dresses it
        delete_custom, // the custom status `code` goes
    };
    Kind kind = Kind::load;
    QString state;
    QString animation_id;
    QString label;
    QString code;
    bool activate = false;

    bool saves() const { return kind != Kind::load; }
};

// The configuration the server answered with, or the text to show after "暂时无法更新：".
struct StateAnimationOutcome {
    std::optional<StateAnimationConfiguration> configuration;
    QString failure;
};

// Runs `request` with the session `token`; blocks, so never on the GUI thread. Never throws: a
// refused call, an unreachable server and an answer that is no configuration all come back as a
// failure with its text.
StateAnimationOutcome perform_state_animation_request(const ApiClient &api, const QString &token,
                                                      const StateAnimationRequest &request);

} // namespace lintor
