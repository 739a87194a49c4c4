// The two guards in front of the MCP tools: a sliding-window call limiter shared by every
// connection (the caller holds its mutex for one decision) and the check of a call's arguments
// against the tool's input schema. Refusals reach the agent as tool error results.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>

#include "carvix/base/json.h"
#include "carvix/base/result.h"

namespace carvix {

// Allows at most limit calls in any window; instants come from a monotonic clock.
// Not thread-safe: the owner guards it with a mutex.
class CallLimiter {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  // limit is at least 1.
  CallLimiter(std::size_t limit, std::chrono::nanoseconds window);

  // No value: allowed, and now is recorded. A value: refused with the time to wait (more than
  // zero, at most the window); nothing is recorded.
  std::optional<std::chrono::nanoseconds> check_call(Instant now);

 private:
  std::deque<Instant> calls_;  // oldest first, at most limit_ entries
  std::size_t limit_;
  std::chrono::nanoseconds window_;
};

// Checks the top-level members of arguments against schema's "required", "properties" (type and
// enum) and "additionalProperties": false; the error is the one text shown to the agent.
Status validate_tool_arguments(const Json& schema, const Json& arguments);

// {"resultType":"complete","content":[{"type":"text","text":cleaned message}],"isError":true}
Json tool_error_result(std::string_view message);

}  // namespace carvix
