/*
 * Registers mcp_answer for the UI thread and passes it the ask table from the command context.
 */
#include "mcp/mcp_bridge_commands.h"

#include "core/command_context.h"

namespace carvix {

std::vector<CommandSpec> mcp_bridge_commands() {
  return {{"mcp_answer", CommandThread::ui, [](const CommandArgs& args, CommandContext& context) {
             return mcp_answer(args, *context.mcp_bridge().asks);
           }}};
}

}  // namespace carvix
