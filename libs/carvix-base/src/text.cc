/*
 * Decodes, encodes, cuts, trims, classifies and lower-cases UTF-8 text. Validation, repair,
 * counting and conversion all loop over decode_at, which consumes at least one byte per call, so
 * the loops end on any input. It marks ill-formed bytes with a sentinel that callers turn into
 * U+FFFD, a false result or a stop. append_utf8 is the way back and replaces values that are not
 * Unicode scalars. Functions that return a string_view point into the caller's text, which must
 * outlive the result.
 */
#include "carvix/base/text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdlib>

namespace carvix {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Lies above 0x10FFFF, so no decoded character can equal it.
constexpr char32_t kInvalid = 0xFFFFFFFF;

struct Decoded {
  char32_t code_point;  // kInvalid for an ill-formed subpart
  std::size_t length;   // bytes consumed: the character, or the maximal ill-formed subpart
};

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// Decodes the character at bytes[pos]. An ill-formed sequence consumes its maximal subpart: the
// longest prefix of a well-formed sequence, or one byte when there is none (Unicode 3.9, WHATWG).
Decoded decode_at(std::string_view bytes, std::size_t pos) {
  // pos must be below bytes.size(); there is no check here.
  const auto lead = static_cast<unsigned char>(bytes[pos]);
  if (lead < 0x80) return {lead, 1};

  std::size_t need;
  // Only the second byte can have a narrower range than 80..BF, and only after the leads E0, ED,
  // F0 and F4.
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  char32_t value;
  // C0 and C1 are left out because they could only spell ASCII values in two bytes.
  if (in_range(lead, 0xC2, 0xDF)) {
    need = 1;
    value = lead & 0x1F;
  } else if (in_range(lead, 0xE0, 0xEF)) {
    need = 2;
    value = lead & 0x0F;
    // A lower second byte would give a value below 0x800, which fits in two bytes.
    if (lead == 0xE0) second_low = 0xA0;
    // A higher second byte would give a surrogate, D800 to DFFF.
    if (lead == 0xED) second_high = 0x9F;
  } else if (in_range(lead, 0xF0, 0xF4)) {
    need = 3;
    value = lead & 0x07;
    // A lower second byte would give a value below 0x10000, which fits in three bytes.
    if (lead == 0xF0) second_low = 0x90;
    // A higher second byte would pass 0x10FFFF.
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return {kInvalid, 1};
  }

  std::size_t length = 1;
  for (std::size_t i = 0; i < need; ++i) {
    if (pos + length >= bytes.size()) return {kInvalid, length};
    const auto byte = static_cast<unsigned char>(bytes[pos + length]);
    const bool ok = i == 0 ? in_range(byte, second_low, second_high) : in_range(byte, 0x80, 0xBF);
    // The offending byte is not consumed, as it may start the next character: F1 80 80 E1 gives
    // length 3 and decoding resumes at E1.
    if (!ok) return {kInvalid, length};
    // For E2 82 AC the value goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (byte & 0x3F);
    ++length;
  }
  return {value, length};
}

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The start of the character that ends at text.size(), for valid UTF-8 (at most 3 bytes back).
std::size_t last_char_start(std::string_view text) {
  // The text must not be empty, or the subtraction wraps around.
  std::size_t start = text.size() - 1;
  for (int i = 0; i < 3 && start > 0 && is_continuation(text[start]); ++i) --start;
  return start;
}

bool valid_scalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Decoded d = decode_at(bytes, pos);
    if (d.code_point == kInvalid) return false;
    pos += d.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Decoded d = decode_at(bytes, pos);
    if (d.code_point == kInvalid) {
      // A replacement takes three bytes and may stand for a single one, so the result can outgrow
      // the reserved size.
      append_utf8(out, kReplacement);
    } else {
      out.append(bytes.substr(pos, d.length));
    }
    pos += d.length;
  }
  return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  // Returning here also guarantees that text[end] below is a real byte.
  if (max_bytes >= text.size()) return text;
  std::size_t end = max_bytes;
  // text[end] is the first byte left out. If it is a continuation byte the cut would split a
  // character: for "a\xC3\xA9" and a limit of 2, end moves back to 1. Three steps suffice for
  // valid UTF-8.
  for (int i = 0; i < 3 && end > 0 && is_continuation(text[end]); ++i) --end;
  return text.substr(0, end);
}

std::string_view utf8_prefix_chars(std::string_view text, std::size_t max_chars) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < max_chars && pos < text.size(); ++count)
    pos += decode_at(text, pos).length;
  return text.substr(0, pos);
}

std::size_t utf8_char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) pos += decode_at(text, pos).length;
  return count;
}

std::u32string utf8_to_u32(std::string_view text) {
  std::u32string out;
  // A code point takes at least one byte, so the byte count is an upper bound.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decode_at(text, pos);
    out.push_back(d.code_point == kInvalid ? kReplacement : d.code_point);
    pos += d.length;
  }
  return out;
}

std::string u32_to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (!valid_scalar(c)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9 splits into 0x3 and 0x29, giving C3 A9.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_white_space(char32_t c) {
  // The range check comes first, so ICU is not asked about surrogates or values beyond 0x10FFFF.
  return valid_scalar(c) && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

std::string_view trim_white_space_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Decoded d = decode_at(text, pos);
    if (d.code_point == kInvalid || !is_white_space(d.code_point)) break;
    pos += d.length;
  }
  return text.substr(pos);
}

std::string_view trim_white_space_end(std::string_view text) {
  while (!text.empty()) {
    const std::size_t start = last_char_start(text);
    // For "x \xA0" the start found is the space, whose length of 1 does not reach the end, so
    // nothing is trimmed.
    const Decoded d = decode_at(text, start);
    // A character that does not reach the end is an ill-formed tail, which is not white space.
    if (d.code_point == kInvalid || start + d.length != text.size() || !is_white_space(d.code_point)) break;
    text.remove_suffix(d.length);
  }
  return text;
}

std::string_view trim_white_space(std::string_view text) {
  return trim_white_space_end(trim_white_space_start(text));
}

bool is_alphabetic(char32_t c) {
  return valid_scalar(c) && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
  if (!valid_scalar(c)) return false;
  const auto type = u_charType(static_cast<UChar32>(c));
  // Wider than decimal digits: letter numbers such as Roman numerals and other numbers such as
  // fractions count too.
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

bool is_control(char32_t c) {
  return valid_scalar(c) && u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR;
}

bool is_lowercase(char32_t c) {
  return valid_scalar(c) && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

bool is_uppercase(char32_t c) {
  return valid_scalar(c) && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

std::string unicode_lowercase(std::string_view text) {
  const std::string valid = utf8_lossy(text);
  std::u16string utf16;
  for (char32_t c : utf8_to_u32(valid)) {
    if (c < 0x10000) {
      utf16.push_back(static_cast<char16_t>(c));
    } else {
      // U+10400 leaves 0x400 after the subtraction, which becomes the pair D801 DC00.
      utf16.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      utf16.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  // Full mappings can grow the text (U+0130 becomes two units); retry once with the size ICU asks for.
  std::u16string lower(utf16.size() + 16, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Reset on each pass, because ICU functions do nothing when handed a status that already holds
    // a failure.
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), utf16.data(),
                                        static_cast<int32_t>(utf16.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU still returns the full length it needs, so the second pass has room.
      lower.assign(static_cast<std::size_t>(length), u'\0');
      continue;
    }
    // Only an allocation failure can get here.
    if (U_FAILURE(status)) std::abort();
    lower.resize(static_cast<std::size_t>(length));
    break;
  }
  std::string out;
  out.reserve(lower.size());
  for (std::size_t i = 0; i < lower.size(); ++i) {
    char32_t c = lower[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < lower.size()) {
      // Rejoins a surrogate pair: D801 DC28 gives 0x10000 + 0x400 + 0x28 = U+10428.
      c = 0x10000 + ((c - 0xD800) << 10) + (lower[i + 1] - 0xDC00);
      ++i;
    }
    append_utf8(out, c);
  }
  return out;
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    // Bytes of multibyte characters are never in A..Z, so they pass through and the encoding stays
    // intact.
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

}  // namespace carvix
