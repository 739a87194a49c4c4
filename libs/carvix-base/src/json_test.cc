/*
 * Pins down the exact behavior of the JSON parser, the writers and the typed record reader. Most
 * error checks compare the whole message with its line and column, so a change in wording,
 * position or order of checks shows up here. The parser tests feed text to the sorted, ordered and
 * last-key-wins entry points, and the writer tests compare output byte for byte. The record tests
 * define a small enum and two nested records with their own read_json overloads, then read them
 * from text, where errors carry positions, and from in-memory values, where they do not.
 */
#include "carvix/base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "carvix/base/json_reader.h"

namespace carvix {
namespace {

// An input and the complete message it must produce, position included.
struct ErrorCase {
  std::string text;
  std::string error;
};

TEST(ParseJson, SyntaxErrorsWithPositions) {
  // The first fault in the text decides, so the unclosed [{"a":1,"a":2} reports the repeated key
  // at column 11 and not the missing bracket. A number too large for a double, such as 1e400, is
  // an error rather than infinity.
  const ErrorCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n  ", "EOF while parsing a value at line 2 column 2"},
      {"x", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[,1]", "expected value at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"nul1", "expected ident at line 1 column 4"},
      {"{\n  \"a\": tru\n}", "expected ident at line 3 column 0"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"1e99999999999", "number out of range at line 1 column 12"},
      {"{\"a\":1,\"a\":2}", "duplicate field `a` at line 1 column 10"},
      {"[{\"a\":1,\"a\":2}", "duplicate field `a` at line 1 column 11"},
      {std::string(128, '['), "recursion limit exceeded at line 1 column 128"},
  };
  // Both entry points must fail with the same message; they may differ only in how a successful
  // result orders its keys.
  for (const auto& c : cases) {
    const auto parsed = parse_json(c.text);
    // ASSERT leaves the test here if parsing succeeded, since the next line asks for an error that
    // would not exist.
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
    const auto ordered = parse_json_ordered(c.text);
    ASSERT_FALSE(ordered.has_value()) << c.text;
    EXPECT_EQ(ordered.error(), c.error) << c.text;
  }
}

TEST(ParseJson, DepthLimitAllowsOneLevelLess) {
  // Of the two sides of the limit, 127 open arrays are accepted and the 128th is refused, as the
  // last row of the table above shows.
  const std::string deep = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse_json(deep).has_value());
}

// Integers that fit 64 bits stay integers, and those that do not become floats instead of failing.
// 18446744073709551616 is one above the unsigned maximum and -9223372036854775809 one below the
// signed minimum, so both turn into floats.
TEST(ParseJson, NumbersKeepTheirKind) {
  const auto value = parse_json(
      " [0, 18446744073709551615, -9223372036854775808, 18446744073709551616, -0, 1E2, 0.1, 1e-400,"
      " -9223372036854775809, 0e99999999999] ");
  ASSERT_TRUE(value.has_value()) << value.error();
  const Json& a = *value;
  EXPECT_TRUE(a[0].is_number_unsigned());
  EXPECT_EQ(a[1].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(a[2].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(a[3].is_number_float());
  // An integer cannot hold a negative zero, so -0 is kept as a float to save its sign.
  EXPECT_TRUE(a[4].is_number_float());
  // -0.0 compares equal to 0.0, so only the sign bit can tell them apart.
  EXPECT_TRUE(std::signbit(a[4].get<double>()));
  EXPECT_EQ(a[5].get<double>(), 100.0);
  EXPECT_EQ(a[6].get<double>(), 0.1);
  // Too small a number quietly becomes zero, whereas too large a one is an error.
  EXPECT_EQ(a[7].get<double>(), 0.0);
  EXPECT_TRUE(a[8].is_number_float());
  // A zero mantissa stays zero whatever its exponent, while 1e99999999999 in the table above is
  // out of range.
  EXPECT_EQ(a[9].get<double>(), 0.0);
  // The kinds survive writing: integers come out without a decimal point, and whole floats keep
  // one, so 1E2 is written as 100.0.
  EXPECT_EQ(json_compact(a),
            "[0,18446744073709551615,-9223372036854775808,1.8446744073709552e19,-0.0,100.0,0.1,0.0,"
            "-9.223372036854776e18,0.0]");
}

TEST(ParseJson, StringsAndEscapes) {
  const auto value = parse_json(R"(["\"\\\/\b\f\n\r\t", "\u00e9\ud83d\ude00", "é"])");
  ASSERT_TRUE(value.has_value()) << value.error();
  EXPECT_EQ((*value)[0], "\"\\/\b\f\n\r\t");
  EXPECT_EQ((*value)[1], "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ((*value)[2], "\xC3\xA9");
}

TEST(ParseJson, OrderedKeepsKeyOrderAndLastKeyWinsOnlyWhenAsked) {
  const auto ordered = parse_json_ordered(R"({"b":1,"a":2})");
  ASSERT_TRUE(ordered.has_value());
  EXPECT_EQ(json_compact(*ordered), R"({"b":1,"a":2})");
  // The same text through parse_json comes back with its keys sorted.
  const auto sorted = parse_json(R"({"b":1,"a":2})");
  EXPECT_EQ(json_compact(*sorted), R"({"a":2,"b":1})");
  // parse_json would reject this text for its duplicate key; here the second value replaces the
  // first, even though it is of another type.
  const auto last = parse_json_last_key_wins(R"({"a":1,"a":{"x":2}})");
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(json_compact(*last), R"({"a":{"x":2}})");
  OrderedJson any;
  // Reading a tree into an ordered value also lets the last key win, but the key keeps its first
  // place: b was seen first and ends with the value 3, still ahead of a.
  ASSERT_TRUE(read_json(parse_json_tree(R"({"b":1,"a":2,"b":3})").root, any).has_value());
  EXPECT_EQ(json_compact(any), R"({"b":3,"a":2})");
}

TEST(JsonWriters, PrettyAndCompactForms) {
  const auto value =
      parse_json_ordered(R"({"version":1,"workspaces":[],"x":{},"y":[{"a":null,"b":[true,false]}]})");
  ASSERT_TRUE(value.has_value());
  // Two spaces per level. Empty arrays and objects stay on one line, and no newline follows the
  // last brace.
  EXPECT_EQ(json_pretty(*value),
            "{\n"
            "  \"version\": 1,\n"
            "  \"workspaces\": [],\n"
            "  \"x\": {},\n"
            "  \"y\": [\n"
            "    {\n"
            "      \"a\": null,\n"
            "      \"b\": [\n"
            "        true,\n"
            "        false\n"
            "      ]\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(json_compact(*value),
            R"({"version":1,"workspaces":[],"x":{},"y":[{"a":null,"b":[true,false]}]})");
  EXPECT_EQ(json_pretty(Json::array()), "[]");
  EXPECT_EQ(json_pretty(Json(5)), "5");
}

TEST(JsonWriters, EscapesOnlyWhatMustBeAndWritesBadUtf8Lossily) {
  Json value = std::string("\"\\\b\f\n\r\t\x01\x1f\x7f/\xC3\xA9");
  EXPECT_EQ(json_compact(value), "\"\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f/\xC3\xA9\"");
  Json bad = Json::object();
  // The literal is split because a hex escape takes every hex digit that follows, and b is one.
  // The three bytes before it begin a four-byte character that never ends.
  bad["k\xFF"] = std::string(
      "a\xF0\x9F\x98"
      "b");
  // The whole cut-off sequence becomes one replacement character, EF BF BD, and not one per byte.
  // Keys are treated like values.
  EXPECT_EQ(json_compact(bad),
            "{\"k\xEF\xBF\xBD\":\"a\xEF\xBF\xBD"
            "b\"}");
  // JSON has no way to write NaN or infinity, so both become null and do not read back as numbers.
  EXPECT_EQ(json_compact(Json(std::nan(""))), "null");
  EXPECT_EQ(json_compact(Json(-std::numeric_limits<double>::infinity())), "null");
}

// The rows sit on both sides of the switch to exponent form: 1e15 is written out and 1e16 is not,
// 0.00001 is written out and 1e-6 is not. The last two rows are the smallest and largest positive
// doubles.
TEST(JsonWriters, ShortestFloatText) {
  const std::pair<double, const char*> cases[] = {
      {1.5, "1.5"},
      {1.0, "1.0"},
      {-2.0, "-2.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {1e20, "1e20"},
      {123456.789, "123456.789"},
      {0.1, "0.1"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {1e-6, "1e-6"},
      {1.2345e-7, "1.2345e-7"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
  };
  for (const auto& [number, text] : cases) EXPECT_EQ(json_float_text(number), text) << text;
  // Every written float reads back as the same number.
  for (const double number : {0.1 + 0.2, 1.0 / 3.0, 6.02214076e23, -1e-300}) {
    const auto back = parse_json(json_compact(Json(number)));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->get<double>(), number);
  }
}

// A record shaped like the stored workspace records: required texts, an enum, integers, optional
// fields and a defaulted list.
enum class Stage { queued, running, done };
// The names must stand in the order of the enumerators, because a name is matched by its index:
// "done" at index 2 is Stage::done.
constexpr std::string_view kStages[] = {"queued", "running", "done"};

// args starts with a non-empty list so that a test can tell a field left alone from one set to an
// empty list.
struct Record {
  std::string id;
  Stage stage = Stage::queued;
  std::int64_t created_at = 0;
  std::optional<std::int32_t> exit_code;
  std::optional<std::string> label;
  std::vector<std::string> args{"default"};
};

// With this overload the record reader below can take a Stage like any other field value.
Status read_json(const JsonNode& node, Stage& stage) { return read_json_enum(node, kStages, stage); }

// The order of registration matters: it is the item order when the record comes as an array, and
// it decides which missing field is named first. The constructor's text appears in messages as
// "expected struct Record".
Status read_json(const JsonNode& node, Record& record) {
  JsonRecordReader reader("struct Record");
  reader.required("id", record.id);
  reader.required("stage", record.stage);
  reader.required("createdAt", record.created_at);
  reader.optional("exitCode", record.exit_code);
  reader.optional("label", record.label);
  reader.defaulted("args", record.args);
  return reader.read(node);
}

struct RecordFile {
  std::uint32_t version = 0;
  std::vector<Record> records;
};

// Both fields are defaulted, so {} is a complete file. The records go through the Record overload
// above, one per item.
Status read_json(const JsonNode& node, RecordFile& file) {
  JsonRecordReader reader("struct RecordFile");
  reader.defaulted("version", file.version);
  reader.defaulted("records", file.records);
  return reader.read(node);
}

// Each row has one fault, or several of which the earliest in the text must win. A wrong scalar is
// reported at its last character and a wrong container just before its bracket: {"id":5} gives
// column 7 and {"id":[1]} gives column 6.
TEST(JsonRecordReader, ErrorsInTextOrderWithPositions) {
  // Shared by the rows with an unknown stage; three names give the "one of" form.
  const std::string stages = "expected one of `queued`, `running`, `done`";
  const ErrorCase cases[] = {
      {R"({"id":"a","stage":"running"})", "missing field `createdAt` at line 1 column 28"},
      {R"({"id":"a","stage":"RUNNING","createdAt":1})",
       "unknown variant `RUNNING`, " + stages + " at line 1 column 27"},
      {R"({"id":"a","id":"b","stage":"done","createdAt":1})", "duplicate field `id` at line 1 column 14"},
      {R"({"id":"a" ,"id" :"b"})", "duplicate field `id` at line 1 column 16"},
      {R"({"id":"a","stage":"done","createdAt":1.5})",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 40"},
      {R"({"id":"a","stage":"done","createdAt":1e3})",
       "invalid type: floating point `1000.0`, expected i64 at line 1 column 40"},
      {R"({"id":"a","stage":"done","createdAt":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 56"},
      {R"({"id":"a","stage":"done","createdAt":1,"exitCode":2147483648})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 60"},
      {R"({"id":5})", "invalid type: integer `5`, expected a string at line 1 column 7"},
      {R"({"id":null})", "invalid type: null, expected a string at line 1 column 10"},
      {R"({"id":[1]})", "invalid type: sequence, expected a string at line 1 column 6"},
      {R"({"id":"a","stage":5})", "expected value at line 1 column 19"},
      {R"({"id":"a","stage":null})", "expected value at line 1 column 19"},
      {R"({"id":"a","stage":{"bogus":null}})", "unknown variant `bogus`, " + stages + " at line 1 column 26"},
      {R"({"id":"a","stage":{"done":1}})", "invalid type: integer `1`, expected unit at line 1 column 27"},
      {R"({"id":"a","args":[1]})", "invalid type: integer `1`, expected a string at line 1 column 19"},
      {R"("x")", "invalid type: string \"x\", expected struct Record at line 1 column 3"},
      {R"([])", "invalid length 0, expected struct Record with 6 elements at line 1 column 2"},
      {R"(["a","done",1,null,null,[],7])", "trailing characters at line 1 column 28"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"id":"a","stage":"done","createdAt":1} x)", "trailing characters at line 1 column 41"},
      // A streaming reader stops at the first fault in text order.
      {R"({"id":5,)", "invalid type: integer `5`, expected a string at line 1 column 7"},
      {R"({"id":"a","x":tru})", "expected ident at line 1 column 18"},
      {R"({"id":"a","id":)", "duplicate field `id` at line 1 column 14"},
      {R"({"id":"a" "stage":"done"})", "expected `,` or `}` at line 1 column 11"},
      {R"({"id":"a\q"})", "invalid escape at line 1 column 10"},
      {R"({"id":[1,})", "invalid type: sequence, expected a string at line 1 column 6"},
  };
  // read_json_text also has to reject text after a record that was itself read without error, as
  // the row ending in x shows at column 41.
  for (const auto& c : cases) {
    const auto record = read_json_text<Record>(c.text);
    ASSERT_FALSE(record.has_value()) << c.text;
    EXPECT_EQ(record.error(), c.error) << c.text;
  }
}

TEST(JsonRecordReader, ReadsFieldsOptionalsAndDefaults) {
  // other is not a field of Record, so it is skipped, even twice and with different types. The
  // fields come in another order than they were registered, which is fine for an object.
  const auto full = read_json_text<Record>(
      R"({"label":null,"other":[1,{"x":1}],"other":2,"id":"w1","stage":"done","createdAt":-1,"exitCode":-3,"args":["a"]})");
  ASSERT_TRUE(full.has_value()) << full.error();
  EXPECT_EQ(full->id, "w1");
  EXPECT_EQ(full->stage, Stage::done);
  EXPECT_EQ(full->created_at, -1);
  EXPECT_EQ(full->exit_code, -3);
  // null for an optional field means no value, while the same null for the required id is a type
  // error.
  EXPECT_FALSE(full->label.has_value());
  EXPECT_EQ(full->args, std::vector<std::string>{"a"});

  // Spaces around the record are allowed, and the stage uses the object form with a null value.
  const auto minimal = read_json_text<Record>(R"( {"id":"w","stage":{"queued":null},"createdAt":0} )");
  ASSERT_TRUE(minimal.has_value()) << minimal.error();
  // A field absent from the text keeps what the record held before reading, here its initializer.
  EXPECT_EQ(minimal->args, std::vector<std::string>{"default"});
  EXPECT_FALSE(minimal->exit_code.has_value());

  // Three items fill id, stage and createdAt. The other fields are not required, so the short
  // array is accepted.
  const auto positional = read_json_text<Record>(R"(["w","running",7])");
  ASSERT_TRUE(positional.has_value()) << positional.error();
  EXPECT_EQ(positional->stage, Stage::running);
  EXPECT_EQ(positional->created_at, 7);
}

TEST(JsonRecordReader, NestedRecordsReportWhereTheyStop) {
  const std::string text =
      "{\n"
      "  \"version\": 1,\n"
      "  \"records\": [\n"
      "    {\n"
      "      \"id\": \"a\",\n"
      "      \"stage\": \"running\"\n"
      "    }\n"
      "  ]\n"
      "}";
  const auto file = read_json_text<RecordFile>(text);
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error(), "missing field `createdAt` at line 7 column 5");

  // Defaulted covers an absent field only: records given as null is a type error and does not fall
  // back to an empty list.
  const ErrorCase cases[] = {
      {R"({"records":null})", "invalid type: null, expected a sequence at line 1 column 15"},
      {R"({"version":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 13"},
      {R"({"records":[5]})", "invalid type: integer `5`, expected struct Record at line 1 column 13"},
      {R"([1,[],3])", "trailing characters at line 1 column 7"},
  };
  for (const auto& c : cases) {
    const auto parsed = read_json_text<RecordFile>(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
  // With nothing in the text, both fields keep their initial values.
  const auto empty = read_json_text<RecordFile>("{}");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->version, 0u);
  EXPECT_TRUE(empty->records.empty());
}

// The same faults as in the text tests, but read from values already in memory. No message ends in
// a line and column, and some are worded differently: a stage of 5 says "expected string or map"
// here and "expected value" in text.
TEST(JsonRecordReader, ValuesWithoutTextHaveNoPositions) {
  const std::pair<Json, std::string> cases[] = {
      {Json::parse(R"({"id":"a"})"), "missing field `stage`"},
      {Json("abc"), "invalid type: string \"abc\", expected struct Record"},
      {Json::parse(R"({"id":"a","stage":5})"), "invalid type: integer `5`, expected string or map"},
      {Json::parse(R"({"id":"a","stage":{}})"), "invalid value: map, expected map with a single key"},
      {Json::array(), "invalid length 0, expected struct Record with 6 elements"},
      {Json::parse(R"(["a","done",1,null,null,[],7])"), "invalid length 7, expected fewer elements in array"},
      {Json("a\"b\\c\nd\te\x01\xC3\xA9"),
       "invalid type: string \"a\\\"b\\\\c\\nd\\te\\u{1}\xC3\xA9\", expected struct Record"},
  };
  for (const auto& [value, error] : cases) {
    const auto record = read_json_value<Record>(value);
    ASSERT_FALSE(record.has_value()) << error;
    EXPECT_EQ(record.error(), error);
  }
}

// Covers a reader that refuses unknown fields, and a field of type Json that takes whatever value
// it is given.
TEST(JsonRecordReader, DenyUnknownFieldsAndAnyValues) {
  struct Strict {
    std::string name;
    Json schema;
  };
  // tree is a named local because the reader works on its root, so it must live until read
  // returns. Strict is filled in place and copied into the result only after the whole record was
  // read.
  auto read = [](std::string_view text) {
    const JsonTree tree = parse_json_tree(text);
    Strict strict;
    JsonRecordReader reader("struct Strict");
    reader.required("name", strict.name);
    reader.defaulted("schema", strict.schema);
    reader.deny_unknown_fields();
    if (auto status = reader.read(tree.root); !status) return Result<Strict>(fail(status.error()));
    return Result<Strict>(strict);
  };
  const auto unknown = read(R"({"name":"a","nme":1})");
  ASSERT_FALSE(unknown.has_value());
  // Column 17 is the closing quote of nme, so the error comes before its value is looked at. The
  // two known names give the "or" form.
  EXPECT_EQ(unknown.error(), "unknown field `nme`, expected `name` or `schema` at line 1 column 17");
  const auto any = read(R"({"name":"a","schema":{"b":[1,{"c":null}],"a":"x","a":"y"}})");
  ASSERT_TRUE(any.has_value()) << any.error();
  // Inside a free-form field a repeated key is not an error: the second a wins, and the keys come
  // out sorted. A repeated field of the record itself would still fail.
  EXPECT_EQ(json_compact(any->schema), R"({"a":"y","b":[1,{"c":null}]})");
}

}  // namespace
}  // namespace carvix
