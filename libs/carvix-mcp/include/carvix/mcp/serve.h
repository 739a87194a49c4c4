// The JSON-RPC 2.0 serve loop of one MCP connection: newline-delimited requests in, one compact
// answer line per request out, strictly in order. No session state: protocol version and
// elicitation are read from each request's "params"."_meta"; only the shared context persists.
// Runs on the connection's own thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "carvix/base/json.h"
#include "carvix/mcp/line_io.h"
#include "carvix/mcp/server_context.h"

namespace carvix {

enum class JsonRpcErrorKind {
  parse_error,       // -32700
  invalid_request,   // -32600
  method_not_found,  // -32601
  invalid_params,    // -32602
  internal_error,    // -32603
  server_error,      // -32000
};

Json jsonrpc_result(const Json& id, Json result);
Json jsonrpc_error(const Json& id, JsonRpcErrorKind kind, std::string_view message);
// ["2026-07-28", "2025-06-18"], newest first; the first is the default.
Json supported_versions();

// The protocolVersion "initialize" answers when the request declared none in "_meta": the
// client's params."protocolVersion" when supported, else the newest supported version not newer
// than it (versions compare as dates), else the default.
std::string negotiate_protocol_version(const Json& params);

// Handles one line (terminator removed, valid UTF-8): the answer's compact text, or no value when
// nothing is answered. Diagnostics go to context.error_line.
std::optional<std::string> handle_mcp_line(McpServerContext& context, std::string_view line);

// Serves until end of input (success) or a read error, a line that is not UTF-8, or a failed
// write (the error). Closes the reader before returning; the caller owns writer_fd.
std::expected<void, IoError> mcp_serve_connection(McpServerContext& context, LineReader reader,
                                                  int writer_fd);

}  // namespace carvix
