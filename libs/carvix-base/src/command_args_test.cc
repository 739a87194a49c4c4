/*
 * Checks how CommandArgs turns a JSON object of arguments into typed values, and the exact error
 * texts it gives when it cannot. The first three tests share one constant argument object and
 * cover failures, successful reads and the optional rules in turn. The last test adds a record
 * type with its own read_json, to show that required and optional work for such types as well.
 * Error texts are compared whole, so a changed word in the readers' messages fails here.
 */
#include "carvix/base/command_args.h"

#include <gtest/gtest.h>

namespace carvix {
namespace {

// Each key serves one or more cases: neg and big lie outside some integer types but inside others,
// and badBytes and mixed hold a good element before the bad one, so the error must come from the
// second element.
const Json kArgs = Json::parse(R"({
  "enabled": "x", "flag": true, "name": "n", "nothing": null, "neg": -1, "big": 70000,
  "frac": 1.5, "count": 3, "bytes": [0, 255], "badBytes": [1, 256], "text": "ab",
  "list": ["a", "b"], "mixed": ["a", 1], "any": {"k": [1]}
})");

// The start shared by the expected errors of the first test; the command name must match the one
// given to CommandArgs there.
std::string prefix(std::string_view key) {
  return "invalid args `" + std::string(key) + "` for command `set_secure_keyboard_entry`: ";
}

TEST(CommandArgs, MissingAndIllTypedArgumentsGiveTheArgumentError) {
  const CommandArgs args("set_secure_keyboard_entry", kArgs);
  // Holds copies of the texts, because each error comes from a temporary result that is gone once
  // its row is built.
  struct Case {
    std::string error;
    std::string expected;
  };
  // Each row calls error() without a check, which is only defined for a failed result, so add only
  // reads that must fail. Values of the right type but out of range give "invalid value" (-1 as
  // u32), while a wrong type gives "invalid type" (1.5 as i32).
  const Case cases[] = {
      {args.required<bool>("absent").error(),
       prefix("absent") + "command set_secure_keyboard_entry missing required key absent"},
      {args.required<bool>("enabled").error(),
       prefix("enabled") + "invalid type: string \"x\", expected a boolean"},
      {args.required<std::string>("nothing").error(),
       prefix("nothing") + "invalid type: null, expected a string"},
      {args.required<std::string>("flag").error(),
       prefix("flag") + "invalid type: boolean `true`, expected a string"},
      {args.required<std::uint32_t>("neg").error(),
       prefix("neg") + "invalid value: integer `-1`, expected u32"},
      {args.required<std::uint16_t>("big").error(),
       prefix("big") + "invalid value: integer `70000`, expected u16"},
      {args.required<std::int32_t>("frac").error(),
       prefix("frac") + "invalid type: floating point `1.5`, expected i32"},
      {args.required<std::int64_t>("list").error(), prefix("list") + "invalid type: sequence, expected i64"},
      {args.required<double>("any").error(), prefix("any") + "invalid type: map, expected f64"},
      {args.required<std::vector<std::uint8_t>>("badBytes").error(),
       prefix("badBytes") + "invalid value: integer `256`, expected u8"},
      {args.required<std::vector<std::uint8_t>>("text").error(),
       prefix("text") + "invalid type: string \"ab\", expected a sequence"},
      {args.required<std::vector<std::string>>("mixed").error(),
       prefix("mixed") + "invalid type: integer `1`, expected a string"},
      {args.optional<std::string>("count").error(),
       prefix("count") + "invalid type: integer `3`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error, c.expected);
}

TEST(CommandArgs, ReadsEachType) {
  const CommandArgs args("cmd", kArgs);
  EXPECT_EQ(args.required<bool>("flag").value(), true);
  EXPECT_EQ(args.required<std::string>("name").value(), "n");
  EXPECT_EQ(args.required<std::int64_t>("neg").value(), -1);
  EXPECT_EQ(args.required<std::uint64_t>("big").value(), 70000u);
  EXPECT_EQ(args.required<std::uint16_t>("count").value(), 3);
  // An integer is accepted for a double, though a fraction is refused for an integer type.
  EXPECT_EQ(args.required<double>("count").value(), 3.0);
  EXPECT_EQ(args.required<std::vector<std::uint8_t>>("bytes").value(), (std::vector<std::uint8_t>{0, 255}));
  EXPECT_EQ(args.required<std::vector<std::string>>("list").value(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(args.required<Json>("any").value(), kArgs["any"]);
  // For Json a present null is a value like any other, whereas the same key read as a string is an
  // error.
  EXPECT_EQ(args.required<Json>("nothing").value(), nullptr);
}

TEST(CommandArgs, OptionalTakesMissingAndNullAsAbsent) {
  const CommandArgs args("cmd", kArgs);
  EXPECT_EQ(args.optional<std::string>("absent").value(), std::nullopt);
  EXPECT_EQ(args.optional<std::string>("nothing").value(), std::nullopt);
  // Optional treats null as absent before the type matters, so even Json, which could hold the
  // null, yields nullopt.
  EXPECT_EQ(args.optional<Json>("nothing").value(), std::nullopt);
  EXPECT_EQ(args.optional<std::uint32_t>("count").value(), 3u);

  // Arguments that are not an object read as an object without keys.
  const Json not_object = Json::array({1});
  const CommandArgs odd("cmd", not_object);
  EXPECT_EQ(odd.optional<bool>("x").value(), std::nullopt);
  EXPECT_EQ(odd.required<bool>("x").error(),
            "invalid args `x` for command `cmd`: command cmd missing required key x");
}

struct Patch {
  std::optional<std::string> label;
  std::optional<std::int32_t> exit_code;
};

// The templates find this overload by argument-dependent lookup, so it has to stay in the same
// namespace as Patch.
Status read_json(const JsonNode& node, Patch& patch) {
  JsonRecordReader reader("struct Patch");
  reader.optional("label", patch.label);
  reader.optional("exitCode", patch.exit_code);
  return reader.read(node);
}

TEST(CommandArgs, AnyTypeWithAReaderIncludingRecords) {
  const Json input = Json::parse(
      R"({"patch": {"label": "x", "other": 1}, "bad": "p", "worse": {"exitCode": 1.5}, "quality": 300})");
  const CommandArgs args("agent_workspace_patch", input);
  // The unknown key "other" is skipped because the reader does not call deny_unknown_fields.
  const auto patch = args.required<Patch>("patch");
  ASSERT_TRUE(patch.has_value()) << patch.error();
  EXPECT_EQ(patch->label, "x");
  EXPECT_EQ(args.required<Patch>("bad").error(),
            "invalid args `bad` for command `agent_workspace_patch`: invalid type: string \"p\", expected "
            "struct Patch");
  // Optional forgives only a missing or null argument; a present but malformed one still fails.
  // The text names the argument "worse", not the inner field exitCode.
  EXPECT_EQ(args.optional<Patch>("worse").error(),
            "invalid args `worse` for command `agent_workspace_patch`: invalid type: floating point `1.5`, "
            "expected i32");
  EXPECT_EQ(args.required<Patch>("none").error(),
            "invalid args `none` for command `agent_workspace_patch`: command agent_workspace_patch missing "
            "required key none");
  EXPECT_EQ(args.optional<Patch>("none").value().has_value(), false);
  EXPECT_EQ(args.optional<std::uint8_t>("quality").error(),
            "invalid args `quality` for command `agent_workspace_patch`: invalid value: integer `300`, "
            "expected u8");
}

}  // namespace
}  // namespace carvix
