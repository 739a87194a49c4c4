// The git and GitHub commands of the dispatcher: each reads its own arguments (camelCase keys,
// optional host), runs on the worker pool, needs no managed state and answers once.
#pragma once

#include <vector>

#include "core/command.h"

namespace carvix::git {

std::vector<CommandSpec> git_commands();

}  // namespace carvix::git
