/*
 * Serves MCP on a loopback TCP port and publishes that port with a token in the endpoint file.
 * start_mcp_server opens the listener, writes the file and hands the listener to a detached accept
 * thread. That thread reads a token line from each new connection and gives those that match a
 * thread of their own. The connections share one McpServerContext, so consent given on one holds
 * on the others.
 */
#include "carvix/mcp/server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "carvix/base/text.h"
#include "carvix/mcp/endpoint.h"
#include "carvix/mcp/line_io.h"
#include "carvix/mcp/serve.h"

namespace carvix {

namespace {

// Failures of one pending connection or of momentary resources; the listener itself is fine.
bool is_transient_accept_error(int code) {
  switch (code) {
    case EINTR:
    case EAGAIN:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case ETIMEDOUT:
      return true;
    default:
      return false;
  }
}

// The result is dropped because a failure ends this connection alone. Holding the shared_ptr by
// value keeps the context alive after the accept loop has ended.
void run_connection(std::shared_ptr<McpServerContext> context, LineReader reader, int writer_fd) {
  (void)mcp_serve_connection(*context, std::move(reader), writer_fd);
  ::close(writer_fd);
}

}  // namespace

bool token_line_matches(std::string_view line, std::string_view token) {
  std::string_view candidate = trim_white_space_end(line);
  if (candidate.size() != token.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    // Differences are gathered instead of returning at the first, so the time taken does not show
    // where it was. For abd against abc the last byte gives 0x64 ^ 0x63 = 0x07, and OR never
    // clears it.
    difference |= static_cast<unsigned char>(candidate[i] ^ token[i]);
  }
  return difference == 0;
}

Result<McpListener> open_mcp_listener() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(os_error_text(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname then overwrites address with the real port.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Saved first, since close may change errno.
    int code = errno;
    ::close(fd);
    return fail(os_error_text(code));
  }
  return McpListener{fd, ntohs(address.sin_port)};
}

void mcp_accept_loop(EmitEvent emit, std::string token, std::filesystem::path dir,
                     std::shared_ptr<PendingAsks> asks, int listener_fd, AcceptOptions options) {
  auto context = std::make_shared<McpServerContext>(std::move(emit), std::move(asks),
                                                    options.clock ? *options.clock : system_clock());
  context->error_line = options.error_line;
  std::string stop_reason;

  for (;;) {
    int accepted = ::accept4(listener_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0) {
      int code = errno;
      if (is_transient_accept_error(code)) {
        // Errors such as running out of descriptors could repeat at once, so the pause keeps the
        // loop from spinning.
        if (code != EINTR && code != ECONNABORTED) std::this_thread::sleep_for(options.retry_pause);
        continue;
      }
      stop_reason = os_error_text(code);
      break;
    }
    LineReader reader(accepted);

    std::string line;
    // Tokens are checked one connection at a time, so these limits bound how long a silent client
    // holds up the next. On a mismatch reader goes out of scope and the connection closes without
    // an answer.
    auto got = reader.read_line_limited(
        line, {std::chrono::steady_clock::now() + options.token_timeout, options.token_line_limit});
    if (!got || !got->complete || !is_valid_utf8(line) || !token_line_matches(line, token)) continue;

    int writer = ::fcntl(accepted, F_DUPFD_CLOEXEC, 0);
    if (writer < 0) {
      int code = errno;
      if (is_transient_accept_error(code)) continue;  // this connection cannot be served
      stop_reason = os_error_text(code);
      break;
    }
    try {
      // The reader itself moves to the thread because it may already hold a request that arrived
      // together with the token line.
      std::thread(run_connection, context, std::move(reader), writer).detach();
    } catch (const std::system_error&) {
      ::close(writer);  // no thread for this connection; the listener goes on
    }
  }

  options.error_line("carvix: MCP listener stopped: " + stop_reason);
  // Removed before the listener closes, so the file does not name a port already given up.
  remove_endpoint_file(dir);
  context.reset();
  ::close(listener_fd);
}

void start_mcp_server(EmitEvent emit, std::shared_ptr<PendingAsks> asks) {
  auto dir = data_dir();
  if (!dir) {
    write_error_line("carvix: no data directory, so MCP is not being served");
    return;
  }
  std::string token = new_endpoint_token();
  auto listener = open_mcp_listener();
  if (!listener) {
    write_error_line("carvix: could not listen for MCP connections: " + listener.error());
    return;
  }
  Endpoint endpoint;
  endpoint.port = listener->port;
  endpoint.token = token;
  endpoint.pid = static_cast<std::uint32_t>(::getpid());
  // The port is known and listening by now, so a client that reads the file at once waits in the
  // backlog until the accept thread runs.
  if (auto written = write_endpoint_file(*dir, endpoint); !written) {
    write_error_line("carvix: could not publish the MCP endpoint: " + written.error().text);
    ::close(listener->fd);
    return;
  }
  if (!asks) asks = std::make_shared<PendingAsks>();
  try {
    std::thread accept_thread([emit = std::move(emit), token = std::move(token), dir = *dir,
                               asks = std::move(asks), fd = listener->fd]() mutable {
      pthread_setname_np(pthread_self(), "carvix-mcp");
      mcp_accept_loop(std::move(emit), std::move(token), std::move(dir), std::move(asks), fd);
    });
    accept_thread.detach();
  } catch (const std::system_error&) {
    ::close(listener->fd);  // no MCP this run; the exit callback removes the endpoint file
  }
}

}  // namespace carvix
