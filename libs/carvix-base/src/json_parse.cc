// The strict JSON parser: text to a JsonTree whose nodes keep their places, with the error texts
// and positions of a streaming reader. parse_json and friends convert the tree to nlohmann values.
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <unordered_map>

#include "carvix/base/json.h"
#include "carvix/base/json_reader.h"
#include "carvix/base/text.h"

namespace carvix {
namespace {

using Kind = JsonNode::Kind;

bool is_json_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses locale-independently; the caller has checked the grammar already.
double parse_double(const std::string& literal) {
  static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return strtod_l(literal.c_str(), nullptr, c_locale);
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  JsonTree parse() {
    JsonTree tree;
    if (parse_value(tree.root, 0)) {
      skip_space();
      if (!at_end()) tree.trailing_error = json_error_at(peek_pos(), "trailing characters");
    }
    return tree;
  }

 private:
  bool at_end() const { return index_ >= text_.size(); }
  char peek() const { return text_[index_]; }

  // Consumes one character that may be a line feed.
  void bump() {
    if (text_[index_] == '\n') {
      ++line_;
      line_start_ = index_ + 1;
    }
    ++index_;
  }

  // The position after everything consumed so far.
  JsonPos pos() const { return pos_of(index_); }
  // The position of the next character (the same as pos() at the end of the text).
  JsonPos peek_pos() const {
    if (at_end()) return pos();
    if (text_[index_] == '\n') return {static_cast<std::uint32_t>(line_ + 1), 0};
    return pos_of(index_ + 1);
  }
  JsonPos pos_of(std::size_t index) const {
    return {static_cast<std::uint32_t>(line_), static_cast<std::uint32_t>(index - line_start_)};
  }

  void skip_space() {
    while (!at_end() && is_json_space(peek())) bump();
  }

  // Marks node incomplete with the error; always returns false.
  static bool fail_node(JsonNode& node, std::string error) {
    node.complete = false;
    node.text = std::move(error);
    return false;
  }
  bool fail_here(JsonNode& node, std::string_view message) {
    return fail_node(node, json_error_at(pos(), message));
  }
  bool fail_peek(JsonNode& node, std::string_view message) {
    return fail_node(node, json_error_at(peek_pos(), message));
  }
  bool fail_invalid(JsonNode& node, std::string error) {
    node.kind = Kind::invalid;
    return fail_node(node, std::move(error));
  }

  bool parse_value(JsonNode& node, std::size_t depth) {
    skip_space();
    node.begin = pos();
    node.first = peek_pos();
    if (at_end()) return fail_invalid(node, json_error_at(peek_pos(), "EOF while parsing a value"));
    bool ok = true;
    switch (peek()) {
      case 'n':
        node.kind = Kind::null;
        ok = parse_ident(node, "null");
        break;
      case 't':
        node.kind = Kind::boolean;
        node.boolean = true;
        ok = parse_ident(node, "true");
        break;
      case 'f':
        node.kind = Kind::boolean;
        ok = parse_ident(node, "false");
        break;
      case '"':
        node.kind = Kind::string;
        bump();
        ok = parse_string(node, node.text);
        break;
      case '[':
      case '{':
        if (depth + 1 >= kJsonMaxDepth)
          return fail_invalid(node, json_error_at(peek_pos(), "recursion limit exceeded"));
        ok = peek() == '[' ? parse_array(node, depth + 1) : parse_object(node, depth + 1);
        break;
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
          ok = parse_number(node);
        } else {
          return fail_invalid(node, json_error_at(peek_pos(), "expected value"));
        }
    }
    node.end = pos();
    return ok;
  }

  bool parse_ident(JsonNode& node, std::string_view word) {
    bump();
    for (std::size_t i = 1; i < word.size(); ++i) {
      if (at_end()) return fail_invalid(node, json_error_at(pos(), "EOF while parsing a value"));
      const char c = peek();
      bump();
      if (c != word[i]) return fail_invalid(node, json_error_at(pos(), "expected ident"));
    }
    return true;
  }

  // Number grammar and error places of the streaming reader; the value itself is rounded
  // correctly from the literal.
  bool parse_number(JsonNode& node) {
    const std::size_t start = index_;
    const bool negative = peek() == '-';
    if (negative) bump();
    if (at_end()) return fail_invalid(node, json_error_at(pos(), "EOF while parsing a value"));
    const char lead = peek();
    bump();
    bool is_float = false;
    bool fits = true;  // the integer digits fit in 64 bits
    std::uint64_t significand = 0;
    if (lead == '0') {
      if (!at_end() && peek() >= '0' && peek() <= '9')
        return fail_invalid(node, json_error_at(peek_pos(), "invalid number"));
    } else if (lead >= '1' && lead <= '9') {
      significand = static_cast<std::uint64_t>(lead - '0');
      while (!at_end() && peek() >= '0' && peek() <= '9') {
        const auto digit = static_cast<std::uint64_t>(peek() - '0');
        if (fits && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) fits = false;
        if (fits) significand = significand * 10 + digit;
        bump();
      }
    } else {
      return fail_invalid(node, json_error_at(pos(), "invalid number"));
    }
    if (!fits) is_float = true;
    bool nonzero = significand != 0 || !fits;
    if (!at_end() && peek() == '.') {
      is_float = true;
      bump();
      bool any = false;
      while (!at_end() && peek() >= '0' && peek() <= '9') {
        if (peek() != '0') nonzero = true;
        bump();
        any = true;
      }
      if (!any) {
        return fail_invalid(
            node, json_error_at(peek_pos(), at_end() ? "EOF while parsing a value" : "invalid number"));
      }
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      bump();
      bool positive_exponent = true;
      if (!at_end() && (peek() == '+' || peek() == '-')) {
        positive_exponent = peek() == '+';
        bump();
      }
      if (at_end()) return fail_invalid(node, json_error_at(pos(), "EOF while parsing a value"));
      const char first = peek();
      bump();
      if (first < '0' || first > '9') return fail_invalid(node, json_error_at(pos(), "invalid number"));
      std::int64_t exponent = first - '0';
      bool exponent_overflow = false;
      while (!at_end() && peek() >= '0' && peek() <= '9') {
        const int digit = peek() - '0';
        bump();
        if (!exponent_overflow && exponent * 10 + digit > std::numeric_limits<std::int32_t>::max()) {
          // An exponent past the 32-bit range: infinity is refused at once, zero is zero.
          if (nonzero && positive_exponent)
            return fail_invalid(node, json_error_at(pos(), "number out of range"));
          exponent_overflow = true;
        }
        if (!exponent_overflow) exponent = exponent * 10 + digit;
      }
    }
    if (!is_float) {
      if (!negative) {
        node.kind = Kind::unsigned_integer;
        node.unsigned_value = significand;
        return true;
      }
      if (significand != 0 && significand <= std::uint64_t{1} << 63) {
        node.kind = Kind::signed_integer;
        node.signed_value = significand == std::uint64_t{1} << 63 ? std::numeric_limits<std::int64_t>::min()
                                                                  : -static_cast<std::int64_t>(significand);
        return true;
      }
      // "-0" and integers below the signed range are doubles.
    }
    const double value = parse_double(std::string(text_.substr(start, index_ - start)));
    if (std::isinf(value)) return fail_invalid(node, json_error_at(pos(), "number out of range"));
    node.kind = Kind::floating;
    node.float_value = value;
    return true;
  }

  // After the opening quote; leaves the index after the closing quote. out receives UTF-8.
  bool parse_string(JsonNode& node, std::string& out) {
    out.clear();
    std::size_t run = index_;
    while (true) {
      while (index_ < text_.size()) {
        const auto c = static_cast<unsigned char>(text_[index_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++index_;
      }
      out.append(text_.substr(run, index_ - run));
      if (at_end()) return fail_node(node, json_error_at(pos(), "EOF while parsing a string"));
      const char c = peek();
      if (c == '"') {
        bump();
        if (!is_valid_utf8(out)) return fail_node(node, json_error_at(pos(), "invalid unicode code point"));
        return true;
      }
      if (c == '\\') {
        bump();
        if (!parse_escape(node, out)) return false;
        run = index_;
        continue;
      }
      bump();
      return fail_node(
          node, json_error_at(pos(), "control character (\\u0000-\\u001F) found while parsing a string"));
    }
  }

  bool parse_escape(JsonNode& node, std::string& out) {
    if (at_end()) return fail_node(node, json_error_at(pos(), "EOF while parsing a string"));
    const char c = peek();
    bump();
    switch (c) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case '/':
        out += '/';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        break;
      default:
        return fail_node(node, json_error_at(pos(), "invalid escape"));
    }
    int unit = 0;
    if (!hex4(node, unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF)
      return fail_node(node, json_error_at(pos(), "lone leading surrogate in hex escape"));
    if (unit < 0xD800 || unit > 0xDBFF) {
      append_utf8(out, static_cast<char32_t>(unit));
      return true;
    }
    for (const char expected : {'\\', 'u'}) {
      if (at_end()) return fail_node(node, json_error_at(pos(), "EOF while parsing a string"));
      const bool match = peek() == expected;
      bump();
      if (!match) return fail_node(node, json_error_at(pos(), "unexpected end of hex escape"));
    }
    int low = 0;
    if (!hex4(node, low)) return false;
    if (low < 0xDC00 || low > 0xDFFF)
      return fail_node(node, json_error_at(pos(), "lone leading surrogate in hex escape"));
    append_utf8(out, static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
    return true;
  }

  bool hex4(JsonNode& node, int& value) {
    if (text_.size() - index_ < 4) {
      while (!at_end()) bump();
      return fail_node(node, json_error_at(pos(), "EOF while parsing a string"));
    }
    value = 0;
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_value(peek());
      bump();
      if (digit < 0) ok = false;
      value = value * 16 + (digit < 0 ? 0 : digit);
    }
    if (!ok) return fail_node(node, json_error_at(pos(), "invalid escape"));
    return true;
  }

  bool parse_array(JsonNode& node, std::size_t depth) {
    node.kind = Kind::array;
    bump();
    bool first = true;
    while (true) {
      skip_space();
      if (at_end()) return fail_peek(node, "EOF while parsing a list");
      if (peek() == ']') {
        bump();
        return true;
      }
      if (!first) {
        if (peek() != ',') return fail_peek(node, "expected `,` or `]`");
        bump();
        skip_space();
        if (!at_end() && peek() == ']') return fail_peek(node, "trailing comma");
      }
      first = false;
      node.items.emplace_back();
      if (!parse_value(node.items.back(), depth)) return fail_node(node, node.items.back().text);
    }
  }

  bool parse_object(JsonNode& node, std::size_t depth) {
    node.kind = Kind::object;
    bump();
    bool first = true;
    while (true) {
      skip_space();
      if (at_end()) return fail_peek(node, "EOF while parsing an object");
      if (peek() == '}') {
        bump();
        return true;
      }
      if (!first) {
        if (peek() != ',') return fail_peek(node, "expected `,` or `}`");
        bump();
        skip_space();
        if (at_end()) return fail_peek(node, "EOF while parsing a value");
        if (peek() == '}') return fail_peek(node, "trailing comma");
      }
      first = false;
      if (peek() != '"') return fail_peek(node, "key must be a string");
      bump();
      JsonMember member;
      if (!parse_string(node, member.key)) return false;
      member.key_end = pos();
      skip_space();
      member.colon = pos();
      node.members.push_back(std::move(member));
      JsonNode& value = node.members.back().value;
      if (at_end() || peek() != ':') {
        value.begin = value.first = pos();
        fail_invalid(value,
                     json_error_at(peek_pos(), at_end() ? "EOF while parsing an object" : "expected `:`"));
        return fail_node(node, value.text);
      }
      bump();
      if (!parse_value(value, depth)) return fail_node(node, value.text);
    }
  }

  std::string_view text_;
  std::size_t index_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
};

// Converts a tree to a nlohmann value, in text order so that errors come in the order a
// streaming reader meets them.
template <class J>
Status to_value(const JsonNode& node, J& out, bool refuse_duplicates) {
  switch (node.kind) {
    case Kind::invalid:
      return fail(node.text);
    case Kind::null:
      out = nullptr;
      break;
    case Kind::boolean:
      out = node.boolean;
      break;
    case Kind::unsigned_integer:
      out = node.unsigned_value;
      break;
    case Kind::signed_integer:
      out = node.signed_value;
      break;
    case Kind::floating:
      out = node.float_value;
      break;
    case Kind::string:
      if (!node.complete) return fail(node.text);
      out = node.text;
      break;
    case Kind::array:
      out = J::array();
      for (const JsonNode& item : node.items) {
        J value;
        if (auto status = to_value(item, value, refuse_duplicates); !status) return status;
        out.push_back(std::move(value));
      }
      break;
    case Kind::object: {
      out = J::object();
      auto& object = out.template get_ref<typename J::object_t&>();
      // Insertion-ordered objects search linearly, so their keys are indexed here.
      std::unordered_map<std::string_view, std::size_t> index;
      for (const JsonMember& member : node.members) {
        std::size_t* place = nullptr;
        bool seen = false;
        if constexpr (std::is_same_v<J, OrderedJson>) {
          const auto found = index.find(member.key);
          seen = found != index.end();
          if (seen) place = &found->second;
        } else {
          seen = object.contains(member.key);
        }
        if (seen && refuse_duplicates) {
          return fail(json_error_at(member.colon, "duplicate field `" + member.key + "`"));
        }
        J value;
        if (auto status = to_value(member.value, value, refuse_duplicates); !status) return status;
        if constexpr (std::is_same_v<J, OrderedJson>) {
          if (place != nullptr) {
            (object.begin() + static_cast<std::ptrdiff_t>(*place))->second = std::move(value);
          } else {
            index.emplace(member.key, object.size());
            object.emplace_back(member.key, std::move(value));
          }
        } else {
          object.insert_or_assign(member.key, std::move(value));
        }
      }
      break;
    }
  }
  if (!node.complete) return fail(node.text);
  return {};
}

template <class J>
Result<J> parse_as(std::string_view text, bool refuse_duplicates) {
  const JsonTree tree = parse_json_tree(text);
  J value;
  if (auto status = to_value(tree.root, value, refuse_duplicates); !status) return fail(status.error());
  if (!tree.trailing_error.empty()) return fail(tree.trailing_error);
  return value;
}

}  // namespace

JsonTree parse_json_tree(std::string_view text) { return Parser(text).parse(); }

std::string json_error_at(JsonPos pos, std::string_view message) {
  std::string text(message);
  if (pos.line != 0) {
    text += " at line " + std::to_string(pos.line) + " column " + std::to_string(pos.column);
  }
  return text;
}

Result<Json> parse_json(std::string_view text) { return parse_as<Json>(text, true); }
Result<OrderedJson> parse_json_ordered(std::string_view text) { return parse_as<OrderedJson>(text, true); }
Result<Json> parse_json_last_key_wins(std::string_view text) { return parse_as<Json>(text, false); }

Status read_json(const JsonNode& node, Json& out) { return to_value(node, out, false); }
Status read_json(const JsonNode& node, OrderedJson& out) { return to_value(node, out, false); }

}  // namespace carvix
