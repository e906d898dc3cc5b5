#pragma once

#include <QString>

#include <memory>

namespace lintor {

// Whether the system starts this program when the user logs in. Both calls touch the disk or the
// registry and may block: the GUI thread calls them through AutostartSwitch, never directly.
// Calls come from one thread at a time.
class Autostart {
public:
    virtual ~Autostart() = default;
    // An entry of ours exists, whichever copy or path of the program wrote it.
    virtual bool enabled() const = 0;
    // Writes (or removes) the entry so that it starts this very program; empty on success, else
    // the short Chinese reason for the notice, and the entry as it was.
    virtual QString set_enabled(bool enabled) = 0;
};

// The platform's autostart for the running program (its own path) and its instance id.
std::unique_ptr<Autostart> make_platform_autostart(const QString &instance_id);

} // namespace lintor
