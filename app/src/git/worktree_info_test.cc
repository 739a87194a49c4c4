/*
 * Checks the parsers on hand-written git output and the commands on real worktrees in a sandbox.
 * The parser tests feed in edge cases such as CR LF, missing fields and overflowing numbers, and
 * compare whole structs. The command tests build a small history with known ahead and behind
 * counts, or a work tree with tracked and untracked changes, and check the result against it.
 */
#include "git/worktree_info.h"

#include <gtest/gtest.h>

#include "carvix/base/text.h"
#include "git/git_test_support.h"

namespace carvix::git {
namespace {

using testing::GitSandbox;
using testing::write_text;

TEST(ParseWorktreeList, EntriesInGitsOrder) {
  // The bare block has no HEAD and is left out, and the second block uses CR LF. In the last one
  // the later of two HEAD lines wins, and with no blank line after it the entry depends on the
  // final flush.
  const std::string porcelain =
      "worktree /srv/bare\nbare\n\n"
      "worktree /srv/main\r\nHEAD 1111\r\nbranch refs/heads/main\r\n\r\n"
      "worktree /srv/detached\nHEAD 2222\ndetached\nlocked reason\n\n"
      "worktree /srv/last\nHEAD 3333\nHEAD 4444\nbranch refs/heads/x\nprunable gone";
  EXPECT_EQ(parse_worktree_list(porcelain),
            (std::vector<WorktreeEntry>{{"/srv/main", "refs/heads/main", "1111"},
                                        {"/srv/detached", std::nullopt, "2222"},
                                        {"/srv/last", "refs/heads/x", "4444"}}));
  EXPECT_TRUE(parse_worktree_list("").empty());
  EXPECT_EQ(to_json(WorktreeEntry{"/p", std::nullopt, "h"}).dump(), R"({"path":"/p","head":"h"})");
  EXPECT_EQ(to_json(WorktreeEntry{"/p", "refs/heads/b", "h"}).dump(),
            R"({"path":"/p","branch":"refs/heads/b","head":"h"})");
}

TEST(ParseStatus, CountsEachFileOnce) {
  struct Case {
    std::string porcelain;
    WorktreeStatus want;
  };
  // The numbers follow the field order staged, unstaged, untracked, ahead, behind. In the third
  // case "MM" and "R." are the 2 staged, ".M" the 1 unstaged and two "? " lines the 2 untracked.
  // The "..", the "u" line and the lines that are too short count nowhere.
  const Case cases[] = {
      {"# branch.oid abc\n# branch.head feature\n# branch.upstream origin/feature\n# branch.ab +3 -2\n",
       {"feature", 0, 0, 0, 3, 2}},
      {"# branch.head (detached)\n", {std::nullopt, 0, 0, 0, 0, 0}},
      {"1 MM N... 100644 100644 100644 a b f1\n"
       "1 .M N... 100644 100644 100644 a b f2\n"
       "2 R. N... 100644 100644 100644 a b R100 new\told\n"
       "1 .. N... x\n"
       "u UU N... 1 2 3 4 a b c conflicted\n"
       "? new file\n? other\n1 \n?\n",
       {std::nullopt, 1 + 0 + 1, 1, 2, 0, 0}},
      {"# branch.ab +4294967296 -x\n", {std::nullopt, 0, 0, 0, 0, 0}},
      {"# branch.ab ++7 -+1 junk\n", {std::nullopt, 0, 0, 0, 7, 1}},
  };
  // In the last two cases 4294967296 is one past the 32-bit range and "x" is no number, so both
  // become 0. One extra plus is accepted, and "junk" has no sign and is skipped.
  for (const auto& c : cases) EXPECT_EQ(parse_status(c.porcelain), c.want) << c.porcelain;
  EXPECT_EQ(to_json(WorktreeStatus{std::nullopt, 1, 2, 3, 4, 5}).dump(),
            R"({"branch":null,"staged":1,"unstaged":2,"untracked":3,"ahead":4,"behind":5})");
}

TEST(WorktreeCommands, ListAndStatusOfRealWorktrees) {
  GitSandbox box;
  auto work = box.make_work_repo();
  box.sh("git worktree add -q -b feature ../wt && git worktree add -q --detach ../det", work);
  auto list = git_worktree_list(std::nullopt, work.string());
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].path, work.string());
  // The main worktree comes first. det was added after wt but is listed before it, so the entries
  // keep git's order and not that of creation.
  EXPECT_EQ((*list)[1].path, (box.root() / "det").string());
  EXPECT_EQ((*list)[1].branch, std::nullopt);
  EXPECT_EQ((*list)[2].path, (box.root() / "wt").string());
  EXPECT_EQ((*list)[2].branch, "refs/heads/feature");
  // 27 is the length of the expected text, so whatever git adds after it does not matter.
  EXPECT_EQ(git_worktree_list(std::nullopt, box.root().string()).error().substr(0, 27),
            "fatal: not a git repository");

  // After these steps feature holds commit a, its upstream holds a and b, and main holds m. That
  // makes feature 0 ahead and 1 behind its upstream, but 1 ahead (a) and 1 behind (m) against
  // main.
  auto wt = box.root() / "wt";
  box.commit_file(wt, "a", "1\n", "a");
  box.commit_file(wt, "b", "1\n", "b");
  box.sh("git push -q -u origin feature && git reset -q --hard HEAD~1", wt);  // upstream: 1 behind
  box.commit_file(work, "m", "1\n", "m");                                     // main gains a commit
  write_text(wt / "a", "changed\n");
  write_text(wt / "untracked", "u\n");

  auto upstream = git_worktree_status(std::nullopt, wt.string(), std::nullopt);
  ASSERT_TRUE(upstream) << upstream.error();
  EXPECT_EQ(*upstream, (WorktreeStatus{"feature", 0, 1, 1, 0, 1}));
  // Against a base the counts come from the comparison, also when there is an upstream.
  EXPECT_EQ(git_worktree_status(std::nullopt, wt.string(), "main")->ahead, 1u);
  EXPECT_EQ(git_worktree_status(std::nullopt, wt.string(), "main")->behind, 1u);
  // A base that does not exist, an empty one, or one git would read as an option: upstream counts.
  for (std::string base : {"nope", "", "--all"})
    EXPECT_EQ(*git_worktree_status(std::nullopt, wt.string(), base), *upstream) << base;
  // Comparing with a base sets only the two counts, so a detached worktree still has no branch.
  EXPECT_EQ(git_worktree_status(std::nullopt, (box.root() / "det").string(), "main")->branch, std::nullopt);
}

class WorktreeDiff : public ::testing::Test {
 protected:
  // Must stay declared before work, whose initializer calls it.
  GitSandbox box;
  std::filesystem::path work = box.make_work_repo();
  // A failing call is recorded but does not end the test, which goes on with an empty text.
  std::string diff(const std::string& base = "HEAD") {
    auto out = git_worktree_diff(std::nullopt, work.string(), base);
    EXPECT_TRUE(out) << out.error();
    return out.value_or("");
  }
};

TEST_F(WorktreeDiff, TrackedThenUntrackedInListingOrder) {
  EXPECT_EQ(diff(), "");
  write_text(work / "README", "changed\n");
  write_text(work / "b-new", "bee\n");
  write_text(work / "a-new", "ay\n");
  write_text(work / ".gitignore", "ignored\n");
  write_text(work / "ignored", "x\n");
  std::string text = diff();
  auto readme = text.find("diff --git a/README b/README");
  auto gitignore = text.find("+++ b/.gitignore");
  auto a = text.find("+++ b/a-new\n@@ -0,0 +1 @@\n+ay\n");
  auto b = text.find("+++ b/b-new");
  EXPECT_EQ(readme, 0u);
  EXPECT_LT(readme, gitignore);
  EXPECT_LT(gitignore, a);
  EXPECT_LT(a, b);
  // A failed find gives npos, the largest value, so a missing b-new would still pass the
  // comparison before this. The others are proven present by being less than a later position.
  EXPECT_NE(b, std::string::npos);
  EXPECT_EQ(text.find("ignored\n+x"), std::string::npos);

  // An unknown base is an error for the diff, unlike for the status, which falls back to the
  // upstream counts.
  EXPECT_TRUE(git_worktree_diff(std::nullopt, work.string(), "nope")
                  .error()
                  .starts_with("fatal: ambiguous argument"));
  // A base git would read as an option (this one would write a file) never reaches git.
  EXPECT_EQ(git_worktree_diff(std::nullopt, work.string(), "--output=" + (box.root() / "x").string()).error(),
            "Invalid base '--output=" + (box.root() / "x").string() + "': it must not start with \"-\"");
  EXPECT_FALSE(std::filesystem::exists(box.root() / "x"));
}

TEST_F(WorktreeDiff, CutAtTheLimitWithMarker) {
  // A tracked diff over the limit: cut, and no untracked-file diff is collected.
  std::string big;
  while (big.size() < kDiffLimit + 1000) big += "\u00e9\u00e9\u00e9 line of text\n";
  write_text(work / "README", big);
  write_text(work / "untracked", "u\n");
  std::string text = diff();
  ASSERT_TRUE(text.ends_with(kDiffTruncated));
  // Not an equality, because the cut gives up a character that does not fit whole.
  EXPECT_LE(text.size(), kDiffLimit + kDiffTruncated.size());
  EXPECT_TRUE(is_valid_utf8(text));
  EXPECT_EQ(text.find("b/untracked"), std::string::npos);

  // cut_diff keeps short texts and cuts on a character boundary.
  EXPECT_EQ(cut_diff("abc"), "abc");
  EXPECT_EQ(cut_diff(std::string(kDiffLimit, 'a')), std::string(kDiffLimit, 'a'));
  // The last character takes two bytes, which makes the text 262145 bytes long. Cutting at 262144
  // would split it, so 262143 bytes remain before the marker.
  std::string multi = std::string(kDiffLimit - 1, 'a') + "\u00e9";
  EXPECT_EQ(cut_diff(multi), std::string(kDiffLimit - 1, 'a') + std::string(kDiffTruncated));
}

}  // namespace
}  // namespace carvix::git
