/*
 * Joins the MCP server to the application: asks go out as events through the application handle,
 * and the window's answers come back through mcp_answer. Both sides must share one PendingAsks, or
 * an answer would not find its ask.
 */
#include "mcp/mcp_bridge_commands.h"

#include "carvix/mcp/endpoint.h"
#include "carvix/mcp/server.h"

namespace carvix {

CommandResult mcp_answer(const CommandArgs& args, PendingAsks& asks) {
  auto id = args.required<std::uint64_t>("id");
  if (!id) return fail(id.error());
  auto result = args.optional<Json>("result");
  if (!result) return fail(result.error());
  auto error = args.optional<std::string>("error");
  if (!error) return fail(error.error());
  answer_window_ask(asks, *id, *result, *error);
  return OrderedJson(nullptr);
}

EmitEvent app_event_emitter(std::shared_ptr<AppHandle> app) {
  // The lambda holds its own shared_ptr, so the handle lives as long as the emitter. Payloads that
  // fail to parse are not emitted.
  return [app = std::move(app)](std::string_view event, std::string_view payload) -> Status {
    auto value = parse_json_ordered(payload);
    if (!value) return fail(value.error());
    return app->emit_all(event, *value);
  };
}

void start_app_mcp_server(std::shared_ptr<AppHandle> app, std::shared_ptr<PendingAsks> asks) {
  start_mcp_server(app_event_emitter(std::move(app)), std::move(asks));
}

void remove_app_mcp_endpoint() {
  if (auto dir = data_dir()) remove_endpoint_file(*dir);
}

}  // namespace carvix
