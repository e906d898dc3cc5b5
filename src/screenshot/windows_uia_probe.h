#pragma once

#include "screenshot/element_snapper.h"

namespace lintor {

// The Windows element probe: the system's Windows PowerShell running a UI Automation script given
// as -EncodedCommand, speaking ElementSnapper's line protocol with the same limits (24 levels,
// 250 children per level, 250 ms per request, 4 x 4 minimum). Only bounds and the off-screen flag
// are read.
ElementSnapper::Options windows_uia_probe_options();

} // namespace lintor
