// The two MCP tools, panes.list and pane.read, with the person's consent asked once per pane
// through an elicitation request and remembered in the shared context for all connections.
// Tools run on the calling connection's thread and block it while the window is asked.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "carvix/base/json.h"
#include "carvix/mcp/server_context.h"

namespace carvix {

struct ToolDefinition {
  std::string name;
  std::string title;
  std::string description;
  Json input_schema;
  bool read_only_hint = true;
};

// panes.list then pane.read, built afresh for each use.
std::vector<ToolDefinition> mcp_tool_definitions();

struct ToolComplete {
  std::vector<std::string> texts;
  std::optional<Json> structured;
};
struct ToolInputRequired {
  std::string key;
  std::string message;
  std::optional<std::string> request_state;
};
struct ToolError {
  std::string message;
};
using ToolOutcome = std::variant<ToolComplete, ToolInputRequired, ToolError>;

// Complete with the compact JSON text of value as its one text and value as structured content.
ToolOutcome structured_outcome(Json value);

ToolOutcome run_panes_list(McpServerContext& context);
// input_responses is the call's "inputResponses" member, or null when it had none.
ToolOutcome run_pane_read(McpServerContext& context, const Json& arguments, const Json* input_responses,
                          bool elicitation);

bool pane_is_consented(McpServerContext& context, std::string_view pane);
// True only for {"pane_consent": {"action": "accept", "content": {"allow": true}}}.
bool read_pane_consent(const Json* input_responses);

// The result object of a Complete or InputRequired outcome, texts cleaned for the model.
// A ToolError gives tool_error_result of its message.
Json tool_outcome_json(const ToolOutcome& outcome);

}  // namespace carvix
