/*
 * Connects named commands from the app's front end to the terminal sessions and the font list.
 * Each handler reads its arguments in turn, returns the first error it meets, and only then calls
 * the session function on the table held in the app state. Results go back as JSON, with null
 * where there is nothing to report. terminal_commands gives the table through which the handlers
 * are reached.
 */
#include "terminal/terminal_commands.h"

#include <future>

#include "carvix/base/thread_pool.h"
#include "core/command_context.h"
#include "terminal/monospace_fonts.h"
#include "terminal/pty_session.h"

namespace carvix {
namespace {

// All four numbers are required; the first that is missing or not a 16-bit unsigned value ends the
// read with its error.
Result<PtySize> read_size(const CommandArgs& args) {
  PtySize size;
  // fields and keys are matched by index, so an entry added or moved in one must be changed in the
  // other, along with the loop's bound.
  std::uint16_t* fields[] = {&size.rows, &size.cols, &size.pixel_width, &size.pixel_height};
  const char* keys[] = {"rows", "cols", "pixelWidth", "pixelHeight"};
  for (std::size_t i = 0; i < 4; ++i) {
    auto value = args.required<std::uint16_t>(keys[i]);
    if (!value) return fail(value.error());
    *fields[i] = *value;
  }
  return size;
}

// All arguments are checked before create_pty runs, so a bad one never leaves a started session
// behind. The new session's id is the answer.
CommandResult create_pty_command(const CommandArgs& args, CommandContext& context) {
  auto size = read_size(args);
  if (!size) return fail(size.error());
  auto cwd = args.optional<std::string>("cwd");
  if (!cwd) return fail(cwd.error());
  auto threshold = args.optional<double>("commandDurationThreshold");
  if (!threshold) return fail(threshold.error());
  auto channel = context.channel(args, "channel");
  if (!channel) return fail(channel.error());
  CreatePtyRequest request{*size, std::move(*cwd), *threshold};
  auto id = create_pty(*context.app_state().sessions, request, std::move(*channel));
  if (!id) return fail(id.error());
  return OrderedJson(*id);
}

CommandResult write_pty_command(const CommandArgs& args, CommandContext& context) {
  auto id = args.required<std::string>("sessionId");
  if (!id) return fail(id.error());
  auto data = args.required<std::vector<std::uint8_t>>("data");
  if (!data) return fail(data.error());
  // The view borrows data's bytes without copying them; data lives until the handler returns, so
  // it outlasts the write_pty call.
  std::string_view bytes(reinterpret_cast<const char*>(data->data()), data->size());
  if (Status written = write_pty(*context.app_state().sessions, *id, bytes); !written)
    return fail(written.error());
  return OrderedJson(nullptr);
}

CommandResult resize_pty_command(const CommandArgs& args, CommandContext& context) {
  auto id = args.required<std::string>("sessionId");
  if (!id) return fail(id.error());
  auto size = read_size(args);
  if (!size) return fail(size.error());
  if (Status resized = resize_pty(*context.app_state().sessions, *id, *size); !resized) {
    return fail(resized.error());
  }
  return OrderedJson(nullptr);
}

CommandResult close_pty_command(const CommandArgs& args, CommandContext& context) {
  auto id = args.required<std::string>("sessionId");
  if (!id) return fail(id.error());
  // No status comes back from close_pty here, so the page gets null whatever the id was.
  close_pty(*context.app_state().sessions, *id);
  return OrderedJson(nullptr);
}

CommandResult get_session_cwd_command(const CommandArgs& args, CommandContext& context) {
  auto id = args.required<std::string>("sessionId");
  if (!id) return fail(id.error());
  auto cwd = get_session_cwd(*context.app_state().sessions, *id);
  // A session without a known folder is answered with null, not with an error.
  return cwd ? OrderedJson(*cwd) : OrderedJson(nullptr);
}

CommandResult update_session_cwd_command(const CommandArgs& args, CommandContext& context) {
  auto id = args.required<std::string>("sessionId");
  if (!id) return fail(id.error());
  auto cwd = args.required<std::string>("cwd");
  if (!cwd) return fail(cwd.error());
  update_session_cwd(*context.app_state().sessions, *id, std::move(*cwd));
  return OrderedJson(nullptr);
}

// Answers from the cache, or enumerates on the blocking pool; never an error.
CommandResult list_monospace_fonts_command(const CommandArgs&, CommandContext&) {
  if (auto cached = cached_monospace_fonts()) return OrderedJson(*cached);
  // The promise is shared because a promise can't be copied, while a lambda holding a shared_ptr
  // can be.
  auto done = std::make_shared<std::promise<std::vector<std::string>>>();
  auto answer = done->get_future();
  blocking_pool().submit([done] {
    try {
      done->set_value(monospace_fonts());
    } catch (...) {
      // Some value must be set on failure too, or answer.get() below would throw instead of
      // returning an empty list.
      done->set_value({});
    }
  });
  // Blocks this thread until the pool has finished the enumeration, so this handler mustn't itself
  // run on a thread the pool needs for that job.
  return OrderedJson(answer.get());
}

}  // namespace

// The strings are the names callers use, so renaming one breaks them even though the code here
// still compiles.
std::vector<CommandSpec> terminal_commands() {
  return {
      {"create_pty", CommandThread::task, create_pty_command},
      {"write_pty", CommandThread::task, write_pty_command},
      {"resize_pty", CommandThread::task, resize_pty_command},
      {"close_pty", CommandThread::task, close_pty_command},
      {"get_session_cwd", CommandThread::task, get_session_cwd_command},
      {"update_session_cwd", CommandThread::task, update_session_cwd_command},
      {"list_monospace_fonts", CommandThread::task, list_monospace_fonts_command},
  };
}

}  // namespace carvix
