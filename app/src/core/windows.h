// The back-end's window commands: the settings window (created hidden on first open, shown by its
// page load, closing turned into hiding), the dark background for a calling window, and restart.
// Window work goes through WindowOps, which the application implements over the window shell;
// every call runs on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "carvix/base/result.h"
#include "core/command.h"
#include "core/setup.h"

namespace carvix {

struct WindowSpec {
  std::string label;
  std::string page;  // app page, e.g. "index.html#settings"
  std::string title;
  int width = 0;
  int height = 0;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focused = true;
  bool centered = false;
  std::optional<Rgba> background;  // window and webview
  // Close request: true cancels the close.
  std::function<bool()> on_close_requested;
  // Every page-load notification (start and finish).
  std::function<void()> on_page_load;
};

class WindowOps {
 public:
  virtual ~WindowOps() = default;
  virtual bool exists(const std::string& label) = 0;
  virtual Status create(const WindowSpec& request) = 0;
  virtual Status unminimize(const std::string& label) = 0;
  virtual Status show(const std::string& label) = 0;
  virtual Status focus(const std::string& label) = 0;
  virtual Status hide(const std::string& label) = 0;
  virtual Status set_window_background(const std::string& label, Rgba colour) = 0;
  virtual Status set_webview_background(const std::string& label, Rgba colour) = 0;
  // Starts this executable again with the same arguments and ends this process with code 0.
  virtual void restart() = 0;
};

// The settings window definition, with its close and page-load handlers bound to ops.
WindowSpec settings_window_spec(const std::shared_ptr<WindowOps>& ops);

// A natively created main window ("main-" + unix millis).
WindowSpec native_main_window_spec(const std::string& label);

Status open_settings_window(const std::shared_ptr<WindowOps>& ops);
Status close_settings_window(WindowOps& ops);
// Background of the window, then (when that worked) its webview; errors ignored.
void apply_window_background(WindowOps& ops, const std::string& label, Rgba colour);

// restart_app, apply_window_vibrancy, open_settings_window, close_settings_window.
std::vector<CommandSpec> window_commands(std::shared_ptr<WindowOps> ops);

}  // namespace carvix
