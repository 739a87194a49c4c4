/*
 * Connects the subsystem functions to the hook table and runs the exit steps.
 */
#include "core/app_hooks.h"

#include "core/secure_input.h"
#include "mcp/mcp_bridge_commands.h"
#include "terminal/monospace_fonts.h"

namespace carvix {

// One line per subsystem hook.
AppHooks app_hooks() {
  AppHooks hooks;
  hooks.start_mcp_server = start_app_mcp_server;
  hooks.remove_endpoint_file = remove_app_mcp_endpoint;
  hooks.start_font_warmup = start_font_warmup;
  return hooks;
}

void on_exit_event(const AppHooks& hooks) {
  secure_input_clear_active();
  // Calling an empty std::function would throw, hence the test.
  if (hooks.remove_endpoint_file) hooks.remove_endpoint_file();
}

}  // namespace carvix
