/*
 * Checks the UTF-8 helpers, mostly with tables of byte strings and expected results. Ill-formed
 * input goes through repair, validation, conversion and counting together, so those functions must
 * agree on where each bad sequence ends. The remaining tests cover cutting at character
 * boundaries, encoding of invalid values, trimming, character properties and lower-casing. Bytes
 * are written as hex escapes so that the exact encoding under test is visible.
 */
#include "carvix/base/text.h"

#include <gtest/gtest.h>

namespace carvix {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// Builds the expected text for n ill-formed subparts in a row.
std::string rep(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += R;
  return out;
}

struct LossyCase {
  const char* name;
  std::string input;
  std::string expected;
};

// The Unicode chapter 3 tables of ill-formed sequences plus truncation and boundary values.
TEST(Utf8Lossy, OneReplacementPerMaximalSubpart) {
  // In the table 3-8 row, F1 80 80, E1 80 and C2 are each cut short by the next lead or letter,
  // hence three replacements before b. The non-shortest forms give one per byte, because their
  // second byte is out of range and the lead is consumed alone.
  const LossyCase cases[] = {
      {"ascii", "plain", "plain"},
      {"empty", "", ""},
      {"valid multibyte", "\xE2\x82\xAC \xF0\x9F\x98\x80 \xC3\xA9", "\xE2\x82\xAC \xF0\x9F\x98\x80 \xC3\xA9"},
      {"boundaries", "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF", "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF"},
      {"table 3-8", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + rep(3) + "b" + R + "c" + rep(2) + "d"},
      {"non-shortest forms", "\xC0\xAF\xE0\x80\xBF\xF0\x81\x82\x41", rep(8) + "A"},
      {"surrogates", "\xED\xA0\x80\xED\xBF\xBF\xED\xAF\x41", rep(8) + "A"},
      {"out of range and stray", "\xF4\x91\x92\x93\xFF\x41\x80\xBF\x42", rep(5) + "A" + rep(2) + "B"},
      {"truncated sequences", "\xE1\x80\xE2\xF0\x91\x92\xF1\xBF\x41", rep(4) + "A"},
      {"truncated at end", "ab\xF0\x9F\x98", "ab" + R},
      {"lone lead at end", "x\xC3", "x" + R},
      {"never-valid bytes", "\xC0\xC1\xF5\xFE\xFF", rep(5)},
      {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.input), c.expected) << c.name;
    // Repair changes the input exactly when it is ill-formed, so comparing input and expectation
    // yields the validity too.
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected) << c.name;
    // The route through code points must repair the text just as utf8_lossy does.
    EXPECT_EQ(u32_to_utf8(utf8_to_u32(c.input)), c.expected) << c.name;
    // Counting the raw input must match the repaired text, one character per replaced subpart.
    EXPECT_EQ(utf8_char_count(c.input), utf8_to_u32(c.expected).size()) << c.name;
  }
}

TEST(Utf8Prefix, CutsOnlyAtCharacterBoundaries) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀: 1 + 2 + 3 + 4 bytes
  // The index is the byte limit. Limit 2 falls inside the second character and gives 1 byte,
  // limits 6 to 9 give 6, and 11 is past the end and gives all 10.
  const std::size_t expected[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 10};
  for (std::size_t n = 0; n < std::size(expected); ++n) {
    EXPECT_EQ(utf8_prefix(text, n), text.substr(0, expected[n])) << n;
  }
  EXPECT_EQ(utf8_prefix_chars(text, 0), "");
  EXPECT_EQ(utf8_prefix_chars(text, 2), "a\xC3\xA9");
  EXPECT_EQ(utf8_prefix_chars(text, 3), "a\xC3\xA9\xE2\x82\xAC");
  // A limit beyond the character count returns the whole text.
  EXPECT_EQ(utf8_prefix_chars(text, 99), text);
  EXPECT_EQ(utf8_char_count(text), 4u);
}

TEST(Utf8Encode, InvalidScalarsBecomeReplacement) {
  EXPECT_EQ(u32_to_utf8(U"a\u00E9\u20AC\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  std::string out;
  // A surrogate and the first value past the range are replaced, while the last valid code point
  // is encoded in four bytes.
  append_utf8(out, 0xD800);
  append_utf8(out, 0x110000);
  append_utf8(out, 0x10FFFF);
  EXPECT_EQ(out, R + R + "\xF4\x8F\xBF\xBF");
}

TEST(TrimWhiteSpace, UsesTheUnicodeSet) {
  struct Case {
    // start and end hold the result of trimming that side alone, so start still has its trailing
    // white space and end its leading white space.
    std::string input, both, start, end;
  };
  // The second row surrounds x with non-ASCII spaces and separators, which a trim limited to ASCII
  // would leave in place.
  const Case cases[] = {
      {" \t\r\n x y \x0B\x0C", "x y", "x y \x0B\x0C", " \t\r\n x y"},
      {"\xC2\x85\xC2\xA0\xE1\x9A\x80x\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE3\x80"
       "\x80",
       "x", "x\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80",
       "\xC2\x85\xC2\xA0\xE1\x9A\x80x"},
      // zero width space and U+180E are not White_Space
      {"\xE2\x80\x8Bx\xE1\xA0\x8E", "\xE2\x80\x8Bx\xE1\xA0\x8E", "\xE2\x80\x8Bx\xE1\xA0\x8E",
       "\xE2\x80\x8Bx\xE1\xA0\x8E"},
      {"   ", "", "", ""},
      {"", "", "", ""},
      // an ill-formed tail (a stray continuation byte of U+00A0) is kept
      {"x \xA0", "x \xA0", "x \xA0", "x \xA0"},
      {" \xC2", "\xC2", "\xC2", " \xC2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.input), c.both) << c.input;
    EXPECT_EQ(trim_white_space_start(c.input), c.start) << c.input;
    EXPECT_EQ(trim_white_space_end(c.input), c.end) << c.input;
  }
}

TEST(CharacterProperties, FollowUnicode) {
  struct Case {
    char32_t c;
    // The columns are independent: a tab is both white space and control, and the Roman numeral is
    // both alphabetic and numeric.
    bool white, alpha, numeric, control;
  };
  const Case cases[] = {
      {U'a', false, true, false, false},
      {U'\u00E9', false, true, false, false},
      {U'\u4E2D', false, true, false, false},
      {U'\u2160', false, true, true, false},  // Roman numeral: Nl, Alphabetic
      {U'7', false, false, true, false},
      {U'\u0663', false, false, true, false},  // Arabic-Indic three
      {U'\u00BD', false, false, true, false},
      {U'_', false, false, false, false},
      {U' ', true, false, false, false},
      {U'\t', true, false, false, true},
      {U'\u0085', true, false, false, true},
      {U'\u3000', true, false, false, false},
      {U'\u200B', false, false, false, false},
      {U'\x7F', false, false, false, true},
      {U'\u009B', false, false, false, true},
      {0x110000, false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_white_space(c.c), c.white) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(is_alphabetic(c.c), c.alpha) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(is_numeric(c.c), c.numeric) << std::hex << static_cast<unsigned>(c.c);
    // Needs no column of its own, since it must equal the two others combined.
    EXPECT_EQ(is_alphanumeric(c.c), c.alpha || c.numeric) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(is_control(c.c), c.control) << std::hex << static_cast<unsigned>(c.c);
  }
}

TEST(Lowercase, AsciiAndFullUnicodeMappings) {
  // The two bytes of the accented capital stay as they are here, while the Unicode version below
  // turns them into the small letter.
  EXPECT_EQ(ascii_lowercase("AbC-\xC3\x89Z"), "abc-\xC3\x89z");
  // In the sigma row the first capital becomes CF 83 and the one ending the word CF 82, so the
  // mapping depends on neighbouring characters and cannot work on one at a time.
  const std::pair<std::string, std::string> cases[] = {
      {"AbC-\xC3\x89Z", "abc-\xC3\xA9z"},
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // final sigma
      {"\xC4\xB0", "i\xCC\x87"},                                 // one character to two
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                  // outside the BMP
      {"No Pull Requests", "no pull requests"},
      {"A\xFF", "a" + R},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(unicode_lowercase(input), expected) << input;
  // Growth beyond the first guess of the output size.
  std::string dotted;
  // 40 of these take 40 UTF-16 units, so the first buffer holds 56. The result needs 80, two per
  // character, which forces the second attempt.
  for (int i = 0; i < 40; ++i) dotted += "\xC4\xB0";
  EXPECT_EQ(utf8_char_count(unicode_lowercase(dotted)), 80u);

  EXPECT_TRUE(is_lowercase(U'a') && is_lowercase(U'\u00DF') && !is_lowercase(U'A'));
  // A digit has no case, so it must not count as uppercase.
  EXPECT_TRUE(is_uppercase(U'A') && is_uppercase(U'\u0391') && !is_uppercase(U'a') && !is_uppercase(U'1'));
}

}  // namespace
}  // namespace carvix
