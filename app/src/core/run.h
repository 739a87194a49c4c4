// The desktop application's entry: prepares the log, the crash hook and the library-log facade,
// builds the window shell with its plugins, the six managed states, the setup step and the
// dispatcher, builds the compiled-in context, and runs the event loop on the calling (main)
// thread until the application exits. Never returns.
#pragma once

#include <string>
#include <vector>

namespace carvix {

// argv: the whole command line, program name first (kept for restart).
[[noreturn]] void run(std::vector<std::string> argv);

}  // namespace carvix
