// Terminal output throughput: `cat` of a large file through a session's reader (read, batch,
// encode the data messages) into a channel that only counts, beside the same bytes read straight
// from a pseudo-terminal master with plain read(2). Prints MB/s of terminal output for both and
// their ratio. Usage: terminal_throughput [MiB] (default 256).
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "carvix/base/pty.h"
#include "terminal/pty_reader.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  std::size_t bytes = 0;  // terminal output bytes received
  double seconds = 0;
  double mb_per_s() const { return static_cast<double>(bytes) / 1e6 / seconds; }
};

std::filesystem::path make_input(std::size_t mib) {
  std::string pattern = (std::filesystem::temp_directory_path() / "carvix-bench-XXXXXX").string();
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    std::perror("mkstemp");
    std::exit(1);
  }
  // Lines of printable text, as a build log or a large listing would give.
  std::string block;
  while (block.size() < (1u << 20)) {
    for (int i = 0; i < 79; ++i)
      block += static_cast<char>('!' + (block.size() + static_cast<std::size_t>(i)) % 94);
    block += '\n';
  }
  block.resize(1u << 20);
  for (std::size_t i = 0; i < mib; ++i) {
    if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
      std::perror("write");
      std::exit(1);
    }
  }
  ::close(fd);
  return pattern;
}

// Plain pseudo-terminal: posix_openpt, fork, cat on the slave, blocking 16 KiB reads on the master.
Run raw_run(const std::filesystem::path& input) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ::grantpt(master);
  ::unlockpt(master);
  int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  winsize ws{40, 120, 0, 0};
  ::ioctl(master, TIOCSWINSZ, &ws);
  const auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    ::execlp("cat", "cat", input.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(slave);
  Run run;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) {
      run.bytes += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EIO: the slave side is gone
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(master);
  return run;
}

// Counts what a session's channel would carry to the page. With verify set it also reads the
// payload size back from each data message (commas + 1), outside the timed rounds.
class CountingChannel final : public carvix::ChannelSink {
 public:
  explicit CountingChannel(bool verify_payload = false) : verify(verify_payload) {}
  void send(std::string json_text) override {
    ++messages;
    text_bytes += json_text.size();
    if (verify && json_text.rfind("{\"data\":[", 0) == 0 && json_text.size() > 11) {
      data_bytes += static_cast<std::size_t>(std::count(json_text.begin(), json_text.end(), ',')) + 1;
    }
  }
  bool verify;
  std::size_t messages = 0, text_bytes = 0, data_bytes = 0;
};

Run carvix_run(const std::filesystem::path& input, CountingChannel& channel, std::size_t expected_bytes) {
  auto pty = carvix::Pty::open({40, 120, 0, 0});
  if (!pty) {
    std::fprintf(stderr, "open: %s\n", pty.error().c_str());
    std::exit(1);
  }
  const auto start = Clock::now();
  carvix::PtyCommand command = carvix::command_builder_new("cat");
  command.argv.push_back(input.string());
  if (auto spawned = (*pty)->spawn(command); !spawned) {
    std::fprintf(stderr, "spawn: %s\n", spawned.error().c_str());
    std::exit(1);
  }
  carvix::Pty& session = **pty;
  std::atomic<std::uint64_t> suppress_until{0};
  carvix::PtyReaderIo io{
      [&session](std::span<char> buffer) { return session.read(buffer); },
      [&session]() { return session.wait(); },
  };
  carvix::run_pty_reader(io, channel, suppress_until);
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.bytes = channel.verify ? channel.data_bytes : expected_bytes;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? static_cast<std::size_t>(std::atoi(argv[1])) : 256;
  const std::filesystem::path input = make_input(mib);
  Run best_raw, best_carvix;
  CountingChannel last;
  for (int round = 0; round < 3; ++round) {
    Run raw = raw_run(input);
    CountingChannel channel;
    Run ours = carvix_run(input, channel, raw.bytes);
    if (best_raw.seconds == 0 || raw.seconds < best_raw.seconds) best_raw = raw;
    if (best_carvix.seconds == 0 || ours.seconds < best_carvix.seconds) {
      best_carvix = ours;
      last = channel;
    }
  }
  // Untimed: every byte the raw read saw also reached the channel.
  CountingChannel verifying(true);
  const std::size_t delivered = carvix_run(input, verifying, 0).bytes;
  std::filesystem::remove(input);
  std::printf("input:            %zu MiB through cat (terminal output %zu bytes)\n", mib, best_raw.bytes);
  std::printf("raw pty read:     %8.1f MB/s (%.3f s)\n", best_raw.mb_per_s(), best_raw.seconds);
  std::printf("carvix reader:    %8.1f MB/s (%.3f s, %zu messages, %.1f MB of JSON)\n",
              best_carvix.mb_per_s(), best_carvix.seconds, last.messages,
              static_cast<double>(last.text_bytes) / 1e6);
  std::printf("ratio:            %8.2f (carvix / raw, best of 3 each)\n",
              best_carvix.mb_per_s() / best_raw.mb_per_s());
  if (delivered != best_raw.bytes) {
    std::printf("warning: the channel got %zu bytes, the raw read %zu\n", delivered, best_raw.bytes);
    return 1;
  }
  return 0;
}
