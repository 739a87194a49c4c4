/*
 * Creates the managed states and hands them to commands through accessors that first check the
 * command's grant bits. The accessors return references into the shared states, so a change made
 * by one command is seen by the others.
 */
#include "core/command_context.h"

#include <stdexcept>

#include "carvix/mcp/pane_bridge.h"

namespace carvix {

McpBridge::McpBridge() : asks(std::make_shared<PendingAsks>()) {}

ManagedStates make_managed_states(const AppLog& log) {
  ManagedStates states;
  states.app_state = std::make_shared<AppState>();
  // The copy shares the write lock of log, so writes through either one still take turns.
  states.app_log = std::make_shared<AppLog>(log);
  states.watchdog = std::make_shared<Watchdog>();
  states.mcp_manager = std::make_shared<McpManager>();
  states.editor_state = std::make_shared<EditorState>();
  states.mcp_bridge = std::make_shared<McpBridge>();
  return states;
}

void CommandContext::require(unsigned grant, const char* name) const {
  // Grants of 2 | 4 = 6 pass a check for 4 but throw for 1, since 6 & 1 is 0.
  if ((grants_ & grant) == 0) {
    throw std::logic_error("command " + std::string(command_) + " is not given the state " + name);
  }
}

AppState& CommandContext::app_state() const {
  require(kAppState, "AppState");
  return *states_.app_state;
}
AppLog& CommandContext::app_log() const {
  require(kAppLogState, "AppLog");
  return *states_.app_log;
}
Watchdog& CommandContext::watchdog() const {
  require(kWatchdogState, "Watchdog");
  return *states_.watchdog;
}
McpManager& CommandContext::mcp_manager() const {
  require(kMcpManagerState, "McpManager");
  return *states_.mcp_manager;
}
EditorState& CommandContext::editor_state() const {
  require(kEditorState, "EditorState");
  return *states_.editor_state;
}
McpBridge& CommandContext::mcp_bridge() const {
  require(kMcpBridgeState, "McpBridge");
  return *states_.mcp_bridge;
}

}  // namespace carvix
