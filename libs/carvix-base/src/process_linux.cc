/*
 * Starts child processes with posix_spawnp and either runs them to completion or hands their pipes
 * to the caller. Both entry points refuse NUL bytes, create close-on-exec pipes under a guard,
 * describe the child in a SpawnRequest and pass it to spawn. run_process then feeds stdin and
 * collects output in one poll loop, enforces the time limit and reaps the child. spawn_piped
 * returns at once, and its caller writes with write_to_pipe, closes the descriptors and finishes
 * with wait_child.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "carvix/base/process.h"

extern char** environ;

namespace carvix {
namespace {

constexpr std::string_view kNulByte = "nul byte found in provided data";

// Arguments, paths and variables reach the kernel as C strings, which would end silently at an
// embedded NUL.
bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Closes a descriptor once, ignoring EINTR (Linux releases the descriptor either way).
void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Owns descriptors until released; closes the rest on every early return.
struct FdGuard {
  // add does not check this bound; the callers here register at most three pipes, which is six
  // descriptors.
  int fds[8];
  int count = 0;
  void add(int fd) { fds[count++] = fd; }
  // The guard holds copies of the numbers. Release it before closing the originals one by one, or
  // its destructor would close the same numbers again.
  void release() { count = 0; }
  ~FdGuard() {
    for (int i = 0; i < count; ++i) close_fd(fds[i]);
  }
};

// The inherited environment with the request's changes applied, as "KEY=VALUE" entries.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& set,
                                           const std::vector<std::string>& unset) {
  // An inherited entry is dropped if its key is unset or set by the request, so no key ends up in
  // the child twice.
  auto replaced = [&](std::string_view key) {
    for (const auto& k : unset)
      if (k == key) return true;
    for (const auto& [k, v] : set)
      if (k == key) return true;
    return false;
  };
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    if (!replaced(entry.substr(0, eq))) entries.emplace_back(entry);
  }
  for (std::size_t i = 0; i < set.size(); ++i) {
    bool set_again = false;  // the last setting of a key wins
    for (std::size_t j = i + 1; j < set.size(); ++j) set_again = set_again || set[j].first == set[i].first;
    // Settings are appended after the removals, so a key that is both unset and set ends up set.
    // For A=1 followed by A=2 only A=2 is added.
    if (!set_again) entries.push_back(set[i].first + "=" + set[i].second);
  }
  return entries;
}

// The result points into the strings' own storage and ends with the null that argv and envp need.
// The vector passed in must outlive it and stay unchanged.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// program, args and cwd are borrowed and must stay valid until spawn returns; env is owned because
// spawn takes mutable pointers into it.
struct SpawnRequest {
  const std::string* program;
  const std::vector<std::string>* args;
  const std::optional<std::filesystem::path>* cwd;
  std::vector<std::string> env;
  int stdin_fd = -1;   // child's stdin; -1 = /dev/null
  int stdout_fd = -1;  // -1 = /dev/null, -2 = inherit
  int stderr_fd = -1;
  bool new_process_group = false;
};

bool spec_has_nul(const std::string& program, const std::vector<std::string>& args,
                  const std::optional<std::filesystem::path>& cwd,
                  const std::vector<std::pair<std::string, std::string>>& env_set,
                  const std::vector<std::string>& env_unset) {
  if (has_nul(program)) return true;
  for (const auto& a : args)
    if (has_nul(a)) return true;
  if (cwd && has_nul(cwd->native())) return true;
  for (const auto& [k, v] : env_set)
    if (has_nul(k) || has_nul(v)) return true;
  for (const auto& k : env_unset)
    if (has_nul(k)) return true;
  return false;
}

// posix_spawnp with the standard streams wired as requested, every other descriptor closed, default
// signal dispositions and an empty signal mask. Returns the pid or the errno text.
Result<pid_t> spawn(SpawnRequest& request) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (int rc = posix_spawn_file_actions_init(&actions)) return fail(os_error_text(rc));
  // Cleanup exists only once both objects are initialised, so a failure here has to destroy the
  // first one by hand.
  if (int rc = posix_spawnattr_init(&attr)) {
    posix_spawn_file_actions_destroy(&actions);
    return fail(os_error_text(rc));
  }
  struct Cleanup {
    posix_spawn_file_actions_t* a;
    posix_spawnattr_t* t;
    ~Cleanup() {
      posix_spawn_file_actions_destroy(a);
      posix_spawnattr_destroy(t);
    }
  } cleanup{&actions, &attr};

  // Keeps the first error: each later setup step is skipped once rc is set, and a single check
  // reports it before anything is started.
  int rc = 0;
  auto wire = [&](int fd, int target, int null_flags) {
    if (rc) return;
    if (fd == -2) return;  // inherit ours
    if (fd >= 0)
      rc = posix_spawn_file_actions_adddup2(&actions, fd, target);
    else
      rc = posix_spawn_file_actions_addopen(&actions, target, "/dev/null", null_flags, 0);
  };
  // File actions run in the child in the order they were added. The pipe ends must be duplicated
  // onto 0, 1 and 2 before everything from 3 up is closed, since that includes their originals.
  wire(request.stdin_fd, STDIN_FILENO, O_RDONLY);
  wire(request.stdout_fd, STDOUT_FILENO, O_WRONLY);
  wire(request.stderr_fd, STDERR_FILENO, O_WRONLY);
  // Descriptors opened without O_CLOEXEC elsewhere in the process stay out of the child too.
  if (!rc) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The folder changes before the program is executed, so a relative program path with a slash is
  // resolved against the new folder.
  if (!rc && *request.cwd) rc = posix_spawn_file_actions_addchdir_np(&actions, (*request.cwd)->c_str());

  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (request.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 means a new group whose id is the child's pid, which is what kill_process_group
    // addresses.
    if (!rc) rc = posix_spawnattr_setpgroup(&attr, 0);
  }
  // Ignored signals stay ignored across exec, so a disposition set in our process would otherwise
  // leak into the child.
  if (!rc) rc = posix_spawnattr_setsigdefault(&attr, &all);
  if (!rc) rc = posix_spawnattr_setsigmask(&attr, &none);
  if (!rc) rc = posix_spawnattr_setflags(&attr, flags);
  if (rc) return fail(os_error_text(rc));

  std::vector<std::string> argv_texts;
  argv_texts.reserve(request.args->size() + 1);
  argv_texts.push_back(*request.program);
  for (const auto& a : *request.args) argv_texts.push_back(a);
  auto argv = pointers(argv_texts);
  auto envp = pointers(request.env);

  pid_t pid = -1;
  rc = posix_spawnp(&pid, request.program->c_str(), &actions, &attr, argv.data(), envp.data());
  // The error is the return value and not errno. It also covers failures in the child before exec,
  // such as a missing program or folder.
  if (rc) return fail(os_error_text(rc));
  return pid;
}

// Writes to a pipe whose reader may be gone without raising SIGPIPE in our process: the signal is
// blocked on this thread for the write and a SIGPIPE it caused is consumed before unblocking.
ssize_t write_no_sigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_set, old_set, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigpending(&pending);
  // A SIGPIPE that was already pending is not ours to consume, so it is noted before the write.
  bool was_pending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  ssize_t n;
  do {
    n = ::write(fd, data, size);
  } while (n < 0 && errno == EINTR);
  // The signal calls below may change errno, and callers decide by it.
  int saved = errno;
  if (n < 0 && saved == EPIPE && !was_pending) {
    // A zero timeout only collects what is already pending, so this cannot block.
    timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  errno = saved;
  return n;
}

// Whether the child has ended (unreaped) by the deadline; polls where pidfds are unavailable.
bool exited_by(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    siginfo_t info{};
    // WNOWAIT leaves the child to be reaped by wait_pid. If it is still running, WNOHANG returns 0
    // with si_pid at the zero set above.
    int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (rc < 0 && errno == EINTR) continue;
    // An error counts as ended too, as more polling would not help; the caller's wait_pid then
    // reports it.
    if (rc < 0 || info.si_pid == pid) return true;
    // Tested after the child's state, so a child that ended in time is recognised even if this is
    // called past the deadline.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    timespec pause{0, 5'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

// Reaps the child. Its pid may be reused from then on, so any signal has to be sent before this
// call.
Result<ExitStatus> wait_pid(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(os_error_text(errno));
  }
  return exit_status_from_wait(status);
}

}  // namespace

// A non-zero exit, a fatal signal or an expired limit is still a successful result, described by
// status and timed_out. Errors are kept for NUL bytes and for failing to create pipes, start the
// child or wait for it.
Result<ProcessOutput> run_process(const ProcessSpec& options) {
  if (spec_has_nul(options.program, options.args, options.cwd, options.env_set, options.env_unset))
    return fail(std::string(kNulByte));

  FdGuard guard;
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  if (options.stdin_data) {
    // Close-on-exec keeps these ends out of children started by other threads, which could
    // otherwise hold a pipe open and delay its end of file.
    if (::pipe2(in_pipe, O_CLOEXEC) < 0) return fail(os_error_text(errno));
    guard.add(in_pipe[0]);
    guard.add(in_pipe[1]);
  }
  if (!options.inherit_output) {
    if (::pipe2(out_pipe, O_CLOEXEC) < 0) return fail(os_error_text(errno));
    guard.add(out_pipe[0]);
    guard.add(out_pipe[1]);
    if (::pipe2(err_pipe, O_CLOEXEC) < 0) return fail(os_error_text(errno));
    guard.add(err_pipe[0]);
    guard.add(err_pipe[1]);
  }

  SpawnRequest request{&options.program, &options.args, &options.cwd, child_environment(options.env_set, options.env_unset)};
  request.stdin_fd = in_pipe[0];
  request.stdout_fd = options.inherit_output ? -2 : out_pipe[1];
  request.stderr_fd = options.inherit_output ? -2 : err_pipe[1];
  // Only a limited run gets its own group, so that the kill at the deadline also reaches processes
  // the child started.
  request.new_process_group = options.timeout.has_value();
  auto pid = spawn(request);
  if (!pid) return fail(pid.error());
  guard.release();

  // The child's ends belong to the child now.
  close_fd(in_pipe[0]);
  // While we held a write end ourselves, reading the matching pipe would never reach end of file.
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  // These are references, so close_fd on them also stores the -1 that the loop condition looks
  // for.
  int& in_fd = in_pipe[1];
  int& out_fd = out_pipe[0];
  int& err_fd = err_pipe[0];
  // A blocking write of more than the pipe can take would stop us from draining output while the
  // child waits for exactly that. Reads can stay blocking because each one follows an event from
  // poll.
  if (in_fd >= 0) ::fcntl(in_fd, F_SETFL, ::fcntl(in_fd, F_GETFL) | O_NONBLOCK);

  ProcessOutput output;
  std::size_t written = 0;
  const std::string empty;
  const std::string& input = options.stdin_data ? *options.stdin_data : empty;
  // Closing at once gives the child its end of input; there is nothing to wait for.
  if (in_fd >= 0 && input.empty()) close_fd(in_fd);

  auto deadline = std::chrono::steady_clock::now() + options.timeout.value_or(std::chrono::milliseconds(0));
  // With a time limit the child's exit is watched too, so a child that closed its pipes (or never
  // had any) is still stopped at the deadline.
  int exit_fd = options.timeout ? static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0)) : -1;
  char buffer[65536];
  // Without a limit this lasts until each pipe has closed, including copies held by processes the
  // child started.
  while (in_fd >= 0 || out_fd >= 0 || err_fd >= 0 || exit_fd >= 0) {
    pollfd fds[4];
    int n = 0;
    int in_slot = -1, out_slot = -1, err_slot = -1, exit_slot = -1;
    if (in_fd >= 0) fds[in_slot = n++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[out_slot = n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[err_slot = n++] = {err_fd, POLLIN, 0};
    if (exit_fd >= 0) fds[exit_slot = n++] = {exit_fd, POLLIN, 0};
    int wait_ms = -1;
    if (options.timeout) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        output.timed_out = true;
        break;
      }
      // The cast cut off a fraction of a millisecond, so one is added to avoid waking just before
      // the deadline: 7.6 ms left becomes 7 and waits 8. The cap keeps the value within int, and a
      // longer limit simply takes another round.
      wait_ms = static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
    }
    int ready = ::poll(fds, n, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      // Cannot watch the pipes any more: stop the child rather than hang.
      kill_process_group(*pid, SIGKILL);
      break;
    }
    if (ready == 0) continue;  // deadline is checked at the top
    // The child has exited, but its pipes may still hold output, so only this descriptor leaves
    // the loop.
    if (exit_slot >= 0 && fds[exit_slot].revents) close_fd(exit_fd);
    if (in_slot >= 0 && fds[in_slot].revents) {
      ssize_t w = write_no_sigpipe(in_fd, input.data() + written, input.size() - written);
      if (w > 0) written += static_cast<std::size_t>(w);
      // A child that stops reading early (EPIPE) just gets no more input.
      if ((w < 0 && errno != EAGAIN) || written == input.size()) close_fd(in_fd);
    }
    // Reads at most one buffer per round, so a busy stream cannot starve the other or stdin. Any
    // event leads to a read, because a closed pipe may report only a hang-up, and the read of 0 is
    // what closes our end.
    auto drain = [&](int slot, int& fd, std::string& into) {
      if (slot < 0 || !fds[slot].revents) return;
      ssize_t r = ::read(fd, buffer, sizeof buffer);
      if (r > 0)
        into.append(buffer, static_cast<std::size_t>(r));
      else if (r == 0 || (errno != EINTR && errno != EAGAIN))
        close_fd(fd);
    };
    drain(out_slot, out_fd, output.stdout_data);
    drain(err_slot, err_fd, output.stderr_data);
  }
  close_fd(exit_fd);
  // Catches a child that outlives its pipes when no pidfd could be opened. If the loop already saw
  // the exit, this returns immediately.
  if (options.timeout && !output.timed_out && !exited_by(*pid, deadline)) output.timed_out = true;
  // Sent before wait_pid, while the unreaped child still keeps its pid from being reused.
  if (output.timed_out) kill_process_group(*pid, SIGKILL);
  close_fd(in_fd);
  close_fd(out_fd);
  close_fd(err_fd);

  auto status = wait_pid(*pid);
  if (!status) return fail(status.error());
  output.status = *status;
  return output;
}

// On success the caller owns the returned descriptors and has to reap the pid. A stream that was
// not requested is -1 in the result and /dev/null in the child.
Result<ChildProcess> spawn_piped(const PipedSpec& options) {
  if (spec_has_nul(options.program, options.args, options.cwd, options.env_set, {})) return fail(std::string(kNulByte));

  FdGuard guard;
  // Rows are stdin, stdout and stderr; column 0 is the read end and column 1 the write end. The
  // child therefore gets column 0 of the first row and column 1 of the others.
  int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  const bool wanted[3] = {options.pipe_stdin, options.pipe_stdout, options.pipe_stderr};
  for (int i = 0; i < 3; ++i) {
    if (!wanted[i]) continue;
    if (::pipe2(pipes[i], O_CLOEXEC) < 0) return fail(os_error_text(errno));
    guard.add(pipes[i][0]);
    guard.add(pipes[i][1]);
  }
  SpawnRequest request{&options.program, &options.args, &options.cwd, child_environment(options.env_set, {})};
  request.stdin_fd = pipes[0][0];
  request.stdout_fd = pipes[1][1];
  request.stderr_fd = pipes[2][1];
  request.new_process_group = options.new_process_group;
  auto pid = spawn(request);
  if (!pid) return fail(pid.error());
  guard.release();
  close_fd(pipes[0][0]);
  close_fd(pipes[1][1]);
  close_fd(pipes[2][1]);
  return ChildProcess{*pid, pipes[0][1], pipes[1][0], pipes[2][0]};
}

// A second call for the same pid fails, since the first one reaped it.
Result<ExitStatus> wait_child(pid_t pid) { return wait_pid(pid); }

// Returns once all bytes are in the pipe, for blocking and non-blocking descriptors alike. On an
// error part of the data may already have been delivered, and the count is not reported.
Status write_to_pipe(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write_no_sigpipe(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return fail(os_error_text(errno));
    } else if (n < 0) {
      return fail(os_error_text(errno));
    }
  }
  return {};
}

// At most one field is set: exit 3 gives code 3 and no signal, death by SIGTERM gives that signal
// and no code.
ExitStatus exit_status_from_wait(int wait_status) {
  ExitStatus out;
  if (WIFEXITED(wait_status))
    out.code = WEXITSTATUS(wait_status);
  else if (WIFSIGNALED(wait_status))
    out.signal = WTERMSIG(wait_status);
  return out;
}

void kill_process_group(pid_t pid, int signal_number) {
  // pid 0 and 1 would address our own group or every process.
  if (pid <= 1) return;
  // A negative pid addresses the whole group. ESRCH means there is no such group, as for a child
  // started without one, so the single process is signalled instead.
  if (::kill(-pid, signal_number) < 0 && errno == ESRCH) ::kill(pid, signal_number);
}

}  // namespace carvix
