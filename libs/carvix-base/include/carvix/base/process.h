// Runs a child process from an argument vector (never through a shell), with posix_spawn and
// O_CLOEXEC descriptors. run_process drains stdout and stderr together (no pipe can fill and stall
// the child), feeds stdin from bytes or /dev/null, and can kill the child's process group after a
// time limit. Safe from any thread; blocks the caller until the child ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "carvix/base/result.h"

namespace carvix {

struct ProcessSpec {
  std::string program{};                    // looked up on PATH when it has no slash
  std::vector<std::string> args{};          // arguments after the program name
  std::optional<std::string> stdin_data{};  // bytes for stdin; /dev/null when absent
  std::optional<std::filesystem::path> cwd{};
  std::vector<std::pair<std::string, std::string>> env_set{};  // added to / replacing the inherited env
  std::vector<std::string> env_unset{};
  std::optional<std::chrono::milliseconds> timeout{};  // kill the process group when exceeded
  bool inherit_output = false;  // true: stdout/stderr go to ours instead of being captured
};

struct ExitStatus {
  std::optional<int> code;    // exit code when the child exited
  std::optional<int> signal;  // signal number when it was killed by a signal
  bool success() const { return code && *code == 0; }
};

struct ProcessOutput {
  ExitStatus status;
  std::string stdout_data;  // raw bytes
  std::string stderr_data;  // raw bytes
  bool timed_out = false;
};

// Starts the child, waits for it and returns its output. The error is the reason the child could
// not be started: os_error_text(errno) (for example "No such file or directory (os error 2)"), or
// "nul byte found in provided data" when the program or an argument holds a NUL byte.
Result<ProcessOutput> run_process(const ProcessSpec& options);

// A started child with pipes to its stdin, stdout and stderr (each -1 when not piped).
// The owner closes the descriptors and waits for the child; the destructor does neither.
struct ChildProcess {
  pid_t pid = -1;
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
};

struct PipedSpec {
  std::string program{};
  std::vector<std::string> args{};
  std::optional<std::filesystem::path> cwd{};
  std::vector<std::pair<std::string, std::string>> env_set{};
  bool pipe_stdin = true, pipe_stdout = true, pipe_stderr = true;  // else /dev/null
  bool new_process_group = true;
};

// Starts a long-running child with pipes (MCP servers, bootstrap steps). Same errors as run_process.
Result<ChildProcess> spawn_piped(const PipedSpec& options);

// Writes all bytes to a pipe such as a child's stdin_fd, retrying EINTR and short writes. A reader
// that is gone gives "Broken pipe (os error 32)"; no SIGPIPE reaches the process.
Status write_to_pipe(int fd, std::string_view bytes);

// Waits for a child started by spawn_piped; the error is os_error_text of a failed waitpid.
Result<ExitStatus> wait_child(pid_t pid);

// Sends a signal to the child's process group (its own pid when it leads one). No-op for pid <= 1.
void kill_process_group(pid_t pid, int signal_number);

// The exit code or signal of a waitpid status word.
ExitStatus exit_status_from_wait(int wait_status);

}  // namespace carvix
