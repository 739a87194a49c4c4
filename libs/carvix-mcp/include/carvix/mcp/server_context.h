// The record shared by every MCP connection of one application run: how to ask the window, the
// panes the person allowed to be read, the server's name and version, and the one call limiter.
// Texts and references never change after construction; the consent set and the limiter each
// have their own mutex, held for one lookup, insertion or limiter decision only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "carvix/base/clock.h"
#include "carvix/mcp/guard.h"
#include "carvix/mcp/pane_bridge.h"

namespace carvix {

// Writes one line (without its line break) to the process's standard error.
using ErrorLine = std::function<void(std::string_view line)>;
void write_error_line(std::string_view line);

struct McpServerContext {
  McpServerContext(EmitEvent emit_event, std::shared_ptr<PendingAsks> asks, const Clock& clock_source);

  const EmitEvent emit;
  const std::shared_ptr<PendingAsks> pending;

  std::mutex consent_mutex;  // guards consent
  std::set<std::string> consent;

  const std::string server_name = "carvix";
  const std::string server_version = "0.6.2";

  std::mutex limiter_mutex;  // guards limiter
  CallLimiter limiter{60, std::chrono::seconds(10)};

  const Clock& clock;  // monotonic instants for the limiter
  ErrorLine error_line = write_error_line;
  std::chrono::milliseconds window_timeout = kWindowAnswerTimeout;
};

}  // namespace carvix
