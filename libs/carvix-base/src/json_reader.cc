// Typed readers over JsonNode trees: value readers, enums and records, with the error texts and
// places of a streaming reader.
#include "carvix/base/json_reader.h"

#include <limits>

#include "carvix/base/text.h"

namespace carvix {
namespace {

using Kind = JsonNode::Kind;

// An invalid node counts as a scalar here, so its own syntax error is what the error builders
// below return for it.
bool is_scalar(const JsonNode& node) { return node.kind != Kind::array && node.kind != Kind::object; }
// A begin line of 0 marks a node with no source text behind it. json_node never sets begin, and
// the readers below choose other wording for such nodes.
bool from_text(const JsonNode& node) { return node.begin.line != 0; }

// Characters shown escaped in quoted texts besides the controls: invisible formatting characters
// and combining marks, which would otherwise hide in a message.
bool hidden_character(char32_t c) {
  return (c >= 0x300 && c <= 0x36F) || c == 0xAD || c == 0x61C || c == 0x180E ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
         c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

const char* kHex = "0123456789abcdef";

// Takes the lowest four bits first and inserts each digit at the front, so 0x200B grows as b, 0b,
// 00b, 200b without leading zeros. The do-while form makes 0 give "0" instead of an empty string.
std::string hex_text(std::uint32_t value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), kHex[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return digits;
}

// The text in double quotes as a debug rendering shows it: \" \\ \t \r \n \0 and \u{..} escapes.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  // Decoding first lets the escapes work on whole characters: é stays one readable character,
  // where a loop over bytes would see two.
  for (const char32_t c : utf8_to_u32(text)) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (is_control(c) || hidden_character(c)) {
          out += "\\u{" + hex_text(c) + "}";
        } else {
          append_utf8(out, c);
        }
    }
  }
  return out + "\"";
}

// One name gives `a`, two give `a` or `b`, three give one of `a`, `b`, `c`. An empty list would
// leave a dangling "one of ", so callers handle that case before calling.
std::string one_of(std::span<const std::string_view> names) {
  auto tick = [](std::string_view name) { return "`" + std::string(name) + "`"; };
  if (names.size() == 1) return tick(names[0]);
  if (names.size() == 2) return tick(names[0]) + " or " + tick(names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + tick(names[i]);
  return out;
}

std::string unknown_variant(std::string_view variant, std::span<const std::string_view> names) {
  if (names.empty()) return "unknown variant `" + std::string(variant) + "`, there are no variants";
  return "unknown variant `" + std::string(variant) + "`, expected " + one_of(names);
}

// Scalars are reported after they have been read, containers before their opening bracket.
JsonPos type_error_pos(const JsonNode& node) { return is_scalar(node) ? node.end : node.begin; }

// Reads an integer node into T with a range check, leaving out untouched on failure. An integer
// that does not fit is an invalid value, while any other kind is an invalid type; 1e3 is a
// floating node and so fails even though it is whole.
template <class T>
Status read_integer(const JsonNode& node, T& out, std::string_view name) {
  if (node.kind == Kind::unsigned_integer) {
    // Compares in 64 unsigned bits before narrowing, so nothing wraps: 2147483648 against the i32
    // limit 2147483647 is refused, not turned into a negative number.
    if (node.unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      out = static_cast<T>(node.unsigned_value);
      return {};
    }
    return fail(json_invalid_value(node, name));
  }
  if (node.kind == Kind::signed_integer) {
    // Checking only the lower bound is enough because signed nodes hold negative numbers, as
    // json_node arranges. For an unsigned T this block is dropped, and -1 read as u32 goes
    // straight to the invalid value error.
    if constexpr (std::numeric_limits<T>::is_signed) {
      if (node.signed_value >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
        out = static_cast<T>(node.signed_value);
        return {};
      }
    }
    return fail(json_invalid_value(node, name));
  }
  return fail(json_invalid_type(node, name));
}

}  // namespace

// Turns an in-memory value into the tree the readers work on, recursing once per nesting level. No
// positions are set, which is how from_text later tells these nodes from parsed ones.
JsonNode json_node(const Json& value) {
  JsonNode node;
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      break;
    case Json::value_t::boolean:
      node.kind = Kind::boolean;
      node.boolean = value.get<bool>();
      break;
    case Json::value_t::number_unsigned:
      node.kind = Kind::unsigned_integer;
      node.unsigned_value = value.get<std::uint64_t>();
      break;
    case Json::value_t::number_integer: {
      const auto number = value.get<std::int64_t>();
      // The library can hold a non-negative number in its signed type, as Json(5) does. Filing it
      // as unsigned keeps the rule that signed nodes are negative, which read_integer depends on.
      node.kind = number < 0 ? Kind::signed_integer : Kind::unsigned_integer;
      if (number < 0) {
        node.signed_value = number;
      } else {
        node.unsigned_value = static_cast<std::uint64_t>(number);
      }
      break;
    }
    case Json::value_t::number_float:
      node.kind = Kind::floating;
      node.float_value = value.get<double>();
      break;
    case Json::value_t::string:
      node.kind = Kind::string;
      node.text = value.get_ref<const std::string&>();
      break;
    case Json::value_t::binary:
      node.kind = Kind::array;
      // Binary data has no JSON form of its own, so each byte becomes an integer item: the bytes 1
      // and 255 read like [1,255].
      for (const std::uint8_t byte : value.get_binary()) node.items.push_back(json_node(Json(byte)));
      break;
    case Json::value_t::array:
      node.kind = Kind::array;
      node.items.reserve(value.size());
      for (const Json& item : value) node.items.push_back(json_node(item));
      break;
    case Json::value_t::object:
      node.kind = Kind::object;
      node.members.reserve(value.size());
      // The two empty initializers stand where a parsed member would have positions; there is no
      // text to point into.
      for (const auto& [key, item] : value.items())
        node.members.push_back(JsonMember{key, {}, {}, json_node(item)});
      break;
  }
  return node;
}

std::string json_unexpected(const JsonNode& value) {
  switch (value.kind) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return value.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::unsigned_integer:
      return "integer `" + std::to_string(value.unsigned_value) + "`";
    case Kind::signed_integer:
      return "integer `" + std::to_string(value.signed_value) + "`";
    case Kind::floating:
      return "floating point `" + json_float_text(value.float_value) + "`";
    case Kind::string:
      return "string " + debug_quoted(value.text);
    case Kind::array:
      return "sequence";
    case Kind::object:
      return "map";
    case Kind::invalid:
      break;
  }
  return "invalid value";
}

std::string json_unexpected(const Json& value) {
  // Containers are named by kind alone, so answering here avoids converting a whole tree just to
  // print one word.
  if (value.is_array() || value.is_binary()) return "sequence";
  if (value.is_object()) return "map";
  return json_unexpected(json_node(value));
}

// Builds the message for a value of the wrong kind. An incomplete container is still reported as a
// wrong type: in {"id":[1,} the bracket alone settles that id is not a string, before the fault
// inside is reached.
std::string json_invalid_type(const JsonNode& value, std::string_view expected) {
  // A scalar is read in full before its type is judged, so its own syntax error comes first.
  if (is_scalar(value) && !value.complete) return value.text;
  return json_error_at(type_error_pos(value),
                       "invalid type: " + json_unexpected(value) + ", expected " + std::string(expected));
}

// For values of the right kind but outside the accepted range, such as -1 for a u32.
std::string json_invalid_value(const JsonNode& value, std::string_view expected) {
  if (is_scalar(value) && !value.complete) return value.text;
  return json_error_at(type_error_pos(value),
                       "invalid value: " + json_unexpected(value) + ", expected " + std::string(expected));
}

// Unlike the two builders above, this reports incomplete containers as well. An incomplete node
// keeps its finished message in text, position included, so nothing needs to be added.
std::optional<std::string> json_syntax_error(const JsonNode& value) {
  if (!value.complete) return value.text;
  return std::nullopt;
}

Status read_json(const JsonNode& node, std::string& out) {
  // A broken string also takes this path: being an incomplete scalar, it makes json_invalid_type
  // return its syntax error rather than a type error.
  if (node.kind != Kind::string || !node.complete) return fail(json_invalid_type(node, "a string"));
  out = node.text;
  return {};
}

Status read_json(const JsonNode& node, bool& out) {
  if (node.kind != Kind::boolean || !node.complete) return fail(json_invalid_type(node, "a boolean"));
  out = node.boolean;
  return {};
}

Status read_json(const JsonNode& node, std::int64_t& out) { return read_integer(node, out, "i64"); }
Status read_json(const JsonNode& node, std::int32_t& out) { return read_integer(node, out, "i32"); }
Status read_json(const JsonNode& node, std::uint64_t& out) { return read_integer(node, out, "u64"); }
Status read_json(const JsonNode& node, std::uint32_t& out) { return read_integer(node, out, "u32"); }
Status read_json(const JsonNode& node, std::uint16_t& out) { return read_integer(node, out, "u16"); }
Status read_json(const JsonNode& node, std::uint8_t& out) { return read_integer(node, out, "u8"); }

// Integers are accepted and converted, though the integer readers refuse floats. Values beyond
// 2^53 may be rounded to the nearest double.
Status read_json(const JsonNode& node, double& out) {
  switch (node.kind) {
    case Kind::unsigned_integer:
      out = static_cast<double>(node.unsigned_value);
      return {};
    case Kind::signed_integer:
      out = static_cast<double>(node.signed_value);
      return {};
    case Kind::floating:
      out = node.float_value;
      return {};
    default:
      return fail(json_invalid_type(node, "f64"));
  }
}

// Looks at the kind only. An incomplete array passes, which lets errors in its items come first; a
// caller that needs the whole array must check node.complete itself.
Status json_expect_array(const JsonNode& node) {
  if (node.kind != Kind::array) return fail(json_invalid_type(node, "a sequence"));
  return {};
}

Status json_expect_object(const JsonNode& node) {
  if (node.kind != Kind::object) return fail(json_invalid_type(node, "a map"));
  return {};
}

// Accepts a plain string or an object with one null member and sets index to the name's place in
// names. The object form sets index before the member's value is checked, so use it only when the
// returned status is a success.
Status read_json_variant(const JsonNode& node, std::span<const std::string_view> names, std::size_t& index) {
  auto find = [&](std::string_view name) -> bool {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) {
        index = i;
        return true;
      }
    }
    return false;
  };
  if (node.kind == Kind::string && node.complete) {
    if (find(node.text)) return {};
    return fail(json_error_at(node.end, unknown_variant(node.text, names)));
  }
  if (!node.complete && is_scalar(node)) return fail(node.text);
  const bool text = from_text(node);
  // The tagged form {"name": null} of a unit variant.
  if (node.kind == Kind::object) {
    // Without text the member count is known at once and judged first. With text the checks below
    // go in reading order: key, its value, a second member, then the end.
    if (!text && node.members.size() != 1) return fail("invalid value: map, expected map with a single key");
    if (node.members.empty()) {
      if (!node.complete) return fail(node.text);
      return fail(json_error_at(node.end, "expected value"));
    }
    const JsonMember& member = node.members.front();
    if (!find(member.key)) return fail(json_error_at(member.key_end, unknown_variant(member.key, names)));
    // A broken scalar such as nul reaches json_invalid_type too, which returns the syntax error
    // for it.
    if (member.value.kind != Kind::null || !member.value.complete) {
      return fail(json_invalid_type(member.value, "unit"));
    }
    // After the first value only the closing brace may follow, so a second member is reported at
    // the place where that value ended.
    if (node.members.size() > 1) return fail(json_error_at(member.value.end, "expected value"));
    if (!node.complete) return fail(node.text);
    return {};
  }
  if (!text) return fail(json_invalid_type(node, "string or map"));
  // first is the column of the value's first character, while begin lies one column before it: in
  // {"id":"a","stage":5} the error names column 19, where the 5 stands.
  return fail(json_error_at(node.first, "expected value"));
}

// A record may come as an object keyed by field name or as an array in the order the fields were
// registered.
Status JsonRecordReader::read(const JsonNode& node) const {
  if (node.kind == Kind::object) return read_object(node);
  if (node.kind == Kind::array) return read_array(node);
  return fail(json_invalid_type(node, expecting_));
}

// Walks the members in text order so that the earliest fault wins, then looks for missing fields.
// seen runs parallel to fields_ and serves both the duplicate and the missing check.
Status JsonRecordReader::read_object(const JsonNode& node) const {
  std::vector<bool> seen(fields_.size(), false);
  for (const JsonMember& member : node.members) {
    std::size_t i = 0;
    while (i < fields_.size() && fields_[i].key != member.key) ++i;
    if (i == fields_.size()) {
      if (deny_unknown_) {
        std::vector<std::string_view> names;
        for (const Field& field : fields_) names.push_back(field.key);
        const std::string message = names.empty()
                                        ? "unknown field `" + member.key + "`, there are no fields"
                                        : "unknown field `" + member.key + "`, expected " + one_of(names);
        return fail(json_error_at(member.colon, message));
      }
      // The value of an ignored field is not interpreted, but a syntax error inside it still ends
      // the read. Unknown keys are not entered in seen, so they may repeat.
      if (auto error = json_syntax_error(member.value)) return fail(*error);
      continue;
    }
    // Tested before the value is read, so {"id":"a","id": reports the duplicate and not the absent
    // value.
    if (seen[i]) return fail(json_error_at(member.colon, "duplicate field `" + member.key + "`"));
    seen[i] = true;
    if (auto status = fields_[i].read(member.value); !status) return status;
  }
  // Must come before the missing-field check: when a syntax error cut the object short, the absent
  // fields may have stood behind it.
  if (!node.complete) return fail(node.text);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    // With several required fields missing, the one registered first is named.
    if (fields_[i].need == Need::required && !seen[i]) {
      return fail(json_error_at(node.end, "missing field `" + fields_[i].key + "`"));
    }
  }
  return {};
}

// Field i takes item i. A short array is fine as long as the fields left over are not required:
// ["w","running",7] fills three of six fields and leaves the rest as they were.
Status JsonRecordReader::read_array(const JsonNode& node) const {
  const std::size_t count = fields_.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (i < node.items.size()) {
      if (auto status = fields_[i].read(node.items[i]); !status) return status;
      continue;
    }
    // A cut-off array reports its syntax error instead of a length, since more items might have
    // followed.
    if (!node.complete) return fail(node.text);
    if (fields_[i].need == Need::required) {
      const std::string expected =
          expecting_ + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
      return fail(json_error_at(node.end, "invalid length " + std::to_string(i) + ", expected " + expected));
    }
  }
  // Text is reported at the first item too many, as if the array should have closed there. A value
  // without text gives its total length instead, such as 7 for a record of six fields.
  if (node.items.size() > count) {
    if (from_text(node)) return fail(json_error_at(node.items[count].first, "trailing characters"));
    return fail("invalid length " + std::to_string(node.items.size()) + ", expected fewer elements in array");
  }
  // Reached when each field had an item or could do without one, so a fault after the last field's
  // item still fails the read.
  if (!node.complete) return fail(node.text);
  return {};
}

}  // namespace carvix
