/*
 * Writes error lines to standard error and builds the McpServerContext, which gets a new
 * PendingAsks when the caller passes null.
 */
#include "carvix/mcp/server_context.h"

#include <unistd.h>

#include "carvix/mcp/line_io.h"

namespace carvix {

void write_error_line(std::string_view line) {
  // The LF is added first, so it is not a separate write.
  std::string text(line);
  text += '\n';
  (void)write_all(STDERR_FILENO, text);
}

McpServerContext::McpServerContext(EmitEvent emit_event, std::shared_ptr<PendingAsks> asks,
                                   const Clock& clock_source)
    : emit(std::move(emit_event)),
      pending(asks ? std::move(asks) : std::make_shared<PendingAsks>()),
      clock(clock_source) {}

}  // namespace carvix
