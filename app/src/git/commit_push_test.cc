/*
 * Exercises committing and pushing with real git in a sandbox whose origin is a bare repository on
 * disk. Shell steps bring the repository into a given state, the function under test runs with no
 * host, and the outcome is read back with git itself, from the worktree or from origin. The push
 * tests share a fixture that holds the sandbox and its work repository.
 */
#include "git/commit_push.h"

#include <gtest/gtest.h>

#include "git/git_test_support.h"

namespace carvix::git {
namespace {

using testing::GitSandbox;
using testing::write_text;
namespace fs = std::filesystem;

TEST(CommitAll, RefusalsBeforeAnyCommit) {
  GitSandbox box;
  auto work = box.make_work_repo();
  // A blank message is refused before git runs (here git would fail: not a repository).
  for (std::string message : {"", "  \n\t\r\n "})
    EXPECT_EQ(git_commit_all(std::nullopt, box.root().string(), message).error(),
              "Commit message cannot be empty");
  // The work repository has no changes here, so the commit is refused, and an unchanged HEAD shows
  // that no empty commit was made.
  std::string head = box.head(work);
  EXPECT_EQ(git_commit_all(std::nullopt, work.string(), "m").error(), "Nothing to commit");
  EXPECT_EQ(box.head(work), head);
}

TEST(CommitAll, CommitsEveryChangeWithTheMessageByteForByte) {
  GitSandbox box;
  auto work = box.make_work_repo();
  box.sh("echo 1 > a && echo 2 > b && git add -A && git commit -qm two", work);
  // One modified file, one deleted and one untracked, the last with a quote, a space and a dollar
  // sign in its name. Together they make the three changed files expected below.
  box.sh("echo changed > a && rm b && echo new > 'it'\\''s $x'", work);
  const std::string message = "Fix parser\r\n\nBody with 'quotes' and $HOME\n";
  auto result = git_commit_all(std::nullopt, work.string(), message);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->sha, box.head(work));
  EXPECT_EQ(result->subject, "Fix parser");
  EXPECT_EQ(result->files_changed, 3u);
  // git's own clean-up drops the CR at a line end; quotes and $HOME arrive as typed.
  EXPECT_EQ(box.sh("git cat-file commit HEAD | sed '1,/^$/d'", work),
            "Fix parser\n\nBody with 'quotes' and $HOME\n");
  EXPECT_EQ(box.sh("git status --porcelain", work), "");
  EXPECT_EQ(to_json(*result).dump(),
            R"({"sha":")" + result->sha + R"(","subject":"Fix parser","filesChanged":3})");

  EXPECT_EQ(commit_subject("one line"), "one line");
  // Only the one CR directly before the LF is removed; the next case shows that blanks around the
  // subject are kept.
  EXPECT_EQ(commit_subject("a\r\r\nb"), "a\r");
  EXPECT_EQ(commit_subject("  padded \nx"), "  padded ");
}

class Push : public ::testing::Test {
 protected:
  Result<PushResult> push(const std::string& branch, bool set_upstream = false,
                          std::optional<std::string> remote = std::nullopt) {
    return git_push_branch(std::nullopt, work.string(), branch, remote, set_upstream);
  }
  // Runs git directly instead of through box.sh, because git config exits with an error when the
  // key is unset and box.sh would report that as a test failure. Here it becomes an empty string.
  std::string upstream_of(const std::string& branch) {
    auto out = run_process(
        {.program = "git", .args = {"-C", work.string(), "config", "branch." + branch + ".remote"}});
    return out && out->status.success() ? out->stdout_data : "";
  }
  // Must be declared before work, whose initializer uses it; members are initialized in
  // declaration order.
  GitSandbox box;
  fs::path work = box.make_work_repo();
};

TEST_F(Push, KindsNewUpToDateFastForward) {
  box.sh("git checkout -q -b feature && echo f > f && git add f && git commit -qm f", work);
  auto created = push("feature");
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(to_json(*created).dump(), R"({"kind":"new","remote":"origin","branch":"feature"})");
  EXPECT_EQ(upstream_of("feature"), "origin\n");  // set even though setUpstream was false
  EXPECT_EQ(box.head(box.root() / "origin.git", "feature"), box.head(work));

  // Up to date: no push runs, so an origin that is gone meanwhile does not matter.
  fs::rename(box.root() / "origin.git", box.root() / "moved.git");
  EXPECT_EQ(push("feature", true)->kind, "up-to-date");
  fs::rename(box.root() / "moved.git", box.root() / "origin.git");

  // Pushing without -u creates the tracking ref but no upstream. The semicolon after
  // --unset-upstream lets the script go on when there is nothing to unset. The two commits that
  // follow put the branch ahead of origin/other.
  box.sh(
      "git checkout -q -b other main && git push -q origin other && git branch --unset-upstream 2>/dev/null;"
      "echo 1 > x && git add x && git commit -qm x && echo 2 > y && git add y && git commit -qm y",
      work);
  auto forward = push("other");
  ASSERT_TRUE(forward) << forward.error();
  EXPECT_EQ(forward->kind, "fast-forward");
  EXPECT_EQ(upstream_of("other"), "");  // "push", remote, branch without --set-upstream
  EXPECT_EQ(box.head(box.root() / "origin.git", "other"), box.head(work));
}

TEST_F(Push, RefusalsAndErrors) {
  // Pushes commit x, steps back before it and commits y instead. Local and remote tips then share
  // only the first commit, so neither contains the other.
  box.sh(
      "echo 1 > x && git add x && git commit -qm x && git push -q && git reset -q --hard HEAD~1 && "
      "echo 2 > y && git add y && git commit -qm y",
      work);
  std::string tip = box.head(box.root() / "origin.git", "main");
  EXPECT_EQ(push("main").error(), "'main' has diverged from 'origin/main'. Pull or rebase first.");
  // An unchanged tip on origin shows that the refusal came without a push.
  EXPECT_EQ(box.head(box.root() / "origin.git", "main"), tip);

  EXPECT_EQ(push("nope").error(), "Branch 'nope' not found");
  EXPECT_EQ(push("main", false, "up").error(), "Remote 'up' is not configured");
  box.sh("git remote remove origin", work);
  EXPECT_EQ(push("main").error(), "Remote 'origin' is not configured");
  // Origin has been removed by now, yet the error concerns the branch name, which shows that the
  // option check precedes the remote lookup.
  EXPECT_EQ(push("--all").error(), "Invalid branch '--all': it must not start with \"-\"");
  EXPECT_EQ(push("main", false, "--mirror").error(),
            "Invalid remote '--mirror': it must not start with \"-\"");
}

TEST_F(Push, RemoteMovedSinceLastFetchIsGitsRejection) {
  // A second clone pushes a commit that work has not fetched. Its tracking ref still names the old
  // tip, so the push is classified as a fast-forward and really runs, and the refusal comes from
  // git.
  box.sh(
      "git clone -q origin.git other && cd other && echo o > o && git add o && git commit -qm o && git push "
      "-q");
  box.sh("echo 1 > x && git add x && git commit -qm x", work);
  auto rejected = push("main");
  ASSERT_FALSE(rejected);
  EXPECT_NE(rejected.error().find("rejected"), std::string::npos) << rejected.error();
}

}  // namespace
}  // namespace carvix::git
