// How a subsystem offers its commands to the dispatcher: a name, the thread class and a handler
// that reads its own arguments (CommandArgs) and answers once with a JSON value or an error text.
// Subsystems list their commands in a function returning std::vector<CommandSpec> that
// command_sources.cc gathers; the dispatcher owns the full name table and routes each call to the
// matching entry. The name and thread class must match the command table (command_table.h).
#pragma once

#include <functional>
#include <string_view>

#include "carvix/base/command_args.h"
#include "carvix/base/json.h"
#include "carvix/base/result.h"

namespace carvix {

// What a running command may use besides its arguments (core/command_context.h).
struct CommandContext;

enum class CommandThread {
  ui,    // runs to completion on the main thread before the dispatcher returns
  task,  // runs on the worker pool
};

// A command's answer: a JSON value (null when there is no result) or the error text. Records are
// OrderedJson so their keys keep the order the command gives them; a Json value converts.
using CommandResult = Result<OrderedJson>;

using CommandHandler = std::function<CommandResult(const CommandArgs& args, CommandContext& context)>;

struct CommandSpec {
  std::string_view name;
  CommandThread thread;
  CommandHandler handler;
};

}  // namespace carvix
