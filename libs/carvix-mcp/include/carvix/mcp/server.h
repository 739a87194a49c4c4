// The MCP listener: start-up (token, listener on 127.0.0.1, endpoint file, accept thread
// "carvix-mcp"), the check of each connection's token line, and one detached thread per checked
// connection running the serve loop. The accept thread owns the listener and everything it is
// given; connection threads share the context with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "carvix/base/clock.h"
#include "carvix/base/result.h"
#include "carvix/mcp/pane_bridge.h"
#include "carvix/mcp/server_context.h"

namespace carvix {

// Starts MCP for the application: on any failure one line goes to standard error and the
// application goes on without MCP. asks is the table shared with mcp_answer (a new one when null).
void start_mcp_server(EmitEvent emit, std::shared_ptr<PendingAsks> asks);

struct McpListener {
  int fd = -1;
  std::uint16_t port = 0;
};

// A listening IPv4 socket on 127.0.0.1 with an OS-chosen port (backlog 128).
Result<McpListener> open_mcp_listener();

struct AcceptOptions {
  // How long a new connection may take to send its token line, and how many bytes it may send
  // before the line break; a slower or longer line is refused.
  std::chrono::milliseconds token_timeout{3000};
  std::size_t token_line_limit = 1024;
  // Pause before accepting again after a transient accept failure.
  std::chrono::milliseconds retry_pause{100};
  const Clock* clock = nullptr;  // for the limiter; the system clock when null
  ErrorLine error_line = write_error_line;
};

// Accepts until the listener fails for good, then prints "carvix: MCP listener stopped: ...",
// removes the endpoint file in data_dir and closes the listener. Returns only then.
void mcp_accept_loop(EmitEvent emit, std::string token, std::filesystem::path data_dir,
                     std::shared_ptr<PendingAsks> asks, int listener_fd, AcceptOptions options = {});

// Whether a token line matches: trailing White_Space removed, equal length, and all bytes compared
// in constant time.
bool token_line_matches(std::string_view line, std::string_view token);

}  // namespace carvix
