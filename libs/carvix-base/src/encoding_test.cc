#include "carvix/base/encoding.h"

#include <gtest/gtest.h>

namespace carvix {
namespace {

TEST(Hex, RoundTripsAndRefusesBadText) {
  EXPECT_EQ(hex_encode(std::string("\x00\x7f\xab\xff", 4)), "007fabff");
  EXPECT_EQ(hex_decode("007FabFF"), std::string("\x00\x7f\xab\xff", 4));
  EXPECT_EQ(hex_decode(""), "");
  for (const char* bad : {"0", "abc", "0g", " 00", "0x00"}) EXPECT_EQ(hex_decode(bad), std::nullopt) << bad;
}

// RFC 4648 section 10 vectors.
TEST(Base64, EncodesTheStandardVectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64_encode(plain), encoded);
    EXPECT_EQ(base64_decode(encoded), plain);
  }
  EXPECT_EQ(base64_encode("\xfb\xff\xbf"), "+/+/");
  EXPECT_EQ(base64_decode("+/+/"), "\xfb\xff\xbf");
}

TEST(Base64, RefusesNonCanonicalText) {
  const char* refused[] = {
      "Zg",        // missing padding
      "Zg=",       // short padding
      "Zh==",      // non-zero pad bits
      "Zm9=",      // non-zero pad bits
      "Zm8=Zm8=",  // padding inside
      "Z===",      // too much padding
      "====",      //
      "Zm9v\n",    // line break
      " Zm9v",     // white space
      "Zm-v",      // URL-safe alphabet
      "Zm_v",      //
      "Zm9vY",     // length not a multiple of 4
  };
  for (const char* text : refused) EXPECT_EQ(base64_decode(text), std::nullopt) << text;
}

}  // namespace
}  // namespace carvix
