// Start-up and shut-down steps that other subsystems provide: the MCP endpoint start and its
// removal at exit, and the font warm-up. app_hooks.cc fills them, one line per subsystem; an
// empty hook is skipped. Hooks run on the main thread.
#pragma once

#include <functional>
#include <memory>

#include "core/app_handle.h"
#include "core/service_states.h"

namespace carvix {

struct AppHooks {
  // Setup: start the MCP endpoint with the bridge's shared pending-ask table.
  std::function<void(std::shared_ptr<AppHandle> app, std::shared_ptr<PendingAsks> asks)> start_mcp_server;
  // Setup: start the one-shot font warm-up thread when the font cache is still empty.
  std::function<void()> start_font_warmup;
  // Exit request and exit: remove mcp-endpoint.json from the MCP data directory (errors ignored).
  std::function<void()> remove_endpoint_file;
};

AppHooks app_hooks();

// The back-end's work on an exit request and on the final exit: clears the secure-input active
// flag, then removes the endpoint file. Never cancels the exit.
void on_exit_event(const AppHooks& hooks);

}  // namespace carvix
