/*
 * Reads id, result and error in that order and hands them to the waiting ask; a bad argument
 * returns before the table is touched.
 */
#include "mcp/mcp_bridge_commands.h"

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

}  // namespace carvix
