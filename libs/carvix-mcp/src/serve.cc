/*
 * Answers line-delimited JSON-RPC requests for the tools, one at a time per connection.
 * mcp_serve_connection reads a line, checks that it is UTF-8 and hands it to handle_mcp_line,
 * which parses it, checks the protocol version and dispatches on the method; call_tool takes tool
 * calls on through lookup, rate limit, argument check and run. Malformed requests become JSON-RPC
 * errors, while a refused or failed tool call is a normal result marked isError. The limiter and
 * the consent set live in McpServerContext behind their own mutexes; connections given the same
 * context share them.
 */
#include "carvix/mcp/serve.h"

#include <array>

#include "carvix/base/text.h"
#include "carvix/mcp/guard.h"
#include "carvix/mcp/pane_tools.h"
#include "carvix/mcp/text_clean.h"

namespace carvix {

namespace {

// Newest first: negotiate_protocol_version takes the first entry that is not newer than the one
// asked for, and entry 0 is its fallback.
constexpr std::array<std::string_view, 2> kVersions = {"2026-07-28", "2025-06-18"};
constexpr std::string_view kMetaPrefix = "io.modelcontextprotocol/";

int error_code(JsonRpcErrorKind kind) {
  switch (kind) {
    case JsonRpcErrorKind::parse_error:
      return -32700;
    case JsonRpcErrorKind::invalid_request:
      return -32600;
    case JsonRpcErrorKind::method_not_found:
      return -32601;
    case JsonRpcErrorKind::invalid_params:
      return -32602;
    case JsonRpcErrorKind::internal_error:
      return -32603;
    case JsonRpcErrorKind::server_error:
      return -32000;
  }
  return -32603;
}

bool is_supported(std::string_view version) {
  for (std::string_view known : kVersions) {
    if (known == version) return true;
  }
  return false;
}

// YYYY-MM-DD with digits in place, so versions order as text.
bool is_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

struct RequestMeta {
  std::optional<std::string> protocol_version;
  bool elicitation = false;
};

// A missing or mistyped field leaves its default, so a client that sends no _meta is treated as
// having no version and no elicitation support.
RequestMeta read_meta(const Json& params) {
  RequestMeta meta;
  if (!params.is_object() || params.empty()) return meta;
  auto found = params.find("_meta");
  if (found == params.end() || !found->is_object() || found->empty()) return meta;
  const Json& fields = *found;
  auto version = fields.find(std::string(kMetaPrefix) + "protocolVersion");
  if (version != fields.end() && version->is_string()) meta.protocol_version = version->get<std::string>();
  auto capabilities = fields.find(std::string(kMetaPrefix) + "clientCapabilities");
  // The presence of the key is enough; its value isn't looked at.
  meta.elicitation = capabilities != fields.end() && capabilities->is_object() && !capabilities->empty() &&
                     capabilities->contains("elicitation");
  return meta;
}

Json tools_capabilities() { return Json{{"tools", {{"listChanged", false}}}}; }

Json tools_list_result() {
  Json tools = Json::array();
  for (const ToolDefinition& tool : mcp_tool_definitions()) {
    tools.push_back(Json{{"name", tool.name},
                         {"title", clean_model_text(tool.title)},
                         {"description", clean_model_text(tool.description)},
                         {"inputSchema", tool.input_schema},
                         {"annotations", {{"readOnlyHint", tool.read_only_hint}}}});
  }
  return Json{
      {"resultType", "complete"}, {"tools", std::move(tools)}, {"ttlMs", 5000}, {"cacheScope", "private"}};
}

std::string whole_millis(std::chrono::nanoseconds wait) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count());
}

// The order decides what a bad call costs. A missing name, non-object arguments or an unknown tool
// is refused before the limiter and uses no slot; arguments that fail the schema have already used
// one.
Json call_tool(McpServerContext& context, const Json& id, const Json& params, bool elicitation) {
  const Json* name = nullptr;
  if (params.is_object() && !params.empty()) {
    auto found = params.find("name");
    if (found != params.end() && found->is_string()) name = &*found;
  }
  if (!name) return jsonrpc_error(id, JsonRpcErrorKind::invalid_params, "tools/call requires a tool name");

  // Absent and null arguments both become an empty object, so the schema check reports what is
  // missing.
  Json arguments = Json::object();
  auto given = params.find("arguments");
  if (given != params.end() && !given->is_null()) {
    if (!given->is_object()) {
      return jsonrpc_error(id, JsonRpcErrorKind::invalid_params, "arguments must be an object");
    }
    arguments = *given;
  }

  const std::string& tool_name = name->get_ref<const std::string&>();
  std::optional<ToolDefinition> tool;
  // The definitions are a temporary that ends with the loop, so the match is moved out instead of
  // pointed to.
  for (ToolDefinition& definition : mcp_tool_definitions()) {
    if (definition.name == tool_name) tool = std::move(definition);
  }
  if (!tool) return jsonrpc_error(id, JsonRpcErrorKind::invalid_params, "unknown tool: " + tool_name);

  std::optional<std::chrono::nanoseconds> wait;
  {
    // Held just for the check, so a tool waiting on the window doesn't keep other calls from the
    // limiter.
    std::lock_guard lock(context.limiter_mutex);
    wait = context.limiter.check_call(context.clock.monotonic());
  }
  if (wait) {
    return jsonrpc_result(id,
                          tool_error_result("too many calls; try again in " + whole_millis(*wait) + " ms"));
  }

  if (auto valid = validate_tool_arguments(tool->input_schema, arguments); !valid) {
    return jsonrpc_result(id, tool_error_result(valid.error()));
  }

  auto responses = params.find("inputResponses");
  const Json* input_responses = responses != params.end() ? &*responses : nullptr;
  // Whatever isn't panes.list runs as pane.read, so a third tool definition must get its own
  // branch here.
  ToolOutcome outcome = tool->name == "panes.list"
                            ? run_panes_list(context)
                            : run_pane_read(context, arguments, input_responses, elicitation);
  return jsonrpc_result(id, tool_outcome_json(outcome));
}

}  // namespace

Json jsonrpc_result(const Json& id, Json result) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

Json jsonrpc_error(const Json& id, JsonRpcErrorKind kind, std::string_view message) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", error_code(kind)}, {"message", message}}}};
}

// Lists the entries by index, so adding a version to kVersions means adding it here too.
Json supported_versions() { return Json::array({kVersions[0], kVersions[1]}); }

// A known version is echoed. Another well-formed date gets the newest known version that is not
// later, so one between the two entries gets the older. A date before both, a malformed text or
// none at all gets the newest.
std::string negotiate_protocol_version(const Json& params) {
  if (params.is_object()) {
    auto asked = params.find("protocolVersion");
    if (asked != params.end() && asked->is_string()) {
      const std::string& version = asked->get_ref<const std::string&>();
      if (is_supported(version)) return version;
      if (is_date(version)) {
        for (std::string_view known : kVersions) {  // newest first
          if (known <= version) return std::string(known);
        }
      }
    }
  }
  return std::string(kVersions[0]);
}

// Returns the text to send, or nothing for a notification. A line that can't be parsed or lacks a
// method is logged and answered with a null id, in the second case even if the message holds one.
std::optional<std::string> handle_mcp_line(McpServerContext& context, std::string_view line) {
  auto parsed = parse_json(line);
  if (!parsed) {
    context.error_line("carvix-mcp: " + parsed.error());
    return json_compact(jsonrpc_error(nullptr, JsonRpcErrorKind::parse_error, parsed.error()));
  }
  const Json& message = *parsed;
  auto method_member = message.is_object() ? message.find("method") : message.end();
  if (!message.is_object() || message.empty() || method_member == message.end() ||
      !method_member->is_string()) {
    context.error_line("carvix-mcp: missing method");
    return json_compact(jsonrpc_error(nullptr, JsonRpcErrorKind::invalid_request, "missing method"));
  }
  auto id_member = message.find("id");
  // This precedes the dispatch, so a tools/call without an id isn't run. An id of null still makes
  // a request and is answered.
  if (id_member == message.end()) return std::nullopt;  // notification
  const Json& id = *id_member;
  const std::string& method = method_member->get_ref<const std::string&>();
  auto params_member = message.find("params");
  const Json params = params_member == message.end() ? Json::object() : *params_member;

  RequestMeta meta = read_meta(params);
  // Checked ahead of the dispatch, so it applies to ping and initialize as well. A request with no
  // version in _meta passes.
  if (meta.protocol_version && !is_supported(*meta.protocol_version)) {
    Json answer = jsonrpc_error(id, JsonRpcErrorKind::server_error,
                                "unsupported protocol version: " + *meta.protocol_version);
    answer["error"]["data"] = Json{{"supportedVersions", supported_versions()}};
    return json_compact(answer);
  }

  Json answer;
  if (method == "ping") {
    answer = jsonrpc_result(id, Json::object());
  } else if (method == "initialize") {
    // The version in _meta wins over the one in params and is known to be supported by now.
    std::string version = meta.protocol_version ? *meta.protocol_version : negotiate_protocol_version(params);
    answer = jsonrpc_result(
        id, Json{{"protocolVersion", version},
                 {"capabilities", tools_capabilities()},
                 {"serverInfo", {{"name", context.server_name}, {"version", context.server_version}}}});
  } else if (method == "server/discover") {
    answer =
        jsonrpc_result(id, Json{{"resultType", "complete"},
                                {"supportedVersions", supported_versions()},
                                {"capabilities", tools_capabilities()},
                                {"_meta",
                                 {{std::string(kMetaPrefix) + "serverInfo",
                                   {{"name", context.server_name}, {"version", context.server_version}}}}},
                                {"ttlMs", 60000},
                                {"cacheScope", "private"}});
  } else if (method == "tools/list") {
    answer = jsonrpc_result(id, tools_list_result());
  } else if (method == "tools/call") {
    answer = call_tool(context, id, params, meta.elicitation);
  } else {
    answer = jsonrpc_error(id, JsonRpcErrorKind::method_not_found, "unknown method: " + method);
  }
  return json_compact(answer);
}

// Owns reader, so its descriptor is closed on return, while writer_fd remains the caller's. Ends
// without error at the end of input, and with one when a read or write fails or a line isn't
// UTF-8.
std::expected<void, IoError> mcp_serve_connection(McpServerContext& context, LineReader reader,
                                                  int writer_fd) {
  std::string line;
  for (;;) {
    // read_line appends, so without this the previous request would still stand in front of the
    // next.
    line.clear();
    auto got = reader.read_line(line);
    if (!got) return std::unexpected(got.error());
    if (!*got) return {};
    if (!is_valid_utf8(line)) return std::unexpected(invalid_utf8_error());
    std::string_view text = strip_line_end(line);
    if (trim_white_space(text).empty()) continue;
    std::optional<std::string> answer = handle_mcp_line(context, text);
    if (!answer) continue;
    if (auto put = write_all(writer_fd, *answer); !put) return put;
    // The newline ends the message for the peer, so the answer itself must hold none. As the two
    // go out in separate writes, another writer on writer_fd could land between them.
    if (auto put = write_all(writer_fd, "\n"); !put) return put;
  }
}

}  // namespace carvix
