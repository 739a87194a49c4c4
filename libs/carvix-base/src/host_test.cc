#include "carvix/base/host.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "carvix/base/files.h"

namespace carvix {
namespace {

namespace fs = std::filesystem;

TEST(ShellQuote, QuotesEveryWordOnce) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "''"},
      {"abc", "'abc'"},
      {"it's", "'it'\\''s'"},
      {"''", "''\\'''\\'''"},
      {"a b $HOME `id` \\n \"x\"", "'a b $HOME `id` \\n \"x\"'"},
  };
  for (const auto& [word, quoted] : cases) EXPECT_EQ(shell_quote(word), quoted) << word;
  EXPECT_EQ(replace_char("a'b'c", '\'', "'\"'\"'"), "a'\"'\"'b'\"'\"'c");
  EXPECT_EQ(replace_char("none", 'x', "yy"), "none");
}

TEST(NormalizeHost, BlankMeansLocal) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt},   {"", std::nullopt},          {" \t\n", std::nullopt},
      {"\u00a0\u3000", std::nullopt}, {"  user@box ", "user@box"}, {"\u2003devbox\u2028", "devbox"},
  };
  for (const auto& [host, normal] : cases) EXPECT_EQ(normalize_host(host), normal) << host.value_or("<none>");
}

TEST(HostCommand, LocalAndRemoteArgumentVectors) {
  EXPECT_EQ(host_command(std::nullopt, "git", {"-C", "/srv/repo", "status"}),
            (HostCommand{"git", {"-C", "/srv/repo", "status"}}));
  EXPECT_EQ(
      host_command("box", "git", {"-C", "/srv/repo", "status", "--porcelain=v2", "--branch"}),
      (HostCommand{"ssh", {"--", "box", "'git' '-C' '/srv/repo' 'status' '--porcelain=v2' '--branch'"}}));
  EXPECT_EQ(host_command("u@box", "git", {"commit", "-m", "", "it's ~/$x"}),
            (HostCommand{"ssh", {"--", "u@box", "'git' 'commit' '-m' '' 'it'\\''s ~/$x'"}}));

  EXPECT_EQ(shell_command(std::nullopt, "cd '/srv/repo' && gh 'pr' 'view'"),
            (HostCommand{"/bin/sh", {"-lc", "cd '/srv/repo' && gh 'pr' 'view'"}}));
  EXPECT_EQ(shell_command("box", "cd '/srv/repo' && gh 'pr' 'view' 'feature-x'"),
            (HostCommand{
                "ssh",
                {"--", "box",
                 "sh -lc 'cd '\\''/srv/repo'\\'' && gh '\\''pr'\\'' '\\''view'\\'' '\\''feature-x'\\'''"}}));
}

// A folder with a file, a sub-folder and a link to the sub-folder; removed afterwards.
class PathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = make_private_temp_dir("host-test-");
    ASSERT_TRUE(made) << made.error();
    dir_ = *made;
    fs::create_directory(dir_ / "sub dir");
    std::ofstream(dir_ / "it's a file") << "x";
    fs::create_directory_symlink(dir_ / "sub dir", dir_ / "link");
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string at(const char* name) { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(PathTest, LocalFollowsLinks) {
  struct Case {
    const char* name;
    const char* flag;
    bool expected;
  } cases[] = {
      {"it's a file", "-f", true}, {"it's a file", "-d", false}, {"it's a file", "-e", true},
      {"sub dir", "-f", false},    {"sub dir", "-d", true},      {"link", "-d", true},
      {"missing", "-e", false},    {"missing", "-f", false},     {"sub dir", "-x", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(path_test(std::nullopt, at(c.name), c.flag), c.expected) << c.name << c.flag;
}

TEST_F(PathTest, RemoteRunsTestOverSsh) {
  // An ssh on PATH that records its arguments and runs the command line here.
  fs::path bin = dir_ / "bin";
  fs::create_directory(bin);
  std::ofstream(bin / "ssh") << "#!/bin/sh\n{ printf '%s|' \"$@\"; echo; } >> '" << (dir_ / "argv").string()
                             << "'\nshift 2\nexec sh -c \"$1\"\n";
  fs::permissions(bin / "ssh", fs::perms::owner_all);
  std::string old_path = getenv("PATH");
  setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);

  EXPECT_TRUE(path_test("box", at("it's a file"), "-f"));
  EXPECT_FALSE(path_test("box", at("it's a file"), "-d"));
  EXPECT_TRUE(path_test("box", at("sub dir"), "-d"));
  EXPECT_FALSE(path_test("box", at("missing"), "-e"));
  setenv("PATH", old_path.c_str(), 1);

  std::ifstream recorded(dir_ / "argv");
  std::string first;
  std::getline(recorded, first);
  EXPECT_EQ(first, "--|box|'test' '-f' '" + replace_char(at("it's a file"), '\'', "'\\''") + "'|");

  // No ssh at all: false, not an error.
  setenv("PATH", bin.string().c_str(), 1);
  fs::remove(bin / "ssh");
  EXPECT_FALSE(path_test("box", at("sub dir"), "-d"));
  setenv("PATH", old_path.c_str(), 1);
}

TEST(ValidateBinaryName, LettersDigitsAndThreeMarks) {
  for (const std::string& ok : std::vector<std::string>{"claude", "codex-1.2_x", "aider", "\u00f1and\u00fa",
                                                        "\u0663\u0664", std::string(64, 'a')})
    EXPECT_TRUE(validate_binary_name(ok)) << ok;
  for (const std::string& bad : std::vector<std::string>{"", "a b", "a/b", "a\\b", "a;b", "$x",
                                                         std::string(65, 'a'), std::string("a\0b", 3)})
    EXPECT_EQ(validate_binary_name(bad).error(), "Invalid runtime binary name") << bad;
  // 64 bytes is the limit, not 64 characters.
  EXPECT_FALSE(validate_binary_name(std::string(59, 'a') + "\u00e9\u00e9\u00e9"));
  EXPECT_TRUE(validate_binary_name(std::string(58, 'a') + "\u00e9\u00e9\u00e9"));
}

TEST(ResolveBinary, LooksUpThroughALoginShell) {
  auto sh = resolve_binary("sh");
  ASSERT_TRUE(sh) << sh.error();
  EXPECT_TRUE(sh->starts_with("/") && sh->ends_with("/sh")) << *sh;
  EXPECT_EQ(resolve_binary("carvix-no-such-program").error(), "`carvix-no-such-program` not found on PATH");
  EXPECT_EQ(resolve_binary("a b").error(), "Invalid runtime binary name");
  EXPECT_EQ(TEST_resolve_binary_with_shell("/nonexistent/sh", "git").error(),
            "Failed to resolve binary: No such file or directory (os error 2)");
}

TEST(ValidateSshHost, TrimsThenChecksLengthAndCharacters) {
  for (const std::string& ok :
       std::vector<std::string>{"devbox", "10.0.0.12", "my-host.example.com", "host:2222", "user@host",
                                "  host  ", std::string(255, 'h'), " " + std::string(255, 'h') + " "})
    EXPECT_TRUE(validate_ssh_host(ok)) << ok;
  for (const std::string& blank : std::vector<std::string>{"", "   ", "\u3000", std::string(256, 'h')})
    EXPECT_EQ(validate_ssh_host(blank).error(), "Invalid SSH host") << blank;
  for (const std::string& bad :
       std::vector<std::string>{"my host", "a;b", "$HOST", "a(b)", "a\u00a0b", "\"x\"", "a&b", "it's", "a<b>",
                                "a\\b", "`id`", "a|b"})
    EXPECT_EQ(validate_ssh_host(bad).error(), "SSH host contains invalid characters") << bad;
}

}  // namespace
}  // namespace carvix
