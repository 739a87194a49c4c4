// How a subsystem offers its commands to the dispatcher: a name, the thread class and a handler
// that reads its own arguments (CommandArgs) and answers once with a JSON value or an error text.
// Subsystems list their commands in a function returning std::vector<CommandSpec>; the dispatcher
// owns the full name table and routes each call to the matching spec.
#pragma once

#include <functional>
#include <string_view>

#include "carvix/base/command_args.h"
#include "carvix/base/json.h"
#include "carvix/base/result.h"

namespace carvix {

// What a running command may use besides its arguments: the managed states, event emission,
// the main thread and the calling window. Defined by the application core.
struct CommandContext;

enum class CommandThread {
  ui,    // runs to completion on the main thread before the dispatcher returns
  task,  // runs on the worker pool
};

using CommandHandler = std::function<Result<Json>(const CommandArgs& args, CommandContext& context)>;

struct CommandSpec {
  std::string_view name;
  CommandThread thread;
  CommandHandler handler;
};

}  // namespace carvix
