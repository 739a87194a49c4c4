/*
 * Checks the GitHub layer built on the gh command line tool: reading its sign-in report, creating
 * and looking up pull requests, and choosing an install hint. The FakeGh tests store a reply with
 * answer(), call the function under test, then read back through gh_args() what gh was started
 * with. Both sides meet in files under the sandbox root, so a reply serves later calls until it is
 * replaced, while the argument list is that of the latest run. The install hint test replaces the
 * shell itself with a script.
 */
#include "git/github.h"

#include <gtest/gtest.h>

#include "git/git_test_support.h"

namespace carvix::git {
namespace {

using testing::GitSandbox;
using testing::read_text;
using testing::write_text;

// Each case pairs a report with the expected host and account. The account may follow "account" or
// "as", and a trailing carriage return is dropped. Host and account can be absent separately. "as
// someone" and the "Failed to log in" line yield nothing, because neither stands on a "Logged in
// to" line. In "h token as as" the first "as" is the keyword and the second is the name.
TEST(ParseGhAccount, FirstLoggedInLineOnly) {
  const std::pair<std::string, GhAccount> cases[] = {
      {"github.com\n  \u2713 Logged in to github.com account octocat (keyring)\n"
       "ghe.example\n  \u2713 Logged in to ghe.example account other (keyring)\n",
       {"github.com", "octocat"}},
      {"\u2713 Logged in to github.com as monalisa (oauth_token)\r\n", {"github.com", "monalisa"}},
      {"  \u2713 Logged in to   \n", {std::nullopt, std::nullopt}},
      {"\u2713 Logged in to host.example account", {"host.example", std::nullopt}},
      {"as someone\nX Failed to log in to github.com account bad\n", {std::nullopt, std::nullopt}},
      {"\u2713 Logged in to h token as as\n", {"h", "as"}},
  };
  for (const auto& [report, want] : cases) EXPECT_EQ(parse_gh_account(report), want) << report;
}

// A fake gh first on the login shell's search path, answering from root/gh-out, gh-err, gh-code.
class FakeGh : public ::testing::Test {
 protected:
  void SetUp() override {
    box.login_path_only_bin();
    const std::string r = box.root().string();
    // The script ends each argument with a NUL, so empty arguments and ones with newlines survive
    // the trip. It calls /bin/cat by full path and so does not depend on the search path.
    box.install_program("gh", "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + r + "/gh-args'\n/bin/cat '" + r +
                                  "/gh-out'\n/bin/cat '" + r + "/gh-err' >&2\nexit $(/bin/cat '" + r +
                                  "/gh-code')\n");
    // The script reads all three files on each run, so they must exist before the first call; the
    // default is a silent success.
    answer("", "", 0);
  }
  void answer(const std::string& out, const std::string& err, int code) {
    write_text(box.root() / "gh-out", out);
    write_text(box.root() / "gh-err", err);
    write_text(box.root() / "gh-code", std::to_string(code));
  }
  std::vector<std::string> gh_args() {
    std::vector<std::string> args;
    std::string all = read_text(box.root() / "gh-args");
    // Cuts at each NUL, which ends an argument rather than separating two: "pr\0view\0" gives "pr"
    // and "view", with no empty third entry.
    for (std::size_t start = 0, nul; (nul = all.find('\0', start)) != std::string::npos; start = nul + 1)
      args.push_back(all.substr(start, nul - start));
    return args;
  }
  GitSandbox box;
  // Must stay below box, since members are initialised in the order of their declaration.
  std::string repo = box.root().string();
};

TEST_F(FakeGh, StatusSignedInSignedOutMissing) {
  const std::string report = "github.com\n  \u2713 Logged in to github.com account octocat (keyring)\n";
  answer("", report, 0);  // gh writes its report on stderr
  auto in = gh_status(std::nullopt);
  ASSERT_TRUE(in) << in.error();
  // Comparing the dumped text also pins the order of the keys, which comparing parsed objects
  // might not.
  EXPECT_EQ(to_json(*in).dump(), OrderedJson({{"installed", true},
                                              {"authed", true},
                                              {"account", "octocat"},
                                              {"host", "github.com"},
                                              {"raw", report}})
                                     .dump());
  EXPECT_EQ(gh_args(), (std::vector<std::string>{"auth", "status"}));

  // Exit code 1 here means signed out, not a failed probe: the result still holds a value and
  // passes gh's text on in raw.
  answer("", "You are not logged into any GitHub hosts. To log in, run: gh auth login\n", 1);
  auto out = gh_status(std::nullopt);
  ASSERT_TRUE(out);
  EXPECT_EQ(to_json(*out).dump(),
            R"({"installed":true,"authed":false,"account":null,"host":null,)"
            R"("raw":"You are not logged into any GitHub hosts. To log in, run: gh auth login\n"})");
  EXPECT_EQ(gh_cli_available(std::nullopt), true);

  ::unlink((box.bin() / "gh").c_str());
  // With the program gone the answer is still a value, with installed false and raw null instead
  // of an empty string.
  EXPECT_EQ(to_json(*gh_status(std::nullopt)).dump(),
            R"({"installed":false,"authed":false,"account":null,"host":null,"raw":null})");
  EXPECT_EQ(gh_cli_available(std::nullopt), false);

  ::setenv("PATH", box.bin().c_str(), 1);  // no ssh
  // A host is reached through ssh. When ssh cannot be started, nothing is known about gh there, so
  // both functions answer an error rather than "not installed".
  EXPECT_EQ(gh_status(std::string("box")).error(),
            "Failed to probe gh: No such file or directory (os error 2)");
  EXPECT_EQ(gh_cli_available(std::string("box")).error(), gh_status(std::string("box")).error());
}

TEST_F(FakeGh, PrCreateAnswersTheLastNonEmptyLine) {
  // The URL comes after a progress line and before blank ones, with spaces and a carriage return
  // around it, so both the choice of line and the trimming are tested.
  answer("Creating pull request for feature into main\n\n https://github.com/o/r/pull/7 \r\n\n  \n", "", 0);
  // Quotes, a newline, a dollar sign and backticks must reach gh as one unchanged argument; a
  // shell expanding them on the way would alter the body.
  const std::string body = "It's \"done\"\n$HOME `id`";
  auto url = gh_pr_create(std::nullopt, repo, "feature", "main", "", body, true);
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(*url, "https://github.com/o/r/pull/7");
  EXPECT_EQ(gh_args(), (std::vector<std::string>{"pr", "create", "--head", "feature", "--base", "main",
                                                 "--title", "", "--body", body, "--draft"}));
  ASSERT_TRUE(gh_pr_create(std::nullopt, repo, "feature", "main", "t", "b", false));
  // Two words for "pr create" and four option pairs make 10; a draft would add "--draft" as the
  // eleventh.
  EXPECT_EQ(gh_args().size(), 10u);

  // Success with nothing but blank lines leaves no URL to answer, which counts as an error.
  answer("\n \n", "", 0);
  EXPECT_EQ(gh_pr_create(std::nullopt, repo, "f", "main", "t", "b", false).error(),
            "gh pr create did not return a URL");
  // On failure gh's own text becomes the error, with the final newline trimmed. The URL inside it
  // is not taken for an answer.
  answer("", "a pull request for branch \"f\" into branch \"main\" already exists:\nhttps://x/pull/1\n", 1);
  EXPECT_EQ(gh_pr_create(std::nullopt, repo, "f", "main", "t", "b", false).error(),
            "a pull request for branch \"f\" into branch \"main\" already exists:\nhttps://x/pull/1");
}

TEST_F(FakeGh, PrViewNoneOnlyForGhsNoPullRequestAnswers) {
  answer("https://github.com/o/r/pull/3\n", "", 0);
  EXPECT_EQ(gh_pr_view(std::nullopt, repo, "feature").value(), "https://github.com/o/r/pull/3");
  EXPECT_EQ(gh_args(), (std::vector<std::string>{"pr", "view", "feature", "--json", "url", "-q", ".url"}));
  // A successful run with blank output also means that there is no pull request.
  answer(" \n", "", 0);
  EXPECT_EQ(gh_pr_view(std::nullopt, repo, "feature").value(), std::nullopt);

  // An absent second value means the failure must be turned into "no pull request". The wording
  // decides, in either letter case; "not found" alone is not enough, so a 404 or an unknown
  // repository stays an error.
  const std::pair<std::string, std::optional<std::string>> failures[] = {
      {"no pull requests found for branch \"feature\"", std::nullopt},
      {"NO PULL REQUESTS FOUND", std::nullopt},
      {"No open pull requests", std::nullopt},
      {"HTTP 404: Not Found (https://api.github.com/graphql)",
       "HTTP 404: Not Found (https://api.github.com/graphql)"},
      {"could not resolve to a Repository: not found", "could not resolve to a Repository: not found"},
  };
  for (const auto& [err, error] : failures) {
    answer("", err + "\n", 1);
    auto view = gh_pr_view(std::nullopt, repo, "feature");
    if (error)
      EXPECT_EQ(view.error(), *error);
    else
      EXPECT_EQ(view.value(), std::nullopt) << err;
  }
  // The branch is a bare argument of "gh pr view", where "--web" would be read as an option.
  EXPECT_EQ(gh_pr_view(std::nullopt, repo, "--web").error(),
            "Invalid branch '--web': it must not start with \"-\"");
}

// The managers rank apt, dnf, pacman: with both apt-get and dnf present the hint names apt.
// Finding only brew still gives the link to the manual on Linux. The fake shell takes its second
// argument, such as "command -v dnf", strips the prefix and looks for "dnf" as a whole line in the
// list.
TEST(PlatformInfo, HintFollowsTheFirstManagerFound) {
  GitSandbox box;
  const std::string r = box.root().string();
  // A shell that "finds" the tools listed in root/found.
  box.install_program("fake-sh", "#!/bin/sh\ntool=${2#command -v }\n/bin/grep -qx \"$tool\" '" + r +
                                     "/found' && echo \"/usr/bin/$tool\"\n");
  const std::string shell = (box.bin() / "fake-sh").string();
  const std::pair<std::string, std::string> cases[] = {
      {"apt-get\ndnf\n", "sudo apt install gh"},
      {"dnf\npacman\n", "sudo dnf install gh"},
      {"pacman\n", "sudo pacman -S github-cli"},
      {"brew\n", "See https://cli.github.com/manual/installation"},
  };
  for (const auto& [found, hint] : cases) {
    write_text(box.root() / "found", found);
    auto info = TEST_platform_info_with_shell(shell);
    EXPECT_EQ(info.install_hint, hint) << found;
    EXPECT_EQ(info.has_brew, found.find("brew") != std::string::npos);
    EXPECT_EQ(info.has_apt, found.find("apt-get") != std::string::npos);
  }
  // A shell that cannot be started counts as finding no tool at all, not as an error.
  auto none = TEST_platform_info_with_shell("/nonexistent/sh");
  // The architecture depends on the machine running the test, so it is copied from the result and
  // not itself checked.
  EXPECT_EQ(to_json(none).dump(), R"({"os":"linux","arch":")" + none.arch +
                                      R"(","hasBrew":false,"hasApt":false,"hasDnf":false,"hasPacman":false,)"
                                      R"("installHint":"See https://cli.github.com/manual/installation"})");
  EXPECT_EQ(none.install_hint.size(), 46u);
}

}  // namespace
}  // namespace carvix::git
