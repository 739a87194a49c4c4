// The git commands against a real sshd on 127.0.0.1 with throw-away keys: the remote command lines
// must survive a real login shell, paths with quotes and dollar signs, and stdin through ssh.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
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

namespace carvix::git {
namespace {

using testing::GitSandbox;
using testing::write_text;
namespace fs = std::filesystem;

int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// sshd on a free port of 127.0.0.1, reached through an "ssh" wrapper first on PATH, so the code's
// plain "ssh -- 127.0.0.1 ..." logs in with the test key. The remote session gets the sandbox's
// HOME and git config.
class SshHost : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "sshd needs root to log in as the current user here";
    if (!fs::exists("/usr/sbin/sshd") || !fs::exists("/usr/bin/ssh"))
      GTEST_SKIP() << "sshd or ssh is not installed";
    std::error_code ignored;
    fs::create_directories("/run/sshd", ignored);
    const fs::path keys = box.root() / "keys";
    fs::create_directory(keys);
    box.sh(
        "ssh-keygen -q -t ed25519 -N '' -f host && ssh-keygen -q -t ed25519 -N '' -f user && cp user.pub "
        "auth",
        keys);
    port = free_port();
    const std::string home = (box.root() / "home").string();
    write_text(keys / "sshd_config",
               "Port " + std::to_string(port) + "\nListenAddress 127.0.0.1\nHostKey " +
                   (keys / "host").string() + "\nAuthorizedKeysFile " + (keys / "auth").string() +
                   "\nPasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\n"
                   "PermitRootLogin yes\nPidFile none\nSetEnv HOME=" +
                   home + " GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=" + (box.root() / "gitconfig").string() +
                   "\n");
    auto child = spawn_piped({.program = "/usr/sbin/sshd",
                              .args = {"-D", "-f", (keys / "sshd_config").string()},
                              .pipe_stdin = false,
                              .pipe_stdout = false,
                              .pipe_stderr = false});
    ASSERT_TRUE(child) << child.error();
    sshd = child->pid;
    for (int i = 0; i < 500 && !accepts(port); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(accepts(port)) << "sshd did not start";
    // One shared connection per test keeps the many short git calls fast.
    ssh_options =
        "-F /dev/null -o StrictHostKeyChecking=no -o UserKnownHostsFile=" + (keys / "known_hosts").string() +
        " -o BatchMode=yes -o LogLevel=ERROR -o ControlMaster=auto -o ControlPersist=60 -o ControlPath=" +
        (keys / "control").string() + " -i " + (keys / "user").string() + " -p " + std::to_string(port);
    box.install_program("ssh", "#!/bin/sh\nexec /usr/bin/ssh " + ssh_options + " \"$@\"\n");
  }
  void TearDown() override {
    if (!ssh_options.empty())
      box.sh("/usr/bin/ssh " + ssh_options + " -O exit 127.0.0.1 2>/dev/null || true");
    if (sshd > 0) {
      kill_process_group(sshd, SIGTERM);
      (void)wait_child(sshd);
    }
  }

  GitSandbox box;
  int port = 0;
  pid_t sshd = -1;
  std::string ssh_options;
  const Host host = std::string("127.0.0.1");
};

TEST_F(SshHost, PathWithQuoteAndDollar) {
  const fs::path odd = box.root() / "it's $HOME `x`";
  EXPECT_EQ(git_init_repo(host, (odd / "repo").string()), (odd / "repo").string());
  EXPECT_EQ(box.sh("git log --format=%s%an", odd / "repo"), "Initial commitcarvix\n");
  EXPECT_EQ(git_repo_root(host, (odd / "repo").string()), (odd / "repo").string());
  EXPECT_EQ(git_default_base_branch(host, (odd / "repo").string()), "main");

  // A remote path starting with a tilde is not expanded.
  auto tilde = git_repo_root(host, "~");
  ASSERT_FALSE(tilde);
  EXPECT_NE(tilde.error().find("cannot change to '~'"), std::string::npos) << tilde.error();

  // mkdir failing is not reported; git's error of the next step is.
  write_text(box.root() / "file", "");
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
  EXPECT_EQ(box.sh("git log -1 --format=%B", wt), message + "\n");

  auto status = git_worktree_status(host, wt.string(), "main");
  ASSERT_TRUE(status) << status.error();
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
  box.sh("echo f > README && git commit -qam f && git merge -q main || true", wt);
  EXPECT_EQ(operation_name(git_worktree_operation(host, wt.string())->kind), "merging");
  EXPECT_EQ(git_worktree_operation(host, wt.string())->conflicts, std::vector<std::string>{"README"});
  EXPECT_EQ(operation_name(git_worktree_operation(host, work.string())->kind), "clean");
  ASSERT_TRUE(git_abort_operation(host, wt.string()));
  EXPECT_EQ(operation_name(git_worktree_operation(host, wt.string())->kind), "clean");

  auto diff = git_worktree_diff(host, work.string(), "HEAD~1");
  ASSERT_TRUE(diff) << diff.error();
  EXPECT_NE(diff->find("+w"), std::string::npos);
}

TEST_F(SshHost, MergeInRemoteTemporaryWorktree) {
  auto work = box.make_work_repo();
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
  EXPECT_EQ(box.sh("git worktree list | wc -l", work), "1\n");
}

TEST_F(SshHost, DefaultWorktreeRootUnderRemoteHome) {
  EXPECT_EQ(agent_default_worktree_root(host),
            (box.root() / "home" / ".carvix" / "agent-worktrees").string());
  EXPECT_TRUE(fs::is_directory(box.root() / "home" / ".carvix" / "agent-worktrees"));
}

}  // namespace
}  // namespace carvix::git
