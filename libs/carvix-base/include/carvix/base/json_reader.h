// Typed, strict reading of JSON records with the error texts of a streaming reader: "missing field
// `x`", "duplicate field `x`", "unknown variant `x`, expected one of `a`, `b`", "invalid type:
// string \"x\", expected a boolean", each followed by " at line L column C" when read from text.
// Values read from text keep where they lie, so errors point where a streaming reader stops; a
// syntax error is reported when reading reaches it, so errors come in text order. Pure functions.
//
// A record reader is a few lines per field:
//   Status read_json(const JsonNode& node, Tool& tool) {
//     JsonRecordReader record("struct Tool");
//     record.required("name", tool.name);        // missing: "missing field `name`"
//     record.optional("description", tool.desc);  // std::optional: missing or null is absent
//     record.defaulted("args", tool.args);        // missing keeps the current value
//     return record.read(node);
//   }
//   Result<Tool> tool = read_json_text<Tool>(text);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "carvix/base/json.h"
#include "carvix/base/result.h"

namespace carvix {

// A place in the source text; line 0 means the value did not come from text.
struct JsonPos {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

struct JsonMember;

// One value with its place in the text. Objects keep every member in text order, repeated keys
// included. A value the text broke off inside is incomplete (complete false) and holds the syntax
// error in `text`; kind invalid marks the place where a value was expected but none could be read.
struct JsonNode {
  enum class Kind : std::uint8_t {
    null,
    boolean,
    unsigned_integer,
    signed_integer,
    floating,
    string,
    array,
    object,
    invalid
  };

  Kind kind = Kind::null;
  bool complete = true;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;  // negative integers only
  double float_value = 0;
  std::string text;  // the string value, or the syntax error of an incomplete value
  std::vector<JsonNode> items;
  std::vector<JsonMember> members;
  JsonPos begin;  // before the first character
  JsonPos first;  // at the first character
  JsonPos end;    // at the last character
};

struct JsonMember {
  std::string key;
  JsonPos key_end;  // at the key's closing quote
  JsonPos colon;    // before the colon (white space after the key read)
  JsonNode value;
};

struct JsonTree {
  JsonNode root;
  std::string trailing_error;  // "trailing characters at ..." when text follows the value
};

// Parses text into a tree; never fails (syntax errors are held in the tree, see JsonNode).
JsonTree parse_json_tree(std::string_view text);

// A tree for a value that did not come from text (errors then carry no position).
JsonNode json_node(const Json& value);

// Error texts for a value: the message followed by " at line L column C" when pos has a line.
std::string json_error_at(JsonPos pos, std::string_view message);
// The reader's description of a value: "null", "boolean `true`", "integer `5`", "floating point
// `1.5`", "string \"x\"" (escaped), "sequence", "map".
std::string json_unexpected(const JsonNode& value);
std::string json_unexpected(const Json& value);
// "invalid type: FOUND, expected EXPECTED" placed where a streaming reader reports it.
std::string json_invalid_type(const JsonNode& value, std::string_view expected);
// "invalid value: FOUND, expected EXPECTED", placed likewise.
std::string json_invalid_value(const JsonNode& value, std::string_view expected);
// The first error a reader meets inside value: its syntax error, or none for a complete value.
std::optional<std::string> json_syntax_error(const JsonNode& value);

// Value readers. Each leaves out unchanged on failure of a scalar and returns the error text.
// Integers must be integers (no fraction or exponent) in range; doubles take any number.
Status read_json(const JsonNode& node, std::string& out);
Status read_json(const JsonNode& node, bool& out);
Status read_json(const JsonNode& node, std::int64_t& out);
Status read_json(const JsonNode& node, std::int32_t& out);
Status read_json(const JsonNode& node, std::uint64_t& out);
Status read_json(const JsonNode& node, std::uint32_t& out);
Status read_json(const JsonNode& node, std::uint16_t& out);
Status read_json(const JsonNode& node, std::uint8_t& out);
Status read_json(const JsonNode& node, double& out);
// Any value; a key given twice keeps its last value.
Status read_json(const JsonNode& node, Json& out);
Status read_json(const JsonNode& node, OrderedJson& out);

// The sequence and map wrappers share their checks.
Status json_expect_array(const JsonNode& node);
Status json_expect_object(const JsonNode& node);

template <class T>
Status read_json(const JsonNode& node, std::optional<T>& out);
template <class T>
Status read_json(const JsonNode& node, std::vector<T>& out);
template <class T>
Status read_json(const JsonNode& node, std::map<std::string, T>& out);

// null is absent; anything else is read as T.
template <class T>
Status read_json(const JsonNode& node, std::optional<T>& out) {
  if (node.kind == JsonNode::Kind::null) {
    out.reset();
    return {};
  }
  T value{};
  if (auto status = read_json(node, value); !status) return status;
  out = std::move(value);
  return {};
}

// A JSON array, element by element.
template <class T>
Status read_json(const JsonNode& node, std::vector<T>& out) {
  if (auto status = json_expect_array(node); !status) return status;
  std::vector<T> values;
  values.reserve(node.items.size());
  for (const JsonNode& item : node.items) {
    T value{};
    if (auto status = read_json(item, value); !status) return status;
    values.push_back(std::move(value));
  }
  if (!node.complete) return fail(node.text);
  out = std::move(values);
  return {};
}

// A JSON object as a map by key; a key given twice keeps its last value.
template <class T>
Status read_json(const JsonNode& node, std::map<std::string, T>& out) {
  if (auto status = json_expect_object(node); !status) return status;
  std::map<std::string, T> values;
  for (const JsonMember& member : node.members) {
    T value{};
    if (auto status = read_json(member.value, value); !status) return status;
    values.insert_or_assign(member.key, std::move(value));
  }
  if (!node.complete) return fail(node.text);
  out = std::move(values);
  return {};
}

// A unit enum written as one of names (also accepted: an object {"name": null}). An unknown name
// fails with "unknown variant `x`, expected one of `a`, `b`, `c`". Sets index on success.
Status read_json_variant(const JsonNode& node, std::span<const std::string_view> names, std::size_t& index);

template <class E>
Status read_json_enum(const JsonNode& node, std::span<const std::string_view> names, E& out) {
  std::size_t index = 0;
  if (auto status = read_json_variant(node, names, index); !status) return status;
  out = static_cast<E>(index);
  return {};
}

// Reads one record from an object (or from an array of its fields in the order they were
// declared). Fields are declared with the variable they fill; read() walks the members in text
// order, refuses a declared key given twice, skips unknown keys (unless deny_unknown_fields) and
// finally reports the first missing required field.
class JsonRecordReader {
 public:
  // expecting names the record in type errors, for example "struct AgentWorkspace".
  explicit JsonRecordReader(std::string expecting) : expecting_(std::move(expecting)) {}

  template <class T>
  void required(std::string_view key, T& out) {
    add(key, Need::required, [&out](const JsonNode& node) { return read_json(node, out); });
  }
  template <class T>
  void optional(std::string_view key, std::optional<T>& out) {
    add(key, Need::optional, [&out](const JsonNode& node) { return read_json(node, out); });
  }
  // Missing keeps out as it is (the caller's default); null is read as T.
  template <class T>
  void defaulted(std::string_view key, T& out) {
    add(key, Need::optional, [&out](const JsonNode& node) { return read_json(node, out); });
  }
  // A field with its own reader.
  void custom(std::string_view key, bool is_required, std::function<Status(const JsonNode&)> read) {
    add(key, is_required ? Need::required : Need::optional, std::move(read));
  }

  // Unknown keys fail with "unknown field `x`, expected one of `a`, `b`".
  void deny_unknown_fields() { deny_unknown_ = true; }

  Status read(const JsonNode& node) const;

 private:
  enum class Need : std::uint8_t { required, optional };
  struct Field {
    std::string key;
    Need need;
    std::function<Status(const JsonNode&)> read;
  };
  void add(std::string_view key, Need need, std::function<Status(const JsonNode&)> read) {
    fields_.push_back(Field{std::string(key), need, std::move(read)});
  }
  Status read_object(const JsonNode& node) const;
  Status read_array(const JsonNode& node) const;

  std::string expecting_;
  std::vector<Field> fields_;
  bool deny_unknown_ = false;
};

// Reads text as one T (found through read_json(const JsonNode&, T&)): syntax errors and T's errors
// in text order, then "trailing characters" for text after the value.
template <class T>
Result<T> read_json_text(std::string_view text) {
  JsonTree tree = parse_json_tree(text);
  T value{};
  if (auto status = read_json(tree.root, value); !status) return fail(status.error());
  if (!tree.trailing_error.empty()) return fail(tree.trailing_error);
  return value;
}

// Reads a value that did not come from text (errors without position).
template <class T>
Result<T> read_json_value(const Json& json) {
  T value{};
  if (auto status = read_json(json_node(json), value); !status) return fail(status.error());
  return value;
}

}  // namespace carvix
