/*
 * Checks which characters the cleaning replaces with <U+...> marks and which it keeps, first on
 * plain texts and then through nested JSON.
 */
#include "carvix/mcp/text_clean.h"

#include <gtest/gtest.h>

namespace carvix {
namespace {

TEST(CleanModelText, MarksControlInvisibleAndBidiCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The NUL case gives its length, since a plain literal would end at the zero byte and test an
  // empty string. In the escape sequence just the ESC character is marked; "[31m" is ordinary
  // text. Tag characters show that marks grow to five digits.
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"\t\n\t", "\t\n\t"},
      {"a\rb", "a<U+000D>b"},
      {std::string("\0", 1), "<U+0000>"},
      {"\x07\x1b[31m", "<U+0007><U+001B>[31m"},
      {"\x7f", "<U+007F>"},
      {"\xc2\x85\xc2\x9f", "<U+0085><U+009F>"},  // C1 controls
      {"soft\xc2\xadhyphen", "soft<U+00AD>hyphen"},
      {"\xe2\x80\x8b\xe2\x80\x8c", "<U+200B><U+200C>"},  // zero-width space, non-joiner
      {"\xe2\x80\xae", "<U+202E>"},                      // right-to-left override
      {"\xe2\x81\xa0\xe2\x81\xa9", "<U+2060><U+2069>"},
      {"\xef\xbb\xbf", "<U+FEFF>"},
      {"\xf3\xa0\x81\x81", "<U+E0041>"},  // tag character
      {"\xf3\xa0\x84\x80", "<U+E0100>"},  // variation selector supplement
      // Kept: zero-width joiner, directional marks, invisible operators, separators, selectors.
      {"\xe2\x80\x8d\xe2\x80\x8e\xe2\x80\x8f", "\xe2\x80\x8d\xe2\x80\x8e\xe2\x80\x8f"},
      {"\xe2\x81\xa1\xe2\x80\xa8\xe2\x80\xa9\xef\xb8\x8f",
       "\xe2\x81\xa1\xe2\x80\xa8\xe2\x80\xa9\xef\xb8\x8f"},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_model_text(c.in), c.out) << c.in;
}

TEST(CleanJsonValue, CleansStringsAndKeysDeeplyAndCopiesTheRest) {
  // The innermost object sits inside an array inside an object, so both kinds of recursion are
  // exercised, along with a key that needs a mark.
  Json value = {{"a\xe2\x80\x8b", Json::array({"x\x1b", 1, 2.5, true, nullptr, Json{{"k", "\x07"}}})}};
  Json expected = {{"a<U+200B>", Json::array({"x<U+001B>", 1, 2.5, true, nullptr, Json{{"k", "<U+0007>"}}})}};
  EXPECT_EQ(clean_json_value(value), expected);
  // A bare number at the top level takes the plain copy path.
  EXPECT_EQ(clean_json_value(Json(3)), Json(3));
}

}  // namespace
}  // namespace carvix
