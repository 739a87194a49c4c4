// The agent subsystem's front-end commands: launch and control of agents, transcripts and the
// workspace records of agents.json.
#pragma once

#include <vector>

#include "core/command.h"

namespace carvix {

std::vector<CommandSpec> agent_commands();

}  // namespace carvix
