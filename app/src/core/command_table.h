// The fixed table of the 114 front-end commands: name, thread class and the managed states each
// is given. Lookup goes by name length, then whole-name byte comparison within that length, and
// allocates nothing. The table is constant data, safe from any thread.
#pragma once

#include <span>
#include <string_view>

#include "core/command.h"

namespace carvix {

struct CommandInfo {
  std::string_view name;
  CommandThread thread;
  unsigned states;  // StateGrant bits
};

inline constexpr std::size_t kCommandCount = 114;

// Every command, grouped by name length (shortest first).
std::span<const CommandInfo> command_table();

// The command with exactly this name, or null.
const CommandInfo* find_command(std::string_view name);

}  // namespace carvix
