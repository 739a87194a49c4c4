/*
 * Checks that mcp_answer delivers a result to an open ask and rejects bad arguments.
 */
#include <gtest/gtest.h>

#include "mcp/mcp_bridge_commands.h"

namespace carvix {
namespace {

using namespace std::chrono_literals;

TEST(McpAnswer, DeliversToTheWaitingAskAndAnswersNull) {
  PendingAsks asks;
  auto [id, slot] = asks.open();
  Json args = {{"id", id}, {"result", {{"screen", "$"}}}, {"error", nullptr}};
  auto answered = mcp_answer(CommandArgs("mcp_answer", args), asks);
  ASSERT_TRUE(answered);
  EXPECT_EQ(*answered, nullptr);
  // A wait of zero is enough, because the answer is stored before mcp_answer returns.
  EXPECT_EQ(slot->wait_for(0ms), WindowAnswer(Json{{"screen", "$"}}));
  // Nobody waits any more: still null.
  EXPECT_EQ(*mcp_answer(CommandArgs("mcp_answer", args), asks), nullptr);
}

TEST(McpAnswer, ArgumentErrors) {
  PendingAsks asks;
  EXPECT_EQ(mcp_answer(CommandArgs("mcp_answer", Json::object()), asks).error(),
            "invalid args `id` for command `mcp_answer`: command mcp_answer missing required key id");
  // The id is read as an unsigned number, so -1 is refused; below, an error that isn't text is
  // refused too.
  EXPECT_FALSE(mcp_answer(CommandArgs("mcp_answer", Json{{"id", -1}}), asks));
  EXPECT_FALSE(mcp_answer(CommandArgs("mcp_answer", Json{{"id", 1}, {"error", 5}}), asks));
}

}  // namespace
}  // namespace carvix
