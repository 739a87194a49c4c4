// The MCP endpoint file: how bridges find the running application (mcp-endpoint.json in the MCP
// data directory), its connection token, and writing (0600, via mcp-endpoint.json.tmp and a
// rename), reading and removing it. No state and no locks; safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "carvix/mcp/line_io.h"

namespace carvix {

inline constexpr const char* kEndpointFileName = "mcp-endpoint.json";

// CARVIX_DATA_DIR when set, non-empty and valid UTF-8; else the application data folder
// (com.carvix.app under the user's data root); else none. Read afresh on every call.
std::optional<std::filesystem::path> data_dir();

// 32 random bytes as 64 lowercase hex characters.
std::string new_endpoint_token();

struct Endpoint {
  enum class Transport { tcp, unix_socket };
  Transport transport = Transport::tcp;
  std::uint16_t port = 0;  // tcp only
  std::string path;        // unix only
  std::string token;
  std::uint32_t pid = 0;
};

// The file's text: keys transport, port, token, pid, pretty-printed, no final line break.
std::string endpoint_file_text(const Endpoint& endpoint);

// Creates dir (with parents), writes the .tmp sibling 0600 and renames it over the file.
std::expected<void, IoError> write_endpoint_file(const std::filesystem::path& dir, const Endpoint& endpoint);

// The recorded endpoint. A missing file gives code ENOENT; invalid content gives code 0 with the
// JSON reader's description.
std::expected<Endpoint, IoError> read_endpoint(const std::filesystem::path& dir);

// Deletes the file; every failure is ignored.
void remove_endpoint_file(const std::filesystem::path& dir);

}  // namespace carvix
