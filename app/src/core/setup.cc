/*
 * Runs the startup steps in order and lets the watchdog loop sleep before each pass. A menu bar
 * failure returns early, after the watchdog was started but before windows are coloured or either
 * hook runs.
 */
#include "core/setup.h"

#include <thread>

#include "core/app_data_dir.h"
#include "core/secure_input.h"

namespace carvix {

Status app_setup(SetupShell& shell, const std::shared_ptr<AppHandle>& app, const ManagedStates& states,
                 const AppHooks& hooks) {
  remember_app_data_dir();
  shell.start_watchdog();
  if (Status menu = shell.install_menu_bar(); !menu) return menu;
  shell.colour_windows(kWindowBackground);
  secure_input_mark_set_up();
  if (hooks.start_mcp_server) hooks.start_mcp_server(app, states.mcp_bridge->asks);
  if (hooks.start_font_warmup) hooks.start_font_warmup();
  return {};
}

void watchdog_thread(std::shared_ptr<AppHandle> app, ManagedStates states) {
  for (;;) {
    std::this_thread::sleep_for(kWatchdogPeriod);
    // app_state is not checked here because pass accepts null for it.
    if (!states.watchdog || !states.app_log) continue;
    states.watchdog->pass(app->window_labels(), *states.app_log, states.app_state.get());
  }
}

}  // namespace carvix
