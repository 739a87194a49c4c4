/*
 * Drives the bridge against FakeWindow, which answers inside the emit call, and against
 * hand-written emitters for the cases it can't produce. Besides the returned values, several tests
 * check that PendingAsks is empty afterwards, because a finished ask must not leave an entry
 * behind.
 */
#include "carvix/mcp/pane_bridge.h"

#include <gtest/gtest.h>

#include <thread>

#include "fake_window_test_util.h"

namespace carvix {
namespace {

using namespace std::chrono_literals;

// Ids start at 1 and go on counting in the same PendingAsks, whatever the kind of ask. The
// comparison is on exact text, so key order and the lack of spaces count too.
TEST(BridgeAsk, NumbersAsksAcrossCallsAndWritesCompactPayloads) {
  FakeWindow window;
  window.add_pane("p1", "shell", "$ ls");
  auto emit = window.emitter();
  ASSERT_TRUE(mcp_list_panes(emit, *window.asks));
  ASSERT_TRUE(mcp_read_pane_screen(emit, *window.asks, "p1"));
  EXPECT_EQ(window.payloads, (std::vector<std::string>{R"({"id":1,"kind":"panes"})",
                                                       R"({"id":2,"kind":"screen","pane":"p1"})"}));
  EXPECT_EQ(window.asks->size(), 0u);
}

TEST(BridgeAsk, FailureTextsAndTheTableIsEmptyAfterwards) {
  FakeWindow window;
  window.available = false;
  EXPECT_EQ(bridge_ask(window.emitter(), *window.asks, "panes", std::nullopt).error(),
            "carvix's window is not available");
  window.available = true;
  window.silent = true;
  // A silent window accepts the ask without answering; the 0 ms timeout then ends the wait at
  // once.
  EXPECT_EQ(bridge_ask(window.emitter(), *window.asks, "panes", std::nullopt, 0ms).error(),
            "carvix did not answer in time; its window may be reloading");
  EXPECT_EQ(window.asks->size(), 0u);
}

TEST(BridgeAsk, AnswerFromAnotherThreadWakesTheWaiter) {
  auto asks = std::make_shared<PendingAsks>();
  std::thread answerer;
  EmitEvent emit = [&](std::string_view, std::string_view payload) -> Status {
    std::uint64_t id = (*parse_json(payload))["id"].get<std::uint64_t>();
    answerer = std::thread([&asks, id] { answer_window_ask(*asks, id, Json{{"ok", 1}}, std::nullopt); });
    return {};
  };
  auto answer = bridge_ask(emit, *asks, "panes", std::nullopt);
  // Joined before the assertion, because ASSERT_TRUE returns on failure and destroying a joinable
  // thread ends the process.
  answerer.join();
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, (Json{{"ok", 1}}));
}

// The first answer takes the entry out of the table, so the second one and the one for id + 1000
// find no slot. The wait can be 0 ms because the answer is already there.
TEST(AnswerWindowAsk, ErrorWinsNothingIsAnErrorAndLateOrUnknownAnswersAreDropped) {
  struct Case {
    std::optional<Json> result;
    std::optional<std::string> error;
    WindowAnswer expected;
  };
  const Case cases[] = {
      {Json(1), "broken", fail("broken")},
      {Json(nullptr), std::nullopt, fail("carvix answered with nothing")},
      {std::nullopt, std::nullopt, fail("carvix answered with nothing")},
      {Json::array(), std::nullopt, Json::array()},
  };
  PendingAsks asks;
  for (const Case& c : cases) {
    auto [id, slot] = asks.open();
    answer_window_ask(asks, id, c.result, c.error);
    answer_window_ask(asks, id, Json("second"), std::nullopt);  // ignored
    answer_window_ask(asks, id + 1000, Json("nobody"), std::nullopt);
    EXPECT_EQ(slot->wait_for(0ms), c.expected);
  }
  EXPECT_EQ(asks.size(), 0u);
}

TEST(PaneAnswers, ListAndScreenShapes) {
  FakeWindow window;
  // The emitter holds a pointer to window, so it sees the later changes to panes.
  auto emit = window.emitter();
  // The number and the object without an id are skipped; "only" shows the defaults for the other
  // fields.
  window.panes = Json::array({5, Json{{"title", "no id"}}, Json{{"id", "only"}},
                              Json{{"id", "full"}, {"title", "t"}, {"kind", "editor"}, {"focused", true}}});
  auto panes = mcp_list_panes(emit, *window.asks);
  ASSERT_TRUE(panes);
  ASSERT_EQ(panes->size(), 2u);
  EXPECT_EQ((*panes)[0].id, "only");
  EXPECT_EQ((*panes)[0].title, "Terminal");
  EXPECT_EQ((*panes)[0].kind, "terminal");
  EXPECT_FALSE((*panes)[0].focused);
  EXPECT_EQ((*panes)[1].kind, "editor");
  EXPECT_TRUE((*panes)[1].focused);

  window.panes = Json{{"not", "a list"}};  // answered as {"panes": {...}}
  EXPECT_EQ(mcp_list_panes(emit, *window.asks).error(), "carvix did not describe its panes");

  auto asks = std::make_shared<PendingAsks>();
  // Answers a screen ask with a number, a shape FakeWindow's text screens can't give.
  EmitEvent numeric = [&](std::string_view, std::string_view payload) -> Status {
    answer_window_ask(*asks, (*parse_json(payload))["id"].get<std::uint64_t>(), Json{{"screen", 5}},
                      std::nullopt);
    return {};
  };
  EXPECT_EQ(mcp_read_pane_screen(numeric, *asks, "p9").error(), "carvix did not return a screen for p9");
  // The window's own error text comes through unchanged.
  EXPECT_EQ(mcp_read_pane_screen(emit, *window.asks, "gone").error(), "pane has no terminal screen");
}

}  // namespace
}  // namespace carvix
