/*
 * Pins down how git and gh command lines are built, run and turned into output or an error text,
 * locally and through ssh. Tests that inspect a remote command put a recording ssh into the
 * sandbox, call the function and then read back the arguments or stdin that ssh received. Local
 * tests use real git in a sandbox repository or a small gh script. The text helpers and the option
 * check at the end start no process.
 */
#include "git/runner.h"

#include <gtest/gtest.h>

#include "git/git_test_support.h"

namespace carvix::git {
namespace {

using testing::GitSandbox;
using testing::read_text;

TEST(RunGit, OutputUntrimmedErrorsTrimmedAndLossy) {
  GitSandbox box;
  auto work = box.make_work_repo();
  auto branch = run_git(std::nullopt, work.string(), {"rev-parse", "--abbrev-ref", "HEAD"});
  ASSERT_TRUE(branch) << branch.error();
  EXPECT_EQ(*branch, "main\n");

  // The sandbox root is the parent of the repository, so git finds none there and its own stderr
  // text becomes the error.
  auto outside = run_git(std::nullopt, box.root().string(), {"rev-parse", "--show-toplevel"});
  ASSERT_FALSE(outside);
  EXPECT_TRUE(outside.error().starts_with("fatal: not a git repository")) << outside.error();
  EXPECT_FALSE(outside.error().ends_with("\n"));

  // Exit status 1 with nothing on stderr: an empty error text.
  auto missing = run_git(std::nullopt, work.string(), {"config", "--get", "no.such"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "");

  // The byte 0xff cannot occur in UTF-8. The literal is split because a "b" directly after it
  // would be read as another hex digit.
  box.commit_file(work, "bytes",
                  "a\xff"
                  "b\n",
                  "bytes");
  auto shown = run_git(std::nullopt, work.string(), {"show", "HEAD:bytes"});
  ASSERT_TRUE(shown);
  EXPECT_EQ(*shown, "a\uFFFDb\n");
}

TEST(RunGit, NotStartable) {
  GitSandbox box;
  ::setenv("PATH", box.bin().c_str(), 1);
  // PATH now names only the sandbox's bin folder, where neither git nor ssh is found. The calls
  // with a host need ssh, yet the error still names the tool that was asked for.
  EXPECT_EQ(run_git(std::nullopt, "/", {"status"}).error(),
            "Failed to run git: No such file or directory (os error 2)");
  EXPECT_EQ(run_git("box", "/", {"status"}).error(),
            "Failed to run git: No such file or directory (os error 2)");
  EXPECT_EQ(run_gh("box", "/", {"pr"}).error(), "Failed to run gh: No such file or directory (os error 2)");
}

TEST(RunGit, RemoteWordsAreQuotedOnce) {
  GitSandbox box;
  box.install_recording_ssh("out\n", "", 0);
  auto out = run_git(normalize_host("  u@box \t"), "/srv/it's $HOME/~x", {"log", "--format=%s `id`"});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, "out\n");
  // The remote command is a single ssh argument that the remote shell splits again. Each word
  // stands in single quotes, and a quote inside one becomes '\'' (close, escaped quote, reopen),
  // so $HOME and the backticks arrive literally.
  EXPECT_EQ(box.ssh_args(),
            (std::vector<std::string>{"--", "u@box",
                                      "'git' '-C' '/srv/it'\\''s $HOME/~x' 'log' '--format=%s `id`'"}));

  // The variable must exist on the remote side, so it travels as a word of env in front of git.
  ASSERT_TRUE(run_git_env(std::string("box"), "/r", {"rebase", "--continue"}, {{"GIT_EDITOR", "true"}}));
  EXPECT_EQ(box.ssh_args(),
            (std::vector<std::string>{"--", "box",
                                      "'env' 'GIT_EDITOR=true' 'git' '-C' '/r' 'rebase' '--continue'"}));

  // Two layers of quoting: the script quotes its words for sh -lc, then the whole script is quoted
  // once more for the shell that ssh talks to.
  ASSERT_TRUE(run_gh(std::string("box"), "/srv/repo", {"pr", "view", "feature-x"}));
  EXPECT_EQ(box.ssh_args(),
            (std::vector<std::string>{
                "--", "box",
                "sh -lc 'cd '\\''/srv/repo'\\'' && gh '\\''pr'\\'' '\\''view'\\'' '\\''feature-x'\\'''"}));
}

TEST(RunGit, SshFailureIsTheError) {
  GitSandbox box;
  box.install_recording_ssh("", "ssh: connect to host box port 22: Connection refused\r\n", 255);
  EXPECT_EQ(run_git(std::string("box"), "/r", {"status"}).error(),
            "ssh: connect to host box port 22: Connection refused");
  EXPECT_EQ(run_gh(std::string("box"), "/r", {"pr"}).error(),
            "ssh: connect to host box port 22: Connection refused");
}

TEST(CommitFromStdin, MessageTravelsOnStdinNotTheCommandLine) {
  GitSandbox box;
  box.install_recording_ssh();
  const std::string message = "Fix 'quotes' and $HOME\r\n\nbody `x`\n";
  ASSERT_TRUE(commit_from_stdin(std::string("box"), "/srv/r", message));
  EXPECT_EQ(box.ssh_args(), (std::vector<std::string>{"--", "box", "'git' '-C' '/srv/r' 'commit' '-F' '-'"}));
  // The bytes must arrive unchanged, with the CR LF and the final line feed.
  EXPECT_EQ(read_text(box.root() / "ssh-stdin"), message);

  box.install_recording_ssh("", "error: nothing\n", 1);
  bool refused = false;
  EXPECT_EQ(commit_from_stdin(std::string("box"), "/srv/r", "m", &refused).error(), "error: nothing");
  EXPECT_TRUE(refused);

  ::setenv("PATH", box.bin().c_str(), 1);
  ::unlink((box.bin() / "ssh").c_str());
  // Reset because the call before set it. A command that ran and exited with 1 counts as refused,
  // one that could not be started does not.
  refused = false;
  EXPECT_EQ(commit_from_stdin(std::string("box"), "/srv/r", "m", &refused).error(),
            "spawn git commit: No such file or directory (os error 2)");
  EXPECT_FALSE(refused);
}

TEST(RunGh, LocalScriptQuotesEveryWord) {
  GitSandbox box;
  box.login_path_only_bin();
  const std::string r = box.root().string();
  // The arguments are separated by NUL because the body itself contains a line feed.
  box.install_program("gh", "#!/bin/sh\nprintf '%s\\0' \"$PWD\" \"$@\" > '" + r + "/gh-args'\necho done\n");
  auto out = run_gh(std::nullopt, r, {"pr", "create", "--body", "it's \"$HOME\"\n`id`", ""});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, "done\n");
  // Two NULs end the file: one closes the body, the other closes the empty last argument.
  EXPECT_EQ(read_text(box.root() / "gh-args"), r + '\0' + "pr" + '\0' + "create" + '\0' + "--body" + '\0' +
                                                   "it's \"$HOME\"\n`id`" + '\0' + '\0');
  EXPECT_EQ(gh_script("/srv/repo", {"pr", "view", "feature-x"}),
            "cd '/srv/repo' && gh 'pr' 'view' 'feature-x'");

  // gh missing from the login shell's search path: the shell's own words, not "Failed to run gh".
  ::unlink((box.bin() / "gh").c_str());
  auto missing = run_gh(std::nullopt, r, {"pr"});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("gh: not found"), std::string::npos) << missing.error();
}

TEST(SplitLines, CutsAtLineFeeds) {
  // One CR is dropped together with its line feed, so "a\r\r\n" keeps the other. A final line feed
  // adds no empty line.
  const std::pair<std::string_view, std::vector<std::string_view>> cases[] = {
      {"", {}}, {"a", {"a"}}, {"a\n", {"a"}}, {"a\r\nb\n\nc", {"a", "b", "", "c"}}, {"a\r\r\n", {"a\r"}},
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(split_lines(text), lines) << text;
  // A no-break space separates too, and a run of separators gives no empty piece.
  EXPECT_EQ(split_white_space(" a\u00a0b\t\tc "), (std::vector<std::string_view>{"a", "b", "c"}));
}

TEST(RefuseOptionLike, OnlyLeadingDash) {
  EXPECT_TRUE(refuse_option_like("base", "main"));
  EXPECT_TRUE(refuse_option_like("base", "a-b"));
  EXPECT_EQ(refuse_option_like("base", "--output=/tmp/x").error(),
            "Invalid base '--output=/tmp/x': it must not start with \"-\"");
}

}  // namespace
}  // namespace carvix::git
