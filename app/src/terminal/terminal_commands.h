// The terminal subsystem's commands for the dispatcher: the session commands over AppState's
// session table and list_monospace_fonts. Handlers run as worker-pool tasks and read their own
// arguments.
#pragma once

#include <vector>

#include "core/command.h"

namespace carvix {

std::vector<CommandSpec> terminal_commands();

}  // namespace carvix
