/*
 * Converts bytes to and from hex and base64. The encoders accept any bytes and cannot refuse; the
 * decoders are strict and give nullopt for the whole text at the first fault, never a partial
 * result. Base64 is accepted only in its padded, canonical form, so two different texts cannot
 * decode to the same bytes. Hex takes both letter cases but is written in lower case.
 */
#include "carvix/base/encoding.h"

#include <array>

namespace carvix {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Built at compile time with an entry for each byte value, so any unsigned char can index it.
// Characters outside the alphabet, '=' among them, map to -1.
constexpr std::array<signed char, 256> make_base64_table() {
  std::array<signed char, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<signed char>(i);
  return table;
}
constexpr auto kBase64Values = make_base64_table();

}  // namespace

std::string hex_encode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    // Made unsigned first: a negative char would index outside the digit table.
    const auto b = static_cast<unsigned char>(ch);
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 0x0F]);
  }
  return out;
}

std::optional<std::string> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hex_value(text[i]);
    const int low = hex_value(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>((high << 4) | low));
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes become one 24-bit number that is cut into four 6-bit indexes: "foo" is 0x666F6F,
    // giving 25, 38, 61, 47, or "Zm9v".
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kBase64Alphabet[v >> 18]);
    out.push_back(kBase64Alphabet[(v >> 12) & 63]);
    out.push_back(kBase64Alphabet[(v >> 6) & 63]);
    out.push_back(kBase64Alphabet[v & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The bytes sit where they would in a full group, so the missing bits are zero. A single "f"
    // gives 25 and 32, or "Zg==".
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(kBase64Alphabet[v >> 18]);
    out.push_back(kBase64Alphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // A non-empty text has at least 4 characters here, so size() - 2 is in range. At most two '='
  // count as padding; a third, as in "Z===", is looked up as data and refused.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t data_chars = last ? 4 - padding : 4;
    unsigned v = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      // Padding counts as zero bits, which keeps the data bits at the same place in v.
      int value = 0;
      if (j < data_chars) {
        value = kBase64Values[static_cast<unsigned char>(text[i + j])];
        if (value < 0) return std::nullopt;
      }
      v = v << 6 | static_cast<unsigned>(value);
    }
    out.push_back(static_cast<char>(v >> 16));
    if (data_chars >= 3) out.push_back(static_cast<char>((v >> 8) & 0xFF));
    if (data_chars == 4) out.push_back(static_cast<char>(v & 0xFF));
    // Canonical form: the bits after the last whole byte must be zero.
    if (data_chars == 2 && (v & 0xFFFF) != 0) return std::nullopt;
    // "Zm9=" ends in index 61, which leaves 0x40 in the low byte and is refused; "Zm8=" ends in 60
    // and leaves zero.
    if (data_chars == 3 && (v & 0xFF) != 0) return std::nullopt;
  }
  return out;
}

}  // namespace carvix
