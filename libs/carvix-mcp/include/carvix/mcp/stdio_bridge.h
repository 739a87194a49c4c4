// The `carvix mcp` stdio bridge: finds the running application through its endpoint file,
// connects to 127.0.0.1 with the token line and relays lines both ways: standard input to the
// connection on a pump thread, the connection to standard output on the calling thread.
#pragma once

#include <memory>

namespace carvix {

// Runs the bridge on the process's standard streams; the exit code (0 or 1). Ignores SIGPIPE.
int run_mcp_bridge();

// Shuts down the sending direction of a socket it owns (closed on destruction).
class SocketSendCloser {
 public:
  explicit SocketSendCloser(int fd) : fd_(fd) {}
  ~SocketSendCloser();
  SocketSendCloser(const SocketSendCloser&) = delete;
  SocketSendCloser& operator=(const SocketSendCloser&) = delete;
  void shut_down_sending() const;  // errors ignored

 private:
  int fd_;
};

// Copies non-blank lines of input_fd to writer_fd (owned, closed at the end), each ended by LF,
// until input ends, a line is not UTF-8 or a write fails; then shuts down the sending direction.
void pump_stdin_to_endpoint(int input_fd, int writer_fd, std::shared_ptr<SocketSendCloser> closer);

}  // namespace carvix
