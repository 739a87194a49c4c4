/*
 * Relays text lines between standard input and output and a TCP connection to carvix on the
 * loopback address. run_mcp_bridge finds the endpoint, connects and sends the token line; then a
 * detached thread runs pump_stdin_to_endpoint while the calling thread copies the socket's lines
 * to standard output. When input ends, the pump shuts down the sending direction, and the
 * receiving loop goes on until carvix closes its side. Both directions drop blank lines and stop
 * at invalid UTF-8.
 */
#include "carvix/mcp/stdio_bridge.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "carvix/base/result.h"
#include "carvix/base/text.h"
#include "carvix/mcp/endpoint.h"
#include "carvix/mcp/line_io.h"
#include "carvix/mcp/server_context.h"

namespace carvix {

namespace {

int bridge_failure(const std::string& message) {
  write_error_line("carvix mcp: " + message);
  return 1;
}

std::string unreachable(const std::string& reason) {
  return "could not reach carvix at its endpoint (" + reason + "); it may have exited without cleaning up";
}

// Connects to 127.0.0.1:port; the socket, or errno.
std::expected<int, int> connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(errno);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  while (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno == EINTR) continue;
    // Saved before close, which may overwrite errno.
    int code = errno;
    ::close(fd);
    return std::unexpected(code);
  }
  return fd;
}

}  // namespace

SocketSendCloser::~SocketSendCloser() {
  if (fd_ >= 0) ::close(fd_);
}

// Acts on the connection itself, not just this descriptor, so the peer sees end of input although
// the reader's duplicate is still open.
void SocketSendCloser::shut_down_sending() const { (void)::shutdown(fd_, SHUT_WR); }

void pump_stdin_to_endpoint(int input_fd, int writer_fd, std::shared_ptr<SocketSendCloser> closer) {
  // The reader borrows standard input: it must stay open for the process.
  LineReader input(::fcntl(input_fd, F_DUPFD_CLOEXEC, 0));
  std::string line;
  // A failed duplicate is negative: the loop is skipped and the sending side is shut down at once.
  while (input.fd() >= 0) {
    line.clear();
    auto got = input.read_line(line);
    if (!got || !*got || !is_valid_utf8(line)) break;
    std::string_view text = strip_line_end(line);
    if (trim_white_space(text).empty()) continue;
    // Trimming served only the blank test, so inner and outer spaces stay: " y \r\n" goes out as "
    // y \n", and a last "z" without a line end as "z\n".
    std::string out(text);
    out += '\n';
    if (!write_all(writer_fd, out)) break;
  }
  closer->shut_down_sending();
  ::close(writer_fd);
}

// SIGPIPE is ignored first, so that writing to a closed output returns EPIPE instead of killing
// the process.
int run_mcp_bridge() {
  ::signal(SIGPIPE, SIG_IGN);

  auto dir = data_dir();
  if (!dir) return bridge_failure("could not work out where carvix keeps its data");
  auto endpoint = read_endpoint(*dir);
  if (!endpoint) {
    if (endpoint.error().code == ENOENT) {
      return bridge_failure("carvix is not running, so there is nothing to connect to");
    }
    return bridge_failure("could not read carvix's endpoint file: " + endpoint.error().text);
  }
  if (endpoint->transport == Endpoint::Transport::unix_socket) {
    return bridge_failure(unreachable("this endpoint names a Unix socket, which this platform cannot open"));
  }

  auto connected = connect_loopback(endpoint->port);
  if (!connected) return bridge_failure(unreachable(os_error_text(connected.error())));
  LineReader socket(*connected);
  // The pump closes writer and the closer closes shutdown_fd, so both need descriptors separate
  // from the reader's.
  int writer = ::fcntl(socket.fd(), F_DUPFD_CLOEXEC, 0);
  if (writer < 0) return bridge_failure(unreachable(os_error_text(errno)));
  int shutdown_fd = ::fcntl(socket.fd(), F_DUPFD_CLOEXEC, 0);
  if (shutdown_fd < 0) {
    int code = errno;
    ::close(writer);
    return bridge_failure(unreachable(os_error_text(code)));
  }
  auto closer = std::make_shared<SocketSendCloser>(shutdown_fd);
  // Sent before the pump starts, so no input line can get ahead of the token.
  if (auto sent = write_all(writer, endpoint->token + "\n"); !sent) {
    ::close(writer);
    return bridge_failure(unreachable(sent.error().text));
  }

  std::thread(pump_stdin_to_endpoint, STDIN_FILENO, writer, closer).detach();
  closer.reset();

  std::string line;
  for (;;) {
    line.clear();
    auto got = socket.read_line(line);
    std::expected<void, IoError> status;
    if (!got) {
      status = std::unexpected(got.error());
    } else if (!*got) {
      // The pump may still be blocked on standard input here, which is why it is detached and not
      // joined.
      return 0;
    } else if (!is_valid_utf8(line)) {
      status = std::unexpected(invalid_utf8_error());
    } else {
      std::string_view text = strip_line_end(line);
      if (trim_white_space(text).empty()) continue;
      std::string out(text);
      out += '\n';
      status = write_all(STDOUT_FILENO, out);
    }
    if (!status) {
      // Nobody is left to read the output, which counts as a normal end.
      if (status.error().code == EPIPE) return 0;
      return bridge_failure("the connection to carvix ended: " + status.error().text);
    }
  }
}

}  // namespace carvix
