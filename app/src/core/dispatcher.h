// The command dispatcher: recognises one of the 114 command names, runs UI commands at once on
// the calling (main) thread and hands task commands to the worker pool, gives each command its
// granted managed states and answers every recognised call exactly once. Commands without a
// registered handler answer "NAME is not built yet". Owns no mutable state after creation.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/command.h"
#include "core/command_context.h"
#include "core/command_table.h"

namespace carvix {

// One call from a page. respond may be called from any thread and is called exactly once for a
// recognised name.
struct Call {
  std::string name;
  Json args;
  std::string window_label;
  std::function<void(CommandResult)> respond;
  // Resolves channel arguments of this call (they belong to the calling webview); when empty the
  // dispatcher's resolver is used.
  ChannelResolver channels = {};
};

// The rejection text for a name that is not a command.
std::string command_not_found(std::string_view name);

class Dispatcher : public std::enable_shared_from_this<Dispatcher> {
 public:
  using TaskRunner = std::function<void(std::function<void()>)>;

  // Checks the specs against the command table (known name, same thread class, one handler per
  // name). run_task starts a task (by default on worker_pool()).
  static Result<std::shared_ptr<Dispatcher>> create(std::vector<CommandSpec> specs, ManagedStates states,
                                                    std::shared_ptr<AppHandle> app, ChannelResolver channels,
                                                    TaskRunner run_task = {});

  // False when the name is not a command (call is left untouched and unanswered). Otherwise the
  // call is taken over and answered now (UI) or from a worker (task). Call on the main thread.
  bool invoke_dispatch(Call& call) const;

  // Whether a handler was registered for the command (tests and start-up checks).
  bool has_handler(std::string_view name) const;

 private:
  Dispatcher() = default;
  void run(const CommandInfo& info, Call call) const;

  std::vector<CommandHandler> handlers_;  // indexed like command_table()
  ManagedStates states_;
  std::shared_ptr<AppHandle> app_;
  ChannelResolver channels_;
  TaskRunner run_task_;
};

}  // namespace carvix
