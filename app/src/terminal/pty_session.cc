/*
 * Starts a shell in a pseudo-terminal, hands its output loop to a background task and keeps the
 * session in a table under a fresh id. The session and the task share the Pty, the suppression
 * deadline and the control flags through shared pointers, so the task can finish after the session
 * has left the table. write_pty sets the deadline that the output loop consults. close_pty sets
 * the flags and hangs up the shell, while reaping is left to the task.
 */
#include "terminal/pty_session.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "carvix/base/files.h"
#include "carvix/base/random.h"
#include "carvix/base/thread_pool.h"
#include "terminal/pty_reader.h"
#include "terminal/session_env.h"
#include "terminal/session_members.h"
#include "terminal/shell_integration.h"

namespace carvix {
namespace {

// A closed session's shell gets this long to end after its hang-up before it is killed.
constexpr auto kHangUpGrace = std::chrono::seconds(2);
// Two seconds at this step means about 100 checks before the kill.
constexpr auto kHangUpPoll = std::chrono::milliseconds(20);

// True once the shell has ended; it stays unreaped (and its pid ours) until Pty::wait.
bool shell_ended(pid_t pid) {
  // Zeroed first because waitid with WNOHANG also returns 0 while the child is still running; only
  // a filled-in si_pid tells that it has ended.
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// For a closed session the shell is given a grace period after its hang-up, then killed; jobs of
// its session that outlived it (started just as the terminal was hung up) are hung up too.
Result<ExitStatus> wait_for_shell(Pty& pty, const ReaderControl& control) {
  // A shell that ends by itself takes the plain wait at the bottom; the grace period applies only
  // once close_pty has set closing.
  if (control.closing.load() && pty.child_pid() > 0) {
    const auto deadline = std::chrono::steady_clock::now() + kHangUpGrace;
    while (!shell_ended(pty.child_pid()) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kHangUpPoll);
    }
    // The loop also stops at the deadline, so the state is checked again. The shell is still
    // unreaped here, hence its pid cannot have passed to another process.
    if (!shell_ended(pty.child_pid())) pty.kill(SIGKILL);
    auto status = pty.wait();
    // The shell's pid is also its session id, so it still names the remaining jobs after the shell
    // itself has been reaped.
    hang_up_session_members(pty.child_pid());
    return status;
  }
  return pty.wait();
}

// Best effort: the error_code overload reports failures without throwing, and the result is
// dropped.
void remove_folder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// The caller must hold sessions.mutex. The returned pointer keeps the session alive even if its
// entry is erased later.
std::shared_ptr<PtySession> find_session(PtySessionTable& sessions, std::string_view session_id) {
  auto it = sessions.entries.find(std::string(session_id));
  return it == sessions.entries.end() ? nullptr : it->second;
}

}  // namespace

// The table is touched only at the end, so a failure at any earlier step leaves no entry behind.
// The id is unknown to callers until it is returned, which is why the reader may start before the
// entry exists.
Result<std::string> create_pty(PtySessionTable& sessions, const CreatePtyRequest& request,
                               std::shared_ptr<ChannelSink> channel, const SessionServices& services) {
  const std::string id = uuid_v4();
  auto opened = Pty::open(request.size);
  if (!opened) return fail("Failed to open PTY: " + opened.error());
  std::shared_ptr<Pty> pty = std::move(*opened);

  const std::string shell = choose_shell();
  const std::string stem = file_stem(shell);
  PtyCommand command = command_builder_new(shell);
  // Without a folder of its own the shell starts at home, as with a folder that does not exist.
  if (request.cwd) {
    command.cwd = *request.cwd;
  } else if (auto home = command.env.find("HOME"); home != command.env.end()) {
    // HOME is looked up in the environment the shell will receive.
    command.cwd = home->second;
  }
  apply_terminal_env(command, duration_threshold(request.command_duration_threshold));

  std::optional<std::filesystem::path> integration_dir;
  // The stem decides: /usr/bin/bash gives "bash" and gets integration files, while /bin/sh gives
  // "sh" and starts with its plain command.
  if (stem == "zsh" || stem == "bash" || stem == "fish") {
    std::filesystem::path parent;
    if (services.temp_parent) {
      parent = *services.temp_parent;
    } else {
      auto temp = user_temp_dir();
      if (!temp) return fail("Failed to create " + stem + " integration dir: " + temp.error());
      parent = *temp;
    }
    auto integration = write_shell_integration(stem, id, parent);
    if (!integration) return fail(integration.error());
    // Success may still carry no integration; the command then stays as it is.
    if (*integration) {
      integration_dir = (*integration)->folder;
      command.argv.insert(command.argv.end(), (*integration)->args.begin(), (*integration)->args.end());
      for (const auto& [key, value] : (*integration)->env) command_builder_env(command, key, value);
    }
  }

  if (Status spawned = pty->spawn(command); !spawned) {
    // No session exists yet through which close_pty could delete the folder, so it has to go here.
    if (integration_dir) remove_folder(*integration_dir);
    return fail("Failed to spawn shell " + shell + ": " + spawned.error());
  }

  auto session = std::make_shared<PtySession>();
  // Stores the folder as requested, not the HOME fallback, so a session started without one
  // reports none.
  session->cwd = request.cwd;
  session->integration_dir = integration_dir;
  session->master = pty;
  session->writer = std::make_shared<std::mutex>();
  session->suppress_until = std::make_shared<std::atomic<std::uint64_t>>(0);
  session->reader = std::make_shared<ReaderControl>();
  session->pid = pty->child_pid() > 0 ? static_cast<std::uint32_t>(pty->child_pid()) : 0;

  // Captured as a bare pointer, so a clock passed in services must outlive the reader task.
  const Clock* clock = services.clock ? services.clock : &system_clock();
  // Captures the shared parts and not the session, so closing can drop the session while this task
  // is still reading or waiting.
  auto reader = [pty, channel, suppress = session->suppress_until, control = session->reader, clock]() {
    if (control->aborted.load()) {
      // Closed before it began: no messages, but the shell is still reaped.
      (void)wait_for_shell(*pty, *control);
      return;
    }
    PtyReaderIo io{
        [&pty](std::span<char> buffer) { return pty->read(buffer); },
        [&pty, &control]() { return wait_for_shell(*pty, *control); },
    };
    run_pty_reader(io, *channel, *suppress, *clock);
  };
  if (services.run_reader) {
    services.run_reader(std::move(reader));
  } else {
    blocking_pool().submit(std::move(reader));
  }

  {
    // The reader may already be sending output at this point; the lock covers only the insertion.
    std::lock_guard lock(sessions.mutex);
    sessions.entries[id] = std::move(session);
  }
  return id;
}

Status write_pty(PtySessionTable& sessions, std::string_view session_id, std::string_view data,
                 const Clock& clock) {
  // The pointers are copied under the table lock and used after it is released, so a write that
  // blocks on one shell does not hold up other sessions. The copies also keep the objects alive if
  // the session is closed meanwhile.
  std::shared_ptr<Pty> pty;
  std::shared_ptr<std::mutex> writer;
  std::shared_ptr<std::atomic<std::uint64_t>> suppress_until;
  {
    std::lock_guard lock(sessions.mutex);
    auto session = find_session(sessions, session_id);
    if (!session) return fail("Session not found: " + std::string(session_id));
    pty = session->master;
    writer = session->writer;
    suppress_until = session->suppress_until;
  }
  if (data.find('\x03') != std::string_view::npos) {
    // Stored before the write, so the window is already open when the shell reacts to the
    // interrupt. With a 600 ms window, an interrupt at 1000 suppresses until 1600. Relaxed order
    // is enough because no other data is published through this value.
    suppress_until->store(now_millis(clock) + kSuppressWindowMillis, std::memory_order_relaxed);
  }
  // Taken after the table lock is released; it keeps two inputs to the same session from
  // interleaving.
  std::lock_guard lock(*writer);
  if (Status written = pty->write_all(data); !written) return fail("Write error: " + written.error());
  return {};
}

Status resize_pty(PtySessionTable& sessions, std::string_view session_id, PtySize size) {
  // Held across the resize, so close_pty cannot close the master in the middle of it.
  std::lock_guard lock(sessions.mutex);
  auto session = find_session(sessions, session_id);
  if (!session) return fail("Session not found: " + std::string(session_id));
  if (Status resized = session->master->resize(size); !resized)
    return fail("Resize error: " + resized.error());
  return {};
}

void close_pty(PtySessionTable& sessions, std::string_view session_id) {
  std::lock_guard lock(sessions.mutex);
  auto it = sessions.entries.find(std::string(session_id));
  if (it == sessions.entries.end()) return;
  std::shared_ptr<PtySession> session = std::move(it->second);
  sessions.entries.erase(it);
  // Both flags are set before the hang-up. The hang-up can end the reader's read, and the wait
  // that follows must find closing set, or it would wait without a deadline.
  session->reader->aborted = true;
  session->reader->closing = true;
  // Closing our side alone does not end a shell here: hang it up first.
  session->master->hang_up();
  if (session->integration_dir) remove_folder(*session->integration_dir);
  session->master->close_master();
}

std::optional<std::string> get_session_cwd(PtySessionTable& sessions, std::string_view session_id) {
  std::lock_guard lock(sessions.mutex);
  auto session = find_session(sessions, session_id);
  // An unknown id and a session without a recorded folder give the same empty answer.
  return session ? session->cwd : std::nullopt;
}

// Changes only the recorded text, not the shell's own directory; an unknown id is ignored.
void update_session_cwd(PtySessionTable& sessions, std::string_view session_id, std::string cwd) {
  std::lock_guard lock(sessions.mutex);
  if (auto session = find_session(sessions, session_id)) session->cwd = std::move(cwd);
}

}  // namespace carvix
