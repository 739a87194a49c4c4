/*
 * Pins down the limiter's arithmetic, the validator's order and wording, and the shape of a tool
 * error. The limiter gets made-up instants, so no test sleeps. The validator runs through a table
 * whose expected text is compared exactly, with an empty string standing for acceptance.
 */
#include "carvix/mcp/guard.h"

#include <gtest/gtest.h>

namespace carvix {
namespace {

using namespace std::chrono_literals;
using Instant = CallLimiter::Instant;

// The 60 calls fall at 0 to 590 ms, so at 900 ms the oldest has 9100 ms left in the window. At
// exactly 10 s it expires and one call fits; the next is refused, because the call from 10 ms is
// then the oldest.
TEST(CallLimiter, AllowsTheLimitThenRefusesWithTheWaitAndRecordsNothing) {
  CallLimiter limiter(60, 10s);
  Instant start{};
  for (int i = 0; i < 60; ++i) ASSERT_FALSE(limiter.check_call(start + i * 10ms)) << i;
  auto wait = limiter.check_call(start + 900ms);
  ASSERT_TRUE(wait);
  EXPECT_EQ(*wait, 9100ms);
  // The refused call did not push the window on: the first slot frees exactly one window later.
  EXPECT_TRUE(limiter.check_call(start + 10s - 1ns));
  EXPECT_FALSE(limiter.check_call(start + 10s));
  EXPECT_TRUE(limiter.check_call(start + 10s));
}

// The call is recorded at 1 s and expires at 11 s. At 500 us before that the wait is 500 us, not
// rounded to 0.
TEST(CallLimiter, WaitBelowOneMillisecondAndClockBeforeTheOldestCall) {
  CallLimiter limiter(1, 10s);
  Instant start{};
  ASSERT_FALSE(limiter.check_call(start + 1s));
  EXPECT_EQ(limiter.check_call(start + 11s - 500us), 500us);
  // A "now" before the recorded instant counts as no time elapsed.
  EXPECT_EQ(limiter.check_call(start), 10s);
}

// The same rules as pane.read's schema: one required string and nothing else.
const Json kPaneSchema = {{"type", "object"},
                          {"properties", {{"pane", {{"type", "string"}}}}},
                          {"required", Json::array({"pane"})},
                          {"additionalProperties", false}};

TEST(ValidateToolArguments, ReportsTheFirstFaultInOrder) {
  struct Case {
    const char* what;
    Json schema;
    Json arguments;
    std::string error;  // empty: valid
  };
  // The 7 isn't a string and is skipped. With both names absent, b is reported, since the list's
  // order counts and not the alphabet.
  const Json two_required = {{"properties", {{"a", Json::object()}, {"b", Json::object()}}},
                             {"required", Json::array({"b", 7, "a"})}};
  // One property per rule. "multi" and "odd" hold types the check doesn't judge, so other values
  // pass.
  const Json typed = {{"properties",
                       {{"n", {{"type", "integer"}}},
                        {"f", {{"type", "number"}}},
                        {"o", {{"type", "object"}}},
                        {"e", {{"enum", Json::array({"a", "b"})}}},
                        {"none", {{"enum", Json::array()}}},
                        {"one", {{"enum", Json::array({1})}}},
                        {"multi", {{"type", Json::array({"string", "null"})}}},
                        {"odd", {{"type", "text"}}}}}};
  // With no properties object, every member is unknown; b is reported ahead of z because keys are
  // walked sorted.
  const Json closed = {{"additionalProperties", false}};
  const Case cases[] = {
      {"pane missing", kPaneSchema, Json::object(), "`pane` is required"},
      {"pane null", kPaneSchema, {{"pane", nullptr}}, "`pane` is required"},
      {"pane number", kPaneSchema, {{"pane", 3}}, "`pane` must be string, not a number"},
      {"extra member", kPaneSchema, {{"pane", "p"}, {"x", 1}}, "`x` is not an argument this tool takes"},
      {"valid", kPaneSchema, {{"pane", "p"}}, ""},
      {"required order", two_required, Json::object(), "`b` is required"},
      {"integer 1.5", typed, {{"n", 1.5}}, "`n` must be integer, not a number"},
      {"integer 1.0", typed, {{"n", 1.0}}, "`n` must be integer, not a number"},
      {"integer 7", typed, {{"n", 7}}, ""},
      {"integer -7", typed, {{"n", -7}}, ""},
      {"first sorted property", typed, {{"o", 1}, {"f", "x"}}, "`f` must be number, not a string"},
      {"nested not checked", typed, {{"o", {{"deep", Json::array()}}}}, ""},
      {"enum miss", typed, {{"e", "c"}}, "`e` must be one of \"a\", \"b\""},
      {"enum hit", typed, {{"e", "b"}}, ""},
      {"empty enum", typed, {{"none", 1}}, "`none` must be one of "},
      {"enum 1 is not 1.0", typed, {{"one", 1.0}}, "`one` must be one of 1"},
      {"type list not checked", typed, {{"multi", 5}, {"odd", true}}, ""},
      {"no properties, closed", closed, {{"z", 1}, {"b", 2}}, "`b` is not an argument this tool takes"},
      {"no properties, open", Json{{"required", Json::array({"a"})}}, {{"z", 1}}, ""},
      {"not an object", kPaneSchema, Json::array(), "`pane` is required"},
  };
  for (const Case& c : cases) {
    auto result = validate_tool_arguments(c.schema, c.arguments);
    // Success is mapped to an empty string, so one comparison covers accepted and refused cases,
    // and c.what names the row that failed.
    EXPECT_EQ(result ? std::string() : result.error(), c.error) << c.what;
  }
}

TEST(ToolErrorResult, HoldsTheCleanedMessage) {
  EXPECT_EQ(tool_error_result("plain"),
            (Json{{"resultType", "complete"},
                  {"content", Json::array({{{"type", "text"}, {"text", "plain"}}})},
                  {"isError", true}}));
  // The escape character is replaced with visible text rather than dropped.
  EXPECT_EQ(tool_error_result("a\x1b")["content"][0]["text"], "a<U+001B>");
}

}  // namespace
}  // namespace carvix
