// The core's interfaces over the window shell: the application handle given to commands and
// threads, the window operations of the window commands, the menu target and the setup's window
// steps. Made once by run(); the shell App outlives them all. Main-thread rules are those of the
// interfaces they implement.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "carvix/shell/application.h"
#include "core/app_handle.h"
#include "core/menu.h"
#include "core/setup.h"
#include "core/windows.h"

namespace carvix {

class ShellAppHandle final : public AppHandle {
 public:
  void attach(shell::App* app);
  Status emit_all(std::string_view event, const OrderedJson& payload) override;
  Status emit_to(std::string_view window_label, std::string_view event, const OrderedJson& payload) override;
  Status run_on_main_thread(std::function<void()> fn) override;
  // The current labels, read on the main thread; from another thread waits at most 1 s for them
  // and otherwise answers the last labels read (so a hung main thread never blocks the caller).
  std::vector<std::string> window_labels() override;

  // A channel resolver for calls from this webview.
  ChannelResolver channels_for(std::string webview_label);

 private:
  shell::App* app_ = nullptr;
  std::mutex mutex_;
  std::condition_variable refreshed_signal_;
  std::vector<std::string> labels_;      // guarded by mutex_
  std::uint64_t refresh_requested_ = 0;  // guarded by mutex_
  std::uint64_t refreshed_ = 0;          // guarded by mutex_
};

class ShellWindowOps final : public WindowOps {
 public:
  explicit ShellWindowOps(shell::App& app) : app_(app) {}
  bool exists(const std::string& label) override;
  Status create(const WindowSpec& request) override;
  Status unminimize(const std::string& label) override;
  Status show(const std::string& label) override;
  Status focus(const std::string& label) override;
  Status hide(const std::string& label) override;
  Status set_window_background(const std::string& label, Rgba colour) override;
  Status set_webview_background(const std::string& label, Rgba colour) override;
  void restart() override;

 private:
  shell::App& app_;
};

class ShellMenuTarget final : public MenuTarget {
 public:
  ShellMenuTarget(shell::App& app, std::shared_ptr<WindowOps> windows)
      : app_(app), windows_(std::move(windows)) {}
  std::vector<std::string> window_labels() override;
  std::optional<bool> is_focused(const std::string& label) override;
  void emit_menu_action(std::string_view id) override;
  void exit_app(int code) override;
  void create_main_window(const std::string& label) override;
  std::int64_t unix_millis() override;

 private:
  shell::App& app_;
  std::shared_ptr<WindowOps> windows_;
};

class ShellSetup final : public SetupShell {
 public:
  ShellSetup(shell::App& app, std::shared_ptr<ShellAppHandle> handle, ManagedStates states,
             std::shared_ptr<WindowOps> windows)
      : app_(app), handle_(std::move(handle)), states_(std::move(states)), windows_(std::move(windows)) {}
  Status install_menu_bar() override;
  void colour_windows(Rgba colour) override;
  void start_watchdog() override;

 private:
  shell::App& app_;
  std::shared_ptr<ShellAppHandle> handle_;
  ManagedStates states_;
  std::shared_ptr<WindowOps> windows_;
};

// The menu bar in the shell's form.
std::vector<shell::SubmenuSpec> shell_menu_bar();

}  // namespace carvix
