// The one-time setup step run on the main thread after the main window exists: remember the data
// directory, start the watchdog thread, install the menu bar (the only step whose failure fails
// setup), colour every window, initialise secure input, start the MCP endpoint and the font
// warm-up through their hooks. The window work goes through SetupShell.
#pragma once

#include <memory>

#include "carvix/base/result.h"
#include "core/app_handle.h"
#include "core/app_hooks.h"
#include "core/command_context.h"

namespace carvix {

struct Rgba {
  unsigned char r, g, b, a;
};

inline constexpr Rgba kWindowBackground{20, 20, 20, 255};
inline constexpr Rgba kSettingsBackground{37, 37, 37, 255};

class SetupShell {
 public:
  virtual ~SetupShell() = default;
  // Builds the menu bar, attaches it to every window without a menu and registers the handler.
  virtual Status install_menu_bar() = 0;
  // Sets the background of every window, then (when that worked) of its webview; errors ignored.
  virtual void colour_windows(Rgba colour) = 0;
  virtual void start_watchdog() = 0;
};

Status app_setup(SetupShell& shell, const std::shared_ptr<AppHandle>& app, const ManagedStates& states,
                 const AppHooks& hooks);

// The watchdog thread body: a pass every 2 s over the windows that exist; never returns.
[[noreturn]] void watchdog_thread(std::shared_ptr<AppHandle> app, ManagedStates states);

}  // namespace carvix
