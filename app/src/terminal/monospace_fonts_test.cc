/*
 * Tests the choice of families on hand-made faces, the language taken from the environment, and
 * the cache with the fonts really installed. The cache lasts for the process and has no reset, so
 * its test relies on nothing having filled it before.
 */
#include "terminal/monospace_fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "terminal/session_test_support.h"

namespace carvix {
namespace {

FontFace face(std::vector<std::pair<std::string, std::string>> families, int spacing,
              int weight = FC_WEIGHT_REGULAR, int slant = FC_SLANT_ROMAN) {
  return FontFace{std::move(families), spacing, weight, slant};
}

TEST(MonospaceFonts, FamiliesByTheirRegularFaceInByteOrder) {
  const std::vector<FontFace> faces = {
      face({{"zeta Mono", "en"}}, FC_MONO),
      face({{"Alpha Mono", "en"}}, FC_MONO),
      face({{"Alpha Mono", "en"}}, FC_MONO, FC_WEIGHT_BOLD),  // the same family again
      face({{"Zeta Mono", "en"}}, FC_MONO),                   // differs only in case
      face({{"Cell", "en"}}, FC_CHARCELL),
      face({{"Dual", "en"}}, FC_DUAL),
      face({{"Sans", "en"}}, FC_PROPORTIONAL),
      // Regular face proportional, bold face monospaced: not listed.
      face({{"Mixed", "en"}}, FC_MONO, FC_WEIGHT_BOLD),
      face({{"Mixed", "en"}}, FC_PROPORTIONAL),
      // Only the italic face proportional: listed.
      face({{"Slanted", "en"}}, FC_PROPORTIONAL, FC_WEIGHT_REGULAR, FC_SLANT_ITALIC),
      face({{"Slanted", "en"}}, FC_MONO, FC_WEIGHT_MEDIUM),
      // Listed under the user's language, else English, else the first name.
      face({{"Gothic Mono", "en"}, {"ゴシック等幅", "ja"}}, FC_MONO),
      face({{"Nur Deutsch", "de"}}, FC_MONO),
      face({}, FC_MONO),
  };
  // Byte order puts capitals before small letters and the Japanese name last. The face without a
  // name is left out.
  EXPECT_EQ(monospace_families(faces, "ja"),
            (std::vector<std::string>{"Alpha Mono", "Cell", "Nur Deutsch", "Slanted", "Zeta Mono",
                                      "zeta Mono", "ゴシック等幅"}));
  // No name is tagged "fr", so the English one is used and sorts third, after "Alpha Mono" and
  // "Cell".
  EXPECT_EQ(monospace_families(faces, "fr")[2], "Gothic Mono");
  EXPECT_TRUE(monospace_families({face({{"Sans", "en"}}, FC_PROPORTIONAL)}, "en").empty());
}

TEST(MonospaceFonts, LanguageFromTheLocale) {
  EnvironmentGuard env;
  // LC_ALL and LC_MESSAGES are read before LANG and would hide it if the test's environment set
  // them.
  env.set("LC_ALL", nullptr);
  env.set("LC_MESSAGES", nullptr);
  env.set("LANG", "de_DE.UTF-8");
  EXPECT_EQ(user_font_language(), "de");
  // LANG is still German here, so "en" shows that "C" in LC_ALL ends the search.
  env.set("LC_ALL", "C");
  EXPECT_EQ(user_font_language(), "en");
  env.set("LC_ALL", nullptr);
  env.set("LANG", nullptr);
  EXPECT_EQ(user_font_language(), "en");
}

TEST(MonospaceFonts, TheListIsMadeOnceAndKept) {
  EXPECT_FALSE(cached_monospace_fonts().has_value());
  std::vector<std::string> first = monospace_fonts();
  EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
  // In a sorted list equal names are neighbours, so this finds any duplicate. Both checks also
  // hold for an empty list.
  EXPECT_EQ(std::adjacent_find(first.begin(), first.end()), first.end());
  EXPECT_EQ(cached_monospace_fonts(), first);
  start_font_warmup();  // cache set: starts nothing
  EXPECT_EQ(monospace_fonts(), first);
}

}  // namespace
}  // namespace carvix
