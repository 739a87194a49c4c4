// What a running command may use besides its arguments: the managed states the command table
// grants it, the application handle (events, main thread, windows), the calling window's label and
// the channel resolver. A context is made per call by the dispatcher and lives for that call; the
// states it refers to live as long as the application.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "carvix/base/command_args.h"
#include "core/app_handle.h"
#include "core/app_log.h"
#include "core/app_state.h"
#include "core/service_states.h"
#include "core/watchdog.h"

namespace carvix {

// The six managed states, created once before the event loop starts, in registration order.
struct ManagedStates {
  std::shared_ptr<AppState> app_state;
  std::shared_ptr<AppLog> app_log;
  std::shared_ptr<Watchdog> watchdog;
  std::shared_ptr<McpManager> mcp_manager;
  std::shared_ptr<EditorState> editor_state;
  std::shared_ptr<McpBridge> mcp_bridge;
};

// Creates the six states with their start values; log is the start-up AppLog.
ManagedStates make_managed_states(const AppLog& log);

// Which managed states a command is given (a bit set).
enum StateGrant : unsigned {
  kNoState = 0,
  kAppState = 1u << 0,
  kAppLogState = 1u << 1,
  kWatchdogState = 1u << 2,
  kMcpManagerState = 1u << 3,
  kEditorState = 1u << 4,
  kMcpBridgeState = 1u << 5,
};

struct CommandContext {
  CommandContext(std::string_view command, ManagedStates states, unsigned grants,
                 std::shared_ptr<AppHandle> app, std::string window_label, ChannelResolver channels)
      : command_(command),
        states_(std::move(states)),
        grants_(grants),
        app_(std::move(app)),
        window_label_(std::move(window_label)),
        channels_(std::move(channels)) {}

  // The granted states. Asking for a state the command table does not give this command is a
  // programming error (throws std::logic_error, which ends the process).
  AppState& app_state() const;
  AppLog& app_log() const;
  Watchdog& watchdog() const;
  McpManager& mcp_manager() const;
  EditorState& editor_state() const;
  McpBridge& mcp_bridge() const;

  // The application log for warnings of any command, whatever states it is granted.
  const AppLog& warning_log() const { return *states_.app_log; }

  AppHandle& app() const { return *app_; }
  std::shared_ptr<AppHandle> app_shared() const { return app_; }
  const std::string& window_label() const { return window_label_; }

  // Reads the required channel argument `key` and resolves it; failures are argument errors.
  Result<std::shared_ptr<ChannelSink>> channel(const CommandArgs& args, std::string_view key) const {
    auto value = args.required<Json>(key);
    if (!value) return fail(value.error());
    if (!channels_) return fail(args.error(key, "channels are not available"));
    auto sink = channels_(*value);
    if (!sink) return fail(args.error(key, sink.error()));
    return sink;
  }

 private:
  void require(unsigned grant, const char* name) const;

  std::string_view command_;
  ManagedStates states_;
  unsigned grants_;
  std::shared_ptr<AppHandle> app_;
  std::string window_label_;
  ChannelResolver channels_;
};

}  // namespace carvix
