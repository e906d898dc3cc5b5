#pragma once

namespace lintor {

// The program entry: options, the application object, the single-instance lock, the controller
// and the event loop. Returns the process exit code.
int run(int argc, char **argv);

} // namespace lintor
