#include "git/operations.h"

#include <gtest/gtest.h>

#include "git/git_test_support.h"
#include "git/rebase.h"

namespace carvix::git {
namespace {

using testing::GitSandbox;
using testing::read_text;
using testing::write_text;
namespace fs = std::filesystem;

// A worktree on branch feature (three commits touching "f") whose second commit conflicts with
// main's change of "f".
class Operations : public ::testing::Test {
 protected:
  void SetUp() override {
    box.commit_file(work, "f", "base\n", "f");
    box.sh("git worktree add -q -b feature ../wt", work);
    first = box.commit_file(wt, "one", "1\n", "one");
    box.commit_file(wt, "f", "feature\n", "two");
    box.commit_file(wt, "three", "3\n", "three");
    box.commit_file(work, "f", "main\n", "main change");
  }
  std::string kind(const fs::path& dir) {
    auto state = git_worktree_operation(std::nullopt, dir.string());
    EXPECT_TRUE(state) << state.error();
    return state ? std::string(operation_name(state->kind)) : "";
  }

  GitSandbox box;
  fs::path work = box.make_work_repo();
  fs::path wt = box.root() / "wt";
  std::string first;
};

TEST_F(Operations, RebaseConflictThenContinue) {
  auto paused = git_rebase_onto_base(std::nullopt, wt.string(), "main");
  ASSERT_FALSE(paused);
  EXPECT_TRUE(paused.error().starts_with("Rebase paused (likely conflicts): ")) << paused.error();
  EXPECT_TRUE(paused.error().ends_with("\n\nResolve in the worktree, then continue or abort."));
  EXPECT_NE(paused.error().find("could not apply"), std::string::npos) << paused.error();
  // The first commit is already replayed onto main.
  EXPECT_EQ(box.sh("git log -1 --format=%s HEAD", wt), "one\n");

  auto state = git_worktree_operation(std::nullopt, wt.string());
  ASSERT_TRUE(state);
  EXPECT_EQ(to_json(*state).dump(), R"({"kind":"rebasing","conflicts":["f"]})");

  write_text(wt / "f", "resolved\n");
  box.sh("git add f", wt);
  state = git_worktree_operation(std::nullopt, wt.string());
  EXPECT_EQ(to_json(*state).dump(), R"({"kind":"rebasing","conflicts":[]})");

  // The configured editor fails; continuing still keeps the prepared message.
  ASSERT_TRUE(git_continue_operation(std::nullopt, wt.string()));
  EXPECT_EQ(kind(wt), "clean");
  EXPECT_EQ(box.sh("git log --format=%s main..HEAD", wt), "three\ntwo\none\n");
  EXPECT_EQ(git_continue_operation(std::nullopt, wt.string()).error(), "No operation in progress");
  EXPECT_EQ(git_abort_operation(std::nullopt, wt.string()).error(), "No operation in progress");
}

TEST_F(Operations, RebaseAbortRestoresTheBranch) {
  std::string before = box.head(wt);
  ASSERT_FALSE(git_rebase_onto_base(std::nullopt, wt.string(), "main"));
  ASSERT_TRUE(git_abort_operation(std::nullopt, wt.string()));
  EXPECT_EQ(kind(wt), "clean");
  EXPECT_EQ(box.head(wt), before);

  // A base that does not exist: the same paused message, nothing in progress.
  auto missing = git_rebase_onto_base(std::nullopt, wt.string(), "nope");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Rebase paused (likely conflicts): fatal: invalid upstream"))
      << missing.error();
  EXPECT_EQ(kind(wt), "clean");
  EXPECT_EQ(git_rebase_onto_base(std::nullopt, wt.string(), "--root").error(),
            "Invalid base '--root': it must not start with \"-\"");
}

TEST_F(Operations, RebaseWithoutChangeAnswersHead) {
  box.sh("git reset -q --hard main", wt);
  EXPECT_EQ(git_rebase_onto_base(std::nullopt, wt.string(), "main"), box.head(wt));
}

TEST_F(Operations, MergeInMainWorktreeContinuesWithCommit) {
  // The main worktree's git directory is printed as the relative ".git".
  EXPECT_EQ(git_operation_probe(std::nullopt, work.string()), work.string() + "/.git");
  EXPECT_EQ(git_operation_probe(std::nullopt, wt.string()), (work / ".git" / "worktrees" / "wt").string());

  auto merge = run_process({.program = "git", .args = {"-C", work.string(), "merge", "-q", "feature"}});
  ASSERT_TRUE(merge && !merge->status.success());
  EXPECT_EQ(kind(work), "merging");
  write_text(work / "f", "both\n");
  box.sh("git add f", work);
  ASSERT_TRUE(git_continue_operation(std::nullopt, work.string()));
  EXPECT_EQ(kind(work), "clean");
  EXPECT_EQ(box.sh("git log -1 --format=%s", work), "Merge branch 'feature'\n");
}

TEST_F(Operations, CherryPickAbortAndMarkerOrder) {
  auto pick = run_process({.program = "git", .args = {"-C", work.string(), "cherry-pick", "feature~1"}});
  ASSERT_TRUE(pick && !pick->status.success());
  EXPECT_EQ(kind(work), "cherry-picking");
  ASSERT_TRUE(git_abort_operation(std::nullopt, work.string()));
  EXPECT_EQ(kind(work), "clean");

  // With both a rebase directory and MERGE_HEAD, the rebase is reported.
  fs::create_directory(wt / ".." / "work" / ".git" / "worktrees" / "wt" / "rebase-merge");
  write_text(work / ".git" / "worktrees" / "wt" / "MERGE_HEAD", first + "\n");
  EXPECT_EQ(kind(wt), "rebasing");

  auto outside = git_worktree_operation(std::nullopt, box.root().string());
  ASSERT_FALSE(outside);
  EXPECT_TRUE(outside.error().starts_with("fatal: not a git repository"));
}

TEST_F(Operations, DiscardKeepsIgnoredFiles) {
  ASSERT_TRUE(git_discard_changes(std::nullopt, wt.string()));  // clean worktree

  write_text(wt / ".gitignore", "build/\n");
  box.sh(
      "git add .gitignore && git commit -qm ignore && mkdir build new-dir && echo x > build/out && "
      "echo y > new-dir/file && echo z > loose && echo changed > one && git add one",
      wt);
  ASSERT_TRUE(git_discard_changes(std::nullopt, wt.string()));
  EXPECT_EQ(read_text(wt / "one"), "1\n");
  EXPECT_FALSE(fs::exists(wt / "new-dir"));
  EXPECT_FALSE(fs::exists(wt / "loose"));
  EXPECT_EQ(read_text(wt / "build" / "out"), "x\n");
  EXPECT_EQ(box.sh("git status --porcelain", wt), "");

  // Reset failing: nothing is cleaned.
  write_text(box.root() / "keep", "k\n");
  EXPECT_TRUE(git_discard_changes(std::nullopt, box.root().string()).error().starts_with("fatal: not a git"));
  EXPECT_TRUE(fs::exists(box.root() / "keep"));
}

TEST(OperationsRemote, UnreachableHostFailsEveryCommandWithSshsText) {
  GitSandbox box;
  const std::string refused = "ssh: connect to host box port 22: Connection refused";
  box.install_recording_ssh("", refused + "\n", 255);
  const Host host = "box";
  EXPECT_EQ(git_worktree_operation(host, "/w").error(), refused);
  EXPECT_EQ(git_abort_operation(host, "/w").error(), refused);
  EXPECT_EQ(git_continue_operation(host, "/w").error(), refused);
  EXPECT_EQ(git_discard_changes(host, "/w").error(), refused);
}

}  // namespace
}  // namespace carvix::git
