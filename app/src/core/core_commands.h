// The application core's commands that need no window shell: the three the dispatcher answers
// itself (dev preview capabilities, secure keyboard entry), the log commands and the heartbeat.
// All are UI commands, run on the main thread.
#pragma once

#include <vector>

#include "core/command.h"

namespace carvix {

std::vector<CommandSpec> core_commands();

}  // namespace carvix
