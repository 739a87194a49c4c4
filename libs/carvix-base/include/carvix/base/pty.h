// Pseudo-terminals: open one with a size, start a command on its slave side as the leader of a new
// session, then read, write, resize, hang up and wait. Reads and writes may happen on different
// threads at once; resize and hang_up may be called from any thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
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
  std::vector<std::string> argv;
  std::map<std::string, std::string> env;
  std::optional<std::filesystem::path> cwd;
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

  // Starts the command with the slave side as its controlling terminal, in a new session.
  // The working folder falls back to HOME, then to ours, when the requested one is no folder.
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

  // Closes the master side; a blocked read on another thread then returns.
  void close_master();

  pid_t child_pid() const { return pid_; }
  int master_fd() const { return master_; }

 private:
  Pty(int master, int slave) : master_(master), slave_(slave) {}
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::optional<ExitStatus> status_;
};

}  // namespace carvix
