// "plugin:shell|…": opening addresses with the system handler, and running the programs the
// shell scope names. kill ends only processes that spawn started, and only while they are ours.
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

#include "builtins.h"
#include "carvix/base/process.h"
#include "carvix/base/text.h"
#include "carvix/base/thread_pool.h"

namespace carvix::shell {
namespace {

// Holds the pids of children started by spawn, shared by handlers and pool tasks. Spawn inserts a
// pid, its stdout task erases it once the child has exited but before reaping it, and kill signals
// only pids found here.
struct Spawned {
  std::mutex mutex;  // guards pids; held while a pid is signalled so it cannot be reaped meanwhile
  std::set<pid_t> pids;
};

Spawned& spawned() {
  static Spawned s;
  return s;
}

std::string program_refusal(const std::string& program) {
  return "program not allowed on the configured shell scope: " + program;
}

// The scope's program for the call, or the refusal. The call's arguments, when given, must be the
// entry's fixed ones.
Result<ScopedProgram> scoped_program(const BuiltinCall& call) {
  auto program = builtin_string(call, "program");
  if (!program) return fail(program.error());
  auto entry = program_in_scope(call.scope, *program);
  if (!entry) return fail(program_refusal(*program));
  // Missing or null args skip the comparison, and the entry's fixed arguments are used.
  if (call.args.contains("args") && !call.args["args"].is_null()) {
    std::vector<std::string> given;
    if (!call.args["args"].is_array()) return fail("invalid type for args, expected a list of strings");
    for (const auto& a : call.args["args"]) {
      if (!a.is_string()) return fail("invalid type for args, expected a list of strings");
      given.push_back(a.get<std::string>());
    }
    // Count and order must match: an entry with "-a", "-b" refuses "-b", "-a" as well as an empty
    // list.
    if (given != entry->args) return fail("arguments not allowed on the configured shell scope: " + *program);
  }
  // Execute and spawn take cmd and args from this entry; the strings in the call serve only for
  // lookup and comparison.
  return *entry;
}

// Sends each line of fd to the channel as {"event": kind, "payload": line}; ends at EOF.
void pump_lines(int fd, const std::shared_ptr<Channel>& channel, const char* kind) {
  // Bytes after the last newline wait here, since a read can end inside a line or a UTF-8
  // character. Reads of "ab\ncd" and "e\n" give the events "ab" and "cde".
  std::string pending;
  char buffer[4096];
  auto emit = [&](std::string line) {
    channel->send(json_compact(Json{{"event", kind}, {"payload", utf8_lossy(line)}}));
  };
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero is end of file; a read error other than EINTR ends the loop the same way.
    if (n <= 0) break;
    pending.append(buffer, std::size_t(n));
    std::size_t newline;
    // One read can complete several lines. The newline is dropped, and an empty line is still sent
    // with an empty payload.
    while ((newline = pending.find('\n')) != std::string::npos) {
      emit(pending.substr(0, newline));
      pending.erase(0, newline + 1);
    }
  }
  // Output that ends without a newline still gives a last event. The descriptor belongs to this
  // function, which closes it below.
  if (!pending.empty()) emit(pending);
  ::close(fd);
}

}  // namespace

void add_process_builtins(BuiltinTable& t) {
  t["shell|open"] = [](BuiltinCall& call) {
    auto target = builtin_string(call, "path");
    if (!target) return call.reply.reject(target.error());
    if (!open_target_allowed(*target))
      return call.reply.reject("target does not match the open expression " + std::string(kOpenExpression) +
                               ": " + *target);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(target->c_str(), nullptr, &error)) {
      // Copies the message before the GError that owns it is freed.
      std::string text = error ? error->message : "failed to open";
      if (error) g_error_free(error);
      return call.reply.reject(text);
    }
    call.reply.resolve(nullptr);
  };

  t["shell|execute"] = [](BuiltinCall& call) {
    auto program = scoped_program(call);
    if (!program) return call.reply.reject(program.error());
    // The pool task outlives this handler and its call reference, so it keeps its own copy of the
    // reply.
    Reply reply = call.reply;
    blocking_pool().submit([program = *program, reply] {
      ProcessSpec options;
      options.program = program.cmd;
      options.args = program.args;
      auto out = run_process(options);
      if (!out) return reply.reject(out.error());
      // A code or signal the status does not hold is sent as null. Output arrives in one piece
      // here, unlike the line events of spawn.
      reply.resolve(Json{{"code", out->status.code ? Json(*out->status.code) : Json(nullptr)},
                         {"signal", out->status.signal ? Json(*out->status.signal) : Json(nullptr)},
                         {"stdout", utf8_lossy(out->stdout_data)},
                         {"stderr", utf8_lossy(out->stderr_data)}});
    });
  };

  t["shell|spawn"] = [](BuiltinCall& call) {
    auto program = scoped_program(call);
    if (!program) return call.reply.reject(program.error());
    // Opened before the child starts, so a bad onEvent is rejected with no process left running.
    auto channel = call.app.channel(call.window.label(), call.args.value("onEvent", Json(nullptr)));
    if (!channel) return call.reply.reject("invalid args `onEvent` for command `spawn`: " + channel.error());
    PipedSpec options;
    options.program = program->cmd;
    options.args = program->args;
    options.pipe_stdin = false;
    auto child = spawn_piped(options);
    if (!child) return call.reply.reject(child.error());
    const pid_t pid = child->pid;
    {
      // The pid goes in before the stdout task is submitted. Otherwise a short-lived child could
      // be erased before it was inserted, and its stale pid would stay in the set.
      std::lock_guard lock(spawned().mutex);
      spawned().pids.insert(pid);
    }
    auto sink = *channel;
    // Each pipe has its own task, so a child filling stderr is not stuck while stdout is being
    // read. The order between events of the two streams is not fixed.
    blocking_pool().submit([fd = child->stderr_fd, sink] { pump_lines(fd, sink, "Stderr"); });
    blocking_pool().submit([fd = child->stdout_fd, sink, pid] {
      pump_lines(fd, sink, "Stdout");
      // Wait without reaping, forget the pid, then reap: kill never signals a reused pid.
      siginfo_t info{};
      // WNOWAIT leaves the exited child as a zombie, which keeps its pid taken until wait_child.
      // The empty loop only repeats a wait interrupted by a signal.
      while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
      }
      {
        // Waits for a kill in progress to finish; a later kill finds no entry and is rejected.
        std::lock_guard lock(spawned().mutex);
        spawned().pids.erase(pid);
      }
      auto status = wait_child(pid);
      // Both fields stay null when wait_child fails, so Terminated is sent in any case.
      Json payload{{"code", nullptr}, {"signal", nullptr}};
      if (status) {
        if (status->code) payload["code"] = *status->code;
        if (status->signal) payload["signal"] = *status->signal;
      }
      sink->send(json_compact(Json{{"event", "Terminated"}, {"payload", payload}}));
    });
    // The tasks are already submitted, so the first events may be sent before the page learns the
    // pid.
    call.reply.resolve(pid);
  };

  t["shell|kill"] = [](BuiltinCall& call) {
    if (!call.args.contains("pid") || !call.args["pid"].is_number_integer())
      return call.reply.reject("missing required key pid");
    const pid_t pid = call.args["pid"].get<pid_t>();
    // Held across both the lookup and the signal, so the stdout task cannot erase and reap the pid
    // in between.
    std::lock_guard lock(spawned().mutex);
    if (!spawned().pids.count(pid)) return call.reply.reject("no process with id " + std::to_string(pid));
    // The pid is not erased here; the stdout task does that after the exit. Until then a second
    // kill still finds it.
    kill_process_group(pid, SIGKILL);
    call.reply.resolve(nullptr);
  };
}

}  // namespace carvix::shell
