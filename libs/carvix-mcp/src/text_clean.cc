/*
 * Makes control, invisible and text-direction characters visible by replacing them with marks such
 * as <U+200B>. clean_model_text does this for one text, and clean_json_value applies it to the
 * strings and object keys of a whole JSON value.
 */
#include "carvix/mcp/text_clean.h"

#include "carvix/base/text.h"

namespace carvix {

namespace {

bool needs_mark(char32_t c) {
  // Both lie below 0x20, so they must be let through before the range test; a carriage return is
  // marked.
  if (c == U'\t' || c == U'\n') return false;
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x200B || c == 0x200C ||
         (c >= 0x202A && c <= 0x202E) || c == 0x2060 || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF ||
         (c >= 0xE0000 && c <= 0xE007F) || (c >= 0xE0100 && c <= 0xE01EF);
}

void append_mark(std::string& out, char32_t c) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  // Takes the lowest four bits first and puts each digit in front: 0xAD gives "D", then "AD",
  // padded below to "00AD". Zero yields no digits, so padding makes "0000".
  for (char32_t rest = c; rest != 0; rest >>= 4) hex.insert(hex.begin(), kDigits[rest & 0xF]);
  if (hex.size() < 4) hex.insert(0, 4 - hex.size(), '0');
  out += "<U+";
  out += hex;
  out += '>';
}

}  // namespace

std::string clean_model_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : utf8_to_u32(text)) {
    if (needs_mark(c)) {
      append_mark(out, c);
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

Json clean_json_value(const Json& value) {
  if (value.is_string()) return clean_model_text(value.get_ref<const std::string&>());
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& element : value) out.push_back(clean_json_value(element));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, member] : value.items()) out[clean_model_text(key)] = clean_json_value(member);
    return out;
  }
  // Numbers, booleans and null hold no text and are copied unchanged.
  return value;
}

}  // namespace carvix
