/*
 * Tests mcp_answer alone and then the whole round trip, in which an ask is emitted as an event,
 * answered by a fake application and returned to the caller. It all runs on one thread.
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
  // The answer is already in the slot when mcp_answer returns, so no waiting time is needed.
  EXPECT_EQ(slot->wait_for(0ms), WindowAnswer(Json{{"screen", "$"}}));
  // Nobody waits any more: still null.
  EXPECT_EQ(*mcp_answer(CommandArgs("mcp_answer", args), asks), nullptr);
}

TEST(McpAnswer, ArgumentErrors) {
  PendingAsks asks;
  EXPECT_EQ(mcp_answer(CommandArgs("mcp_answer", Json::object()), asks).error(),
            "invalid args `id` for command `mcp_answer`: command mcp_answer missing required key id");
  // A negative number can't be an unsigned id.
  EXPECT_FALSE(mcp_answer(CommandArgs("mcp_answer", Json{{"id", -1}}), asks));
  EXPECT_FALSE(mcp_answer(CommandArgs("mcp_answer", Json{{"id", 1}, {"error", 5}}), asks));
}

// The window answers from inside the emitted event, as the page would through mcp_answer.
class AnsweringApp final : public AppHandle {
 public:
  explicit AnsweringApp(PendingAsks& asks) : asks_(asks) {}
  Status emit_all(std::string_view event, const OrderedJson& payload) override {
    // Recorded before answering, so the event can be checked even if the answer fails.
    events.emplace_back(std::string(event), json_compact(payload));
    // The answer must carry the id from the event, since that is how the table finds the waiting
    // ask.
    Json args = {{"id", payload["id"].get<std::uint64_t>()}, {"result", {{"screen", "hello"}}}};
    auto answered = mcp_answer(CommandArgs("mcp_answer", args), asks_);
    if (!answered) return fail(answered.error());
    return {};
  }
  Status emit_to(std::string_view, std::string_view event, const OrderedJson& payload) override {
    // Ignores the window label, so events are recorded the same way however they are sent.
    return emit_all(event, payload);
  }
  Status run_on_main_thread(std::function<void()> fn) override {
    fn();
    return {};
  }
  std::vector<std::string> window_labels() override { return {"main"}; }

  std::vector<std::pair<std::string, std::string>> events;

 private:
  // Must be the table the ask was opened in; it is only referenced, so it has to outlive this
  // object.
  PendingAsks& asks_;
};

TEST(AppEventEmitter, AsksReachTheWindowAndItsAnswerComesBack) {
  auto asks = std::make_shared<PendingAsks>();
  auto app = std::make_shared<AnsweringApp>(*asks);
  // The answer arrives while emit_all is still running. This works only if the ask is opened
  // before its event is emitted.
  auto screen = mcp_read_pane_screen(app_event_emitter(app), *asks, "p1");
  ASSERT_TRUE(screen) << screen.error();
  EXPECT_EQ(*screen, "hello");
  ASSERT_EQ(app->events.size(), 1u);
  EXPECT_EQ(app->events[0].first, "carvix://mcp-ask");
  // A new table numbers its first ask 1.
  EXPECT_EQ(app->events[0].second, R"({"id":1,"kind":"screen","pane":"p1"})");
}

}  // namespace
}  // namespace carvix
