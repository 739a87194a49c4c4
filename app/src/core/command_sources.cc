/*
 * Joins the subsystems' command lists into one vector, in the order of the append calls.
 */
#include "core/command_sources.h"

#include "agent/agent_commands.h"
#include "core/core_commands.h"
#include "git/commands.h"
#include "mcp/mcp_bridge_commands.h"
#include "terminal/terminal_commands.h"

namespace carvix {
namespace {

// The list is taken by value so that its entries, handlers included, can be moved out.
void append(std::vector<CommandSpec>& all, std::vector<CommandSpec> more) {
  for (CommandSpec& entry : more) all.push_back(std::move(entry));
}

}  // namespace

// One line per subsystem list.
std::vector<CommandSpec> subsystem_commands() {
  std::vector<CommandSpec> all;
  append(all, core_commands());
  append(all, git::git_commands());
  append(all, agent_commands());
  append(all, mcp_bridge_commands());
  append(all, terminal_commands());
  return all;
}

}  // namespace carvix
