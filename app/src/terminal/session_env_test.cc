/*
 * Checks the shell choice, the file stem rules, the threshold text and the language default as
 * plain function calls, without starting a shell. Variables are changed through EnvironmentGuard,
 * since the code under test reads the process environment.
 */
#include "terminal/session_env.h"

#include <gtest/gtest.h>

#include "terminal/session_test_support.h"

namespace carvix {
namespace {

TEST(SessionEnv, FileStem) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/bash", "bash"},
      {"/bin/zsh", "zsh"},
      {"fish", "fish"},
      {"/opt/bash.exe", "bash"},
      {"/usr/bin/Bash", "Bash"},
      {"/a/b.c.d", "b.c"},
      {"/a/.hidden", ".hidden"},
      {"/usr/bin/", ""},
      {"", ""},
      {"/a/..", ""},
      {"/a/\xff", ""},
  };
  // The path is added to the failure text, as many cases share this one line.
  for (const auto& [path, stem] : cases) EXPECT_EQ(file_stem(path), stem) << path;
}

TEST(SessionEnv, ThresholdValueAndText) {
  const std::pair<std::optional<double>, const char*> cases[] = {
      {std::nullopt, "2"}, {-5.0, "0"},  {-0.0, "0"},  {0.0, "0"},
      {0.5, "0.5"},        {1.5, "1.5"}, {10.0, "10"}, {1e22, "10000000000000000000000"},
      {1e-7, "0.0000001"},
  };
  // Runs both steps in the order a session does: an absent argument becomes 2 and then "2", and
  // 1e22 is written out in full without an exponent.
  for (const auto& [argument, text] : cases) {
    EXPECT_EQ(format_threshold(duration_threshold(argument)), text) << argument.value_or(-1);
  }
}

TEST(SessionEnv, ShellChoiceAndLanguage) {
  EnvironmentGuard env;
  env.set("SHELL", "/usr/bin/zsh");
  EXPECT_EQ(choose_shell(), "/usr/bin/zsh");
  env.set("SHELL", "");
  // The passwd entry differs between machines, so only a non-empty answer can be expected.
  EXPECT_FALSE(choose_shell().empty());  // the passwd entry, else /bin/sh

  env.set("LANG", "de_DE.UTF-8");
  PtyCommand kept = command_builder_new("sh");
  apply_terminal_env(kept, 2);
  EXPECT_EQ(kept.env["LANG"], "de_DE.UTF-8");
  EXPECT_EQ(kept.env["CARVIX_DURATION_THRESHOLD"], "2");
  // A null value stands for an unset LANG, the case in which the default is filled in.
  env.set("LANG", nullptr);
  PtyCommand filled = command_builder_new("sh");
  apply_terminal_env(filled, 0);
  EXPECT_EQ(filled.env["LANG"], "en_US.UTF-8");
  EXPECT_EQ(filled.env["TERM"], "xterm-256color");
}

}  // namespace
}  // namespace carvix
