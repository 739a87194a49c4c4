// Pseudo-terminals: open one with a size, start a command on its slave side as the leader of a new
// session, then read, write, resize, hang up and wait. Reads and writes may happen on different
// threads at once; resize, hang_up, kill, wait, try_wait and close_master from any thread (an
// internal mutex orders signals against reaping, so a reaped pid is never signalled).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "carvix/base/process.h"
#include "carvix/base/result.h"

namespace carvix {

struct PtySize {
  std::uint16_t rows = 24;
  std::uint16_t cols = 80;
  std::uint16_t pixel_width = 0;
  std::uint16_t pixel_height = 0;
};

// What to run in a pseudo-terminal: argv[0] is the program (looked up on PATH without a slash),
// env is the complete environment of the child, cwd its working folder when set and a folder.
struct PtyCommand {
  std::vector<std::string> argv{};
  std::map<std::string, std::string> env{};
  std::optional<std::filesystem::path> cwd{};
};

// A pseudo-terminal command for program with the application's current environment.
PtyCommand command_builder_new(std::string program);
// Sets or replaces one environment variable of the command.
void command_builder_env(PtyCommand& command, const std::string& key, const std::string& value);

class Pty {
 public:
  // Opens a master/slave pair with the given size. Errors are os_error_text texts.
  static Result<std::unique_ptr<Pty>> open(PtySize size);
  ~Pty();  // closes the descriptors; does not signal or wait for the child

  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // Starts the command with the slave side as its controlling terminal, in a new session, and then
  // closes our copy of the slave side (so reads end when the child side is gone). Once per Pty.
  // The working folder falls back to the command's HOME, then to ours, when the requested one is no
  // folder. Errors: os_error_text (program not found, not executable, exec failure) or
  // "nul byte found in provided data".
  Status spawn(const PtyCommand& command);

  // Reads available output; 0 means the child side is gone (EOF or EIO). Retries EINTR.
  Result<std::size_t> read(std::span<char> buffer);
  // Writes all bytes (retries short writes and EINTR).
  Status write_all(std::string_view bytes);
  Status resize(PtySize size);

  // SIGHUP to the child's process group (then SIGCONT so stopped jobs see it). No-op without a child.
  void hang_up();
  // Sends a signal to the child's process group.
  void kill(int signal_number);
  // Waits for the child to end; the error is os_error_text of a failed waitpid.
  Result<ExitStatus> wait();
  // Non-blocking: the status when the child has ended, nullopt while it runs.
  std::optional<ExitStatus> try_wait();

  // Closes the master side (the child's session gets the terminal's hang-up); a blocked read on
  // another thread then returns 0, and later reads, writes and resizes fail. The descriptor
  // number stays reserved until destruction, so it is never reused under a concurrent call.
  void close_master();

  pid_t child_pid() const { return pid_; }
  int master_fd() const { return master_; }

 private:
  Pty(int master, int slave, int wake) : master_(master), slave_(slave), wake_(wake) {}
  void signal_group(int signal_number);

  int master_ = -1;  // non-blocking; reads and writes wait in poll beside wake_
  int slave_ = -1;
  int wake_ = -1;  // eventfd that close_master signals to end a waiting read or write
  std::atomic<bool> closed_{false};
  pid_t pid_ = -1;    // set by spawn before the Pty is shared
  std::mutex mutex_;  // guards reaped_ and status_; held while signalling the child
  bool reaped_ = false;
  std::optional<ExitStatus> status_;
};

}  // namespace carvix
