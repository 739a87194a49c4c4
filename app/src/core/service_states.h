// Managed states of the editor and the MCP client and bridge, in the shape their subsystems fill:
// each entry type is defined by its subsystem, the tables live here so the application can create
// and register every state before the event loop starts. Each table is guarded by its own mutex.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace carvix {

struct McpClient;       // a running client of one configured MCP server
struct EditorDocument;  // one open document; carries its own lock
class PendingAsks;      // window questions of the MCP server (carvix/mcp/pane_bridge.h)

// Running clients of the configured MCP servers by server name.
struct McpManager {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<McpClient>> clients;  // guarded by mutex
};

// Open documents by id; ids are handed out from next_id.
struct EditorState {
  std::mutex mutex;
  std::map<std::uint64_t, std::shared_ptr<EditorDocument>> documents;  // guarded by mutex
  std::uint64_t next_id = 0;                                           // guarded by mutex
};

// Holds the one pending-ask table (carvix/mcp/pane_bridge.h) that the MCP accept loop and
// mcp_answer share.
struct McpBridge {
  McpBridge();  // with a new empty table
  std::shared_ptr<PendingAsks> asks;
};

}  // namespace carvix
