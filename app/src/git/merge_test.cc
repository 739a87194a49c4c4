/*
 * Exercises both ways of landing a branch against real repositories. The fixture gives every test
 * the same start: main in one worktree and feature in another, both at the same commit. A test
 * then shapes the history by committing on one side or both, detaches the main worktree when the
 * base must be checked out nowhere, and calls merge() or squash(). The checks cover the returned
 * result and what git itself reports afterwards: tips, parents, messages and a clean status.
 */
#include "git/merge.h"

#include <gtest/gtest.h>

#include "git/git_test_support.h"

namespace carvix::git {
namespace {

using testing::GitSandbox;
using testing::write_text;
namespace fs = std::filesystem;

// main checked out in work; feature in the linked worktree wt. Temporary folders go to root/tmp.
class Merge : public ::testing::Test {
 protected:
  // Points TMPDIR into the sandbox so that expect_no_leftovers can inspect the temporary merge
  // folders. TearDown unsets it again, because the environment is shared by all tests in the
  // process.
  void SetUp() override {
    fs::create_directory(box.root() / "tmp");
    ::setenv("TMPDIR", (box.root() / "tmp").c_str(), 1);
    box.sh("git worktree add -q -b feature ../wt", work);
  }
  void TearDown() override { ::unsetenv("TMPDIR"); }

  Result<MergeResult> merge() { return git_merge_into_base(std::nullopt, work.string(), "feature", "main"); }
  Result<MergeResult> squash(const std::string& message) {
    return git_squash_merge_into_base(std::nullopt, work.string(), "feature", "main", message);
  }
  std::string git(const std::string& script) { return box.sh(script, work); }
  // No temporary merge worktree or folder is left behind.
  void expect_no_leftovers() {
    // The two worktrees that remain are work and wt; a third line would be a forgotten temporary
    // one.
    EXPECT_EQ(git("git worktree list | wc -l"), "2\n");
    // The per-user parent folder may stay, for example tmp/carvix-1000 for user id 1000, but it
    // has to be empty.
    EXPECT_TRUE(fs::is_empty(box.root() / "tmp" / ("carvix-" + std::to_string(::getuid()))));
  }

  // The order of these members matters: work and wt are both built from box.
  GitSandbox box;
  fs::path work = box.make_work_repo();
  fs::path wt = box.root() / "wt";
};

// Covers both halves of the check. At first the two tips are equal; after the commit on main,
// feature's tip is an ancestor of main and so is itself the merge base.
TEST_F(Merge, AlreadyMerged) {
  EXPECT_EQ(merge().error(), "'feature' is already merged into 'main'");
  box.commit_file(work, "m", "1\n", "m");
  EXPECT_EQ(merge().error(), "'feature' is already merged into 'main'");
}

TEST_F(Merge, NamesThatDoNotExistOrLookLikeOptions) {
  auto base = git_merge_into_base(std::nullopt, work.string(), "feature", "nope");
  EXPECT_TRUE(base.error().starts_with("Base branch 'nope' not found: fatal: Needed a single revision"))
      << base.error();
  auto branch = git_merge_into_base(std::nullopt, work.string(), "nope", "main");
  EXPECT_TRUE(branch.error().starts_with("Branch 'nope' not found: fatal:")) << branch.error();
  // These names are refused for their leading dash, before git gets to resolve them, hence the
  // different wording.
  EXPECT_EQ(git_merge_into_base(std::nullopt, work.string(), "--abort", "main").error(),
            "Invalid branch '--abort': it must not start with \"-\"");
  EXPECT_EQ(git_squash_merge_into_base(std::nullopt, work.string(), "feature", "-q", "m").error(),
            "Invalid base '-q': it must not start with \"-\"");
}

// Only feature has a new commit, so main's tip is the merge base and main simply takes over
// feature's tip.
TEST_F(Merge, FastForwardInTheBaseWorktree) {
  std::string tip = box.commit_file(wt, "f", "1\n", "f");
  EXPECT_EQ(find_branch_worktree(std::nullopt, work.string(), "main"), work.string());
  EXPECT_EQ(find_branch_worktree(std::nullopt, work.string(), "feature"), wt.string());
  // A mere prefix of a branch name must not match.
  EXPECT_EQ(find_branch_worktree(std::nullopt, work.string(), "feat"), std::nullopt);
  auto result = merge();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(to_json(*result).dump(), R"({"kind":"fast-forward","sha":")" + tip + R"(","base":"main"})");
  EXPECT_EQ(box.head(work), tip);
}

TEST_F(Merge, BaseWorktreeWithChangesOrUnreadableStatusIsLeftAlone) {
  box.commit_file(wt, "f", "1\n", "f");
  std::string before = box.head(work);
  write_text(work / "README", "local edit\n");
  EXPECT_EQ(merge().error(), "'main' is checked out at " + work.string() +
                                 " and has uncommitted changes. Commit, stash, or discard them and retry.");
  // Merge and squash share the same check, so their errors are identical.
  EXPECT_EQ(squash("s").error(), merge().error());
  // Restores the file, so that the damaged index below is the only obstacle left.
  git("git checkout -q README");

  // A status that fails says nothing about the files: an error, never a merge.
  write_text(work / ".git" / "index", "garbage");
  auto unreadable = merge();
  ASSERT_FALSE(unreadable);
  EXPECT_NE(unreadable.error().find("index"), std::string::npos) << unreadable.error();
  EXPECT_FALSE(squash("s"));
  // None of the four kinds of refusal above may have moved main.
  EXPECT_EQ(box.head(work), before);
}

// One commit on each side rules out a fast-forward, and the different files keep the merge free of
// conflicts.
TEST_F(Merge, MergeCommitInTheBaseWorktree) {
  std::string branch_tip = box.commit_file(wt, "f", "1\n", "f");
  std::string base_tip = box.commit_file(work, "m", "1\n", "m");
  auto result = merge();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->kind, "merge-commit");
  EXPECT_EQ(result->sha, box.head(work));
  // The base has to be the first parent, so that following first parents from main stays on main's
  // own history.
  EXPECT_EQ(git("git log -1 --format=%P"), base_tip + " " + branch_tip + "\n");
  // Git ends the stored message with a newline and log adds another, hence the two at the end.
  EXPECT_EQ(git("git log -1 --format=%B"), "Merge branch 'feature' into main\n\nMerged via carvix.\n\n");
}

// Both sides rewrite README, which git cannot combine. Afterwards no MERGE_HEAD, changed file or
// moved tip may remain.
TEST_F(Merge, ConflictInTheBaseWorktreeIsAborted) {
  box.commit_file(wt, "README", "feature\n", "f");
  std::string base_tip = box.commit_file(work, "README", "main\n", "m");
  auto result = merge();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Merge failed (likely conflicts): ")) << result.error();
  EXPECT_TRUE(result.error().ends_with("\n\nResolve manually in " + work.string() + ", then retry."));
  EXPECT_FALSE(fs::exists(work / ".git" / "MERGE_HEAD"));
  EXPECT_EQ(box.head(work), base_tip);
  EXPECT_EQ(git("git status --porcelain"), "");
}

TEST_F(Merge, BaseCheckedOutNowhere) {
  // Detaching keeps the same commit checked out but releases main, so no worktree holds it any
  // more.
  git("git checkout -q --detach");
  std::string ff_tip = box.commit_file(wt, "f", "1\n", "f");
  auto forward = merge();
  ASSERT_TRUE(forward) << forward.error();
  EXPECT_EQ(forward->kind, "fast-forward");
  EXPECT_EQ(forward->sha, ff_tip);
  EXPECT_EQ(box.head(work, "main"), ff_tip);
  EXPECT_NE(box.head(work), ff_tip);  // the detached worktree did not move

  // Both sides moved: merged in a temporary worktree, then the ref is moved.
  git("git checkout -q main && echo m > m && git add m && git commit -qm m && git checkout -q --detach");
  std::string base_tip = box.head(work, "main");
  std::string branch_tip = box.commit_file(wt, "g", "1\n", "g");
  auto merged = merge();
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_EQ(merged->kind, "merge-commit");
  EXPECT_EQ(box.head(work, "main"), merged->sha);
  EXPECT_EQ(git("git log -1 --format=%P main"), base_tip + " " + branch_tip + "\n");
  EXPECT_EQ(git("git log -1 --format=%B main"), "Merge branch 'feature' into main\n\nMerged via carvix.\n\n");
  expect_no_leftovers();
}

// The same conflict away from any base worktree: the error names no path to resolve it in, since
// the temporary worktree is already gone.
TEST_F(Merge, ConflictInTheTemporaryWorktree) {
  box.commit_file(wt, "README", "feature\n", "f");
  std::string base_tip = box.commit_file(work, "README", "main\n", "m");
  // Detaching comes after the commit, so that the conflicting change belongs to main and not just
  // to a detached HEAD.
  git("git checkout -q --detach");
  auto result = merge();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Merge failed (likely conflicts): ")) << result.error();
  EXPECT_TRUE(result.error().ends_with("\n\nResolve manually, then retry."));
  EXPECT_EQ(box.head(work, "main"), base_tip);
  expect_no_leftovers();
}

TEST_F(Merge, SquashIntoTheBaseWorktree) {
  box.commit_file(wt, "a", "1\n", "a");
  std::string branch_tip = box.commit_file(wt, "b", "2\n", "b");
  std::string base_tip = box.head(work);
  // Quotes and $HOME must arrive in the commit unchanged, without being expanded by a shell.
  const std::string message = "Squash it: 'quoted' $HOME\n\nbody\n";
  auto result = squash(message);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->kind, "squash");
  EXPECT_EQ(result->sha, box.head(work));
  // A single parent shows that this is an ordinary commit: feature's two commits became one and
  // feature is not recorded as merged.
  EXPECT_EQ(git("git log -1 --format=%P"), base_tip + "\n");
  EXPECT_EQ(git("git log -1 --format=%B"), message + "\n");
  EXPECT_EQ(git("git ls-tree --name-only HEAD"), "README\na\nb\n");
  EXPECT_EQ(box.head(wt), branch_tip);

  EXPECT_EQ(squash(" \n ").error(), "Commit message cannot be empty");
  // Nothing left to bring: git commit refuses, the base worktree is reset to HEAD.
  auto empty = squash("again");
  ASSERT_FALSE(empty);
  EXPECT_NE(empty.error().find("nothing to commit"), std::string::npos) << empty.error();
  EXPECT_EQ(git("git status --porcelain"), "");

  git("git checkout -q --detach");
  EXPECT_EQ(squash("s").error(),
            "'main' is not checked out in any worktree. Check it out somewhere and retry.");
}

// Here the squash itself fails, before any commit is tried; the reset must clear the conflicted
// README and leave main at its own commit.
TEST_F(Merge, SquashConflictResetsTheBaseWorktree) {
  box.commit_file(wt, "README", "feature\n", "f");
  std::string base_tip = box.commit_file(work, "README", "main\n", "m");
  auto result = squash("s");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Squash apply failed (likely conflicts): ")) << result.error();
  EXPECT_TRUE(result.error().ends_with("\n\nRetry after resolving on the agent branch."));
  EXPECT_EQ(git("git status --porcelain"), "");
  EXPECT_EQ(box.head(work), base_tip);
}

}  // namespace
}  // namespace carvix::git
