/*
 * Runs git_init_repo against real git in a sandbox: on a missing folder, on existing repositories
 * and on paths blocked by a plain file.
 */
#include "git/init_repo.h"

#include <gtest/gtest.h>

#include "git/git_test_support.h"

namespace carvix::git {
namespace {

using testing::GitSandbox;
using testing::write_text;
namespace fs = std::filesystem;

TEST(InitRepo, NewFolderGetsOneEmptyInitialCommit) {
  GitSandbox box;
  const fs::path path = box.root() / "a" / "new repo";
  // The blank host normalises to none, so the work is local. Two folder levels are missing and one
  // name holds a space.
  EXPECT_EQ(git_init_repo(normalize_host(" "), path.string()), path.string());
  EXPECT_EQ(box.sh("git log --format='%s|%an|%cn|%ae' && git ls-tree HEAD | wc -l", path),
            "Initial commit|carvix|carvix|" + std::string(kInitCommitEmail) + "\n0\n");
  // The commit identity must not stay in the repository's configuration. Git fails on an unset
  // key, hence "|| true".
  EXPECT_EQ(box.sh("git config --local --get user.name || true", path), "");
}

TEST(InitRepo, ExistingRepositoryIsAnsweredUnchanged) {
  GitSandbox box;
  auto work = box.make_work_repo();
  fs::create_directories(work / "sub");
  std::string head = box.head(work);
  // Asking from a subfolder answers the top of the repository, not the folder passed in.
  EXPECT_EQ(git_init_repo(std::nullopt, (work / "sub").string()), work.string());
  EXPECT_EQ(box.head(work), head);
  EXPECT_FALSE(fs::exists(work / "sub" / ".git"));

  // Initialised earlier without a commit: answered as it is, no commit added.
  box.sh("git init -q bare-start");
  EXPECT_EQ(git_init_repo(std::nullopt, (box.root() / "bare-start").string()),
            (box.root() / "bare-start").string());
  EXPECT_EQ(box.sh("git rev-list --all | wc -l", box.root() / "bare-start"), "0\n");
}

TEST(InitRepo, PathThatIsNoFolder) {
  GitSandbox box;
  write_text(box.root() / "file", "x");
  const std::string file = (box.root() / "file").string();
  EXPECT_EQ(git_init_repo(std::nullopt, file).error(), file + " is not a directory");
  // A parent that is a plain file fails earlier, while creating the folder.
  EXPECT_EQ(git_init_repo(std::nullopt, file + "/sub").error(),
            "Failed to create directory: Not a directory (os error 20)");
}

}  // namespace
}  // namespace carvix::git
