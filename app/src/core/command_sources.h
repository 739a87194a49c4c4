// Gathers the command lists of every subsystem for the dispatcher. Commands that need the window
// shell (windows, restart) are added by the application at start-up.
#pragma once

#include <vector>

#include "core/command.h"

namespace carvix {

std::vector<CommandSpec> subsystem_commands();

}  // namespace carvix
