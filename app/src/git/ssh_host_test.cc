// The git commands against a real sshd on 127.0.0.1 with throw-away keys: the remote command lines
// must survive a real login shell, paths with quotes and dollar signs, and stdin through ssh.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "git/commit_push.h"
#include "git/git_test_support.h"
#include "git/init_repo.h"
#include "git/merge.h"
#include "git/operations.h"
#include "git/repo_facts.h"
#include "git/worktree_info.h"
#include "git/worktree_lifecycle.h"
#include "testing/sshd_test_host.h"

namespace carvix::git {
namespace {

using testing::GitSandbox;
using testing::write_text;
namespace fs = std::filesystem;

// sshd on a free port of 127.0.0.1, reached through an "ssh" wrapper first on PATH, so the code's
// plain "ssh -- 127.0.0.1 ..." logs in with the test key. The remote session gets the sandbox's
// HOME and git config.
class SshHost : public ::testing::Test {
 protected:
  // The order matters: the client options are read after sshd has started, and the wrapper is
  // written last because it contains them. A skip or a failed start leaves ssh_options empty, and
  // TearDown still runs.
  void SetUp() override {
    if (auto why = carvix::testing::SshdTestHost::unavailable()) GTEST_SKIP() << *why;
    const fs::path keys = box.root() / "keys";
    // One shared connection per test keeps the many short git calls fast.
    auto started = sshd.start(keys,
                              "SetEnv HOME=" + (box.root() / "home").string() +
                                  " GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=" + (box.root() / "gitconfig").string() +
                                  "\n",
                              "-o ControlMaster=auto -o ControlPersist=60 -o ControlPath=" + (keys / "control").string());
    ASSERT_TRUE(started) << started.error();
    ssh_options = sshd.ssh_options();
    // The wrapper names the real ssh by its absolute path. A bare "ssh" would find the wrapper
    // again, as it is first on PATH.
    box.install_program("ssh", "#!/bin/sh\nexec /usr/bin/ssh " + ssh_options + " \"$@\"\n");
  }
  void TearDown() override {
    // ControlPersist keeps the shared connection open after the last command, so it is told to
    // exit before sshd stops. The "|| true" covers a test that never opened one.
    if (!ssh_options.empty()) box.sh("/usr/bin/ssh " + ssh_options + " -O exit 127.0.0.1 2>/dev/null || true");
    sshd.stop();
  }

  // Declared before sshd and so destroyed after it, because the server's keys lie in the sandbox
  // folder.
  GitSandbox box;
  carvix::testing::SshdTestHost sshd;
  std::string ssh_options;
  // Having a host sends the git calls through ssh, while the files are on this machine and can be
  // checked directly.
  const Host host = std::string("127.0.0.1");
};

TEST_F(SshHost, PathWithQuoteAndDollar) {
  // The name holds a quote, a space, a dollar word and backticks, each of which a shell would act
  // on if one layer of quoting were missing.
  const fs::path odd = box.root() / "it's $HOME `x`";
  EXPECT_EQ(git_init_repo(host, (odd / "repo").string()), (odd / "repo").string());
  // The format puts nothing between subject and author, so "Initial commit" and "carvix" run
  // together.
  EXPECT_EQ(box.sh("git log --format=%s%an", odd / "repo"), "Initial commitcarvix\n");
  EXPECT_EQ(git_repo_root(host, (odd / "repo").string()), (odd / "repo").string());
  EXPECT_EQ(git_default_base_branch(host, (odd / "repo").string()), "main");

  // A remote path starting with a tilde is not expanded.
  auto tilde = git_repo_root(host, "~");
  ASSERT_FALSE(tilde);
  // The quoted tilde reaches git as a plain folder name, and git -C then fails on it.
  EXPECT_NE(tilde.error().find("cannot change to '~'"), std::string::npos) << tilde.error();

  // mkdir failing is not reported; git's error of the next step is.
  write_text(box.root() / "file", "");
  // The parent is a regular file, so no folder can be made below it.
  auto under_file = git_init_repo(host, (box.root() / "file" / "repo").string());
  ASSERT_FALSE(under_file);
  EXPECT_NE(under_file.error().find("cannot change to"), std::string::npos) << under_file.error();
}

TEST_F(SshHost, CommitMessageThroughSshStdinAndSquash) {
  auto work = box.make_work_repo();
  box.sh("git worktree add -q -b feature ../wt", work);
  const fs::path wt = box.root() / "wt";
  write_text(wt / "f", "1\n");
  const std::string message = "Don't expand $HOME or `id`\n\n\"body\" 'x'\n";
  auto commit = git_commit_all(host, wt.string(), message);
  ASSERT_TRUE(commit) << commit.error();
  EXPECT_EQ(commit->files_changed, 1u);
  // The raw body already ends in a line feed and git log adds one more.
  EXPECT_EQ(box.sh("git log -1 --format=%B", wt), message + "\n");

  auto status = git_worktree_status(host, wt.string(), "main");
  ASSERT_TRUE(status) << status.error();
  // The commit just made is the one that feature has and main lacks, hence 1 ahead and 0 behind.
  EXPECT_EQ(*status, (WorktreeStatus{"feature", 0, 0, 0, 1, 0}));
  auto list = git_worktree_list(host, work.string());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 2u);

  auto squash = git_squash_merge_into_base(host, work.string(), "feature", "main", "Squashed $HOME 'q'\n");
  ASSERT_TRUE(squash) << squash.error();
  EXPECT_EQ(box.sh("git log -1 --format=%B main", work), "Squashed $HOME 'q'\n\n");
}

TEST_F(SshHost, OperationsProbeMainAndLinkedWorktrees) {
  auto work = box.make_work_repo();
  box.sh("git worktree add -q -b feature ../wt && echo w > README && git commit -qam main", work);
  const fs::path wt = box.root() / "wt";
  // Both branches changed README differently since their common commit, so this merge stops with a
  // conflict. The "|| true" keeps git's failing exit status from failing the setup.
  box.sh("echo f > README && git commit -qam f && git merge -q main || true", wt);
  EXPECT_EQ(operation_name(git_worktree_operation(host, wt.string())->kind), "merging");
  EXPECT_EQ(git_worktree_operation(host, wt.string())->conflicts, std::vector<std::string>{"README"});
  // Git keeps the merge state per worktree, so the main one is clean while wt is in the middle of
  // a merge.
  EXPECT_EQ(operation_name(git_worktree_operation(host, work.string())->kind), "clean");
  ASSERT_TRUE(git_abort_operation(host, wt.string()));
  EXPECT_EQ(operation_name(git_worktree_operation(host, wt.string())->kind), "clean");

  auto diff = git_worktree_diff(host, work.string(), "HEAD~1");
  ASSERT_TRUE(diff) << diff.error();
  EXPECT_NE(diff->find("+w"), std::string::npos);
}

TEST_F(SshHost, MergeInRemoteTemporaryWorktree) {
  auto work = box.make_work_repo();
  // Each branch gains a commit in a file of its own, so the merge has no conflict and cannot be a
  // fast-forward. The final detach leaves main checked out in no worktree.
  box.sh(
      "git branch feature && git checkout -q --detach && git checkout -q feature && echo f > f && "
      "git add f && git commit -qm f && git checkout -q main && echo m > m && git add m && git commit -qm m "
      "&& "
      "git checkout -q --detach",
      work);
  auto merged = git_merge_into_base(host, work.string(), "feature", "main");
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_EQ(merged->kind, "merge-commit");
  EXPECT_EQ(box.head(work, "main"), merged->sha);
  // Only the main worktree is left in the list, so the temporary one has been removed.
  EXPECT_EQ(box.sh("git worktree list | wc -l", work), "1\n");
}

TEST_F(SshHost, DefaultWorktreeRootUnderRemoteHome) {
  // The tilde in the remote command follows the HOME that SetUp gave the session, so the folder
  // appears in the sandbox.
  EXPECT_EQ(agent_default_worktree_root(host),
            (box.root() / "home" / ".carvix" / "agent-worktrees").string());
  EXPECT_TRUE(fs::is_directory(box.root() / "home" / ".carvix" / "agent-worktrees"));
}

}  // namespace
}  // namespace carvix::git
