/*
 * Routes a call by name to its handler. create() sorts the handlers into slots that share the
 * command table's order, so one table entry gives a command's thread class, states and handler.
 * invoke_dispatch() picks where to run, and run() builds the context and arguments and sends the
 * answer.
 */
#include "core/dispatcher.h"

#include "carvix/base/thread_pool.h"

namespace carvix {
namespace {

// Valid only for a pointer into the table itself, as find_command() returns; a copy of the entry
// would give a meaningless index.
std::size_t index_of(const CommandInfo* info) {
  return static_cast<std::size_t>(info - command_table().data());
}

}  // namespace

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

Result<std::shared_ptr<Dispatcher>> Dispatcher::create(std::vector<CommandSpec> specs, ManagedStates states,
                                                       std::shared_ptr<AppHandle> app,
                                                       ChannelResolver channels, TaskRunner run_task) {
  std::shared_ptr<Dispatcher> dispatcher(new Dispatcher());
  dispatcher->handlers_.resize(command_table().size());
  for (CommandSpec& entry : specs) {
    const CommandInfo* info = find_command(entry.name);
    if (info == nullptr) return fail("command entry for unknown command " + std::string(entry.name));
    if (info->thread != entry.thread)
      return fail("command " + std::string(entry.name) + " has the wrong thread class");
    CommandHandler& slot = dispatcher->handlers_[index_of(info)];
    // A filled slot means an earlier spec had this name. Empty handlers are refused next, because
    // run() takes an empty slot for a command not built.
    if (slot) return fail("command " + std::string(entry.name) + " is registered twice");
    if (!entry.handler) return fail("command " + std::string(entry.name) + " has no handler");
    slot = std::move(entry.handler);
  }
  dispatcher->states_ = std::move(states);
  dispatcher->app_ = std::move(app);
  dispatcher->channels_ = std::move(channels);
  dispatcher->run_task_ =
      run_task ? std::move(run_task)
               : TaskRunner([](std::function<void()> task) { worker_pool().submit(std::move(task)); });
  return dispatcher;
}

bool Dispatcher::has_handler(std::string_view name) const {
  const CommandInfo* info = find_command(name);
  return info != nullptr && static_cast<bool>(handlers_[index_of(info)]);
}

void Dispatcher::run(const CommandInfo& info, Call call) const {
  const CommandHandler& handler = handlers_[index_of(&info)];
  if (!handler) {
    call.respond(fail(std::string(info.name) + " is not built yet"));
    return;
  }
  // A resolver sent with the call wins over the dispatcher's own.
  CommandContext context(info.name, states_, info.states, app_, std::move(call.window_label),
                         call.channels ? std::move(call.channels) : channels_);
  CommandArgs args(info.name, call.args);
  call.respond(handler(args, context));
}

bool Dispatcher::invoke_dispatch(Call& call) const {
  const CommandInfo* info = find_command(call.name);
  if (info == nullptr) return false;
  if (info->thread == CommandThread::ui) {
    run(*info, std::move(call));
  } else {
    // The task holds a shared reference, so the dispatcher outlives queued work. The lambda is
    // mutable so that the call can be moved out of it, which makes it good for one run.
    run_task_([self = shared_from_this(), info, taken = std::move(call)]() mutable {
      self->run(*info, std::move(taken));
    });
  }
  return true;
}

}  // namespace carvix
