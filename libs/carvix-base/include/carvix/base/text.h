// UTF-8 and Unicode text helpers: validation, lossy decoding, cuts at character boundaries,
// White_Space trimming and character properties (ICU). Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace carvix {

bool is_valid_utf8(std::string_view bytes);

// Decodes bytes as UTF-8, replacing each maximal invalid subpart with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The longest prefix of at most max_bytes bytes that ends on a character boundary of valid UTF-8.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// The first max_chars Unicode scalar values of valid UTF-8 text (all of it when shorter).
std::string_view utf8_prefix_chars(std::string_view text, std::size_t max_chars);

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t utf8_char_count(std::string_view text);

// Decodes valid UTF-8 to code points / encodes code points (invalid input decodes lossily).
std::u32string utf8_to_u32(std::string_view text);
std::string u32_to_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t code_point);

// Unicode White_Space property (tab, LF, VT, FF, CR, space, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t c);
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

// Unicode Alphabetic property; numeric general categories Nd, Nl, No; either of them.
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);
bool is_alphanumeric(char32_t c);
bool is_control(char32_t c);  // general category Cc

// Unicode Lowercase / Uppercase properties.
bool is_lowercase(char32_t c);
bool is_uppercase(char32_t c);

std::string ascii_lowercase(std::string_view text);
// Unicode default full lower-case mapping (one to many, final sigma in context) of UTF-8 text;
// invalid input is decoded lossily first.
std::string unicode_lowercase(std::string_view text);

}  // namespace carvix
