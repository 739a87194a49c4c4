// The application's side of the MCP pane bridge: the mcp_answer command (main thread) that hands
// the window's answer to the waiting MCP connection, and the start and exit hooks that run the MCP
// server with the application handle and remove the endpoint file.
#pragma once

#include <memory>
#include <vector>

#include "carvix/base/command_args.h"
#include "carvix/mcp/pane_bridge.h"
#include "core/app_handle.h"
#include "core/command.h"

namespace carvix {

// mcp_answer {id, result?, error?}: delivers the answer to the ask waiting under id; null always.
CommandResult mcp_answer(const CommandArgs& args, PendingAsks& asks);

// The command list of this subsystem: mcp_answer, given the McpBridge state.
std::vector<CommandSpec> mcp_bridge_commands();

// Emits application events through the application handle (payloads are JSON texts).
EmitEvent app_event_emitter(std::shared_ptr<AppHandle> app);

// Setup's MCP step: starts the server sharing the bridge's ask table; failures print one line.
void start_app_mcp_server(std::shared_ptr<AppHandle> app, std::shared_ptr<PendingAsks> asks);

// Exit's MCP step: removes the endpoint file when there is a data directory.
void remove_app_mcp_endpoint();

}  // namespace carvix
