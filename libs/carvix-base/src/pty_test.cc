/*
 * Runs the Pty class against real shells: spawning, reading, writing, resizing, hanging up,
 * killing and failing to start. A typical test opens a pty, spawns a small script, reads until a
 * marker shows how far the child has got, acts on it, drains the output and waits for the exit
 * status. The fixture compares descriptor counts and looks for leftover children after the test
 * body, so a child spawned there has to be reaped before its test ends.
 */
#include "carvix/base/pty.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

namespace carvix {
namespace {

// The count includes "." and ".." and the descriptor opendir itself holds. That surplus is the
// same on every call, so only the difference between two counts means anything.
int open_fd_count() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (readdir(dir)) ++count;
  closedir(dir);
  return count;
}

// Reads until the output holds needle (true) or the child side is gone (false).
bool read_until(Pty& pty, std::string& output, std::string_view needle) {
  char buffer[4096];
  // The search covers everything gathered so far, so a needle split across two reads is still
  // found, and one already present returns without reading.
  while (output.find(needle) == std::string::npos) {
    auto n = pty.read(buffer);
    if (!n || *n == 0) return false;
    output.append(buffer, *n);
  }
  return true;
}

std::string read_to_end(Pty& pty) {
  std::string output;
  // The scripts here never print these control bytes, so the loop runs until the read fails or
  // returns nothing.
  read_until(pty, output, std::string_view("\x01never\x02"));
  return output;
}

PtyCommand sh(std::string script) {
  PtyCommand command = command_builder_new("sh");
  // Only argv is replaced, the environment from the builder stays. The script is a single
  // argument, so it needs no extra quoting.
  command.argv = {"sh", "-c", std::move(script)};
  return command;
}

std::unique_ptr<Pty> open_pty(PtySize size = {}) {
  auto pty = Pty::open(size);
  // ASSERT_TRUE cannot be used in a function that returns a value, so a failure is recorded here
  // and the caller gets null.
  EXPECT_TRUE(pty) << pty.error();
  return pty ? std::move(*pty) : nullptr;
}

// Every test must leave no descriptor open and no child, running or zombie, behind.
class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override { fds_before_ = open_fd_count(); }
  // Runs after the test body's locals are destroyed, so descriptors owned by a Pty should be
  // closed by now.
  void TearDown() override {
    EXPECT_EQ(open_fd_count(), fds_before_);
    int status;
    // With WNOHANG, 0 would mean a child still running and a pid a zombie just reaped. Only -1
    // with ECHILD means there is none left.
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
  int fds_before_ = 0;
};

TEST_F(PtyTest, EchoesThroughAShellOnItsControllingTerminal) {
  auto pty = open_pty();
  ASSERT_TRUE(pty->spawn(sh("test -t 0 && test -t 1 && echo tty; read line; echo \"got:$line\"")));
  // A session id equal to its own pid makes the child a session leader, which it must be to
  // acquire a controlling terminal.
  EXPECT_EQ(getsid(pty->child_pid()), pty->child_pid());
  std::string output;
  ASSERT_TRUE(read_until(*pty, output, "tty"));
  ASSERT_TRUE(pty->write_all("hello\n"));
  output += read_to_end(*pty);
  // The terminal also echoes the typed "hello", so the "got:" prefix proves the shell read the
  // line. Output newlines arrive as "\r\n".
  EXPECT_NE(output.find("got:hello\r\n"), std::string::npos) << output;
  auto status = pty->wait();
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(status->success());
  // Reaped once; later waits answer the same status.
  EXPECT_TRUE(pty->try_wait()->success());
  EXPECT_TRUE(pty->wait()->success());
}

TEST_F(PtyTest, ResizeIsSeenByTheChild) {
  auto pty = open_pty({.rows = 24, .cols = 80});
  // The read holds the shell between the two stty calls until the test has resized the pty and
  // sent a newline.
  ASSERT_TRUE(pty->spawn(sh("stty size; read x; stty size")));
  std::string output;
  ASSERT_TRUE(read_until(*pty, output, "24 80\r\n"));
  ASSERT_TRUE(pty->resize({.rows = 50, .cols = 132}));
  ASSERT_TRUE(pty->write_all("\n"));
  output += read_to_end(*pty);
  EXPECT_NE(output.find("50 132\r\n"), std::string::npos) << output;
  ASSERT_TRUE(pty->wait());
}

TEST_F(PtyTest, HangUpEndsTheShellAndItsJobs) {
  auto pty = open_pty();
  // "survived" is printed only if the shell outlives the end of its sleep.
  ASSERT_TRUE(pty->spawn(sh("echo ready; sleep 30; echo survived")));
  std::string output;
  ASSERT_TRUE(read_until(*pty, output, "ready"));
  EXPECT_FALSE(pty->try_wait());
  pty->hang_up();
  output += read_to_end(*pty);
  EXPECT_EQ(output.find("survived"), std::string::npos);
  auto status = pty->wait();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->signal, SIGHUP);
  pty->hang_up();  // after reaping: no signal to a pid that may be reused
}

TEST_F(PtyTest, CloseMasterReleasesABlockedReaderAndHangsUpTheChild) {
  auto pty = open_pty();
  ASSERT_TRUE(pty->spawn(sh("echo ready; sleep 30")));
  std::string output;
  ASSERT_TRUE(read_until(*pty, output, "ready"));
  // The reader may be blocked in read or not yet started when the master closes; both must end it.
  // Only this thread touches output until the join.
  std::thread reader([&] { output += read_to_end(*pty); });
  pty->close_master();
  reader.join();
  EXPECT_EQ(pty->write_all("x").error(), "Bad file descriptor (os error 9)");
  EXPECT_FALSE(pty->resize({}));
  auto status = pty->wait();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->signal, SIGHUP);
}

TEST_F(PtyTest, KillSignalsTheGroup) {
  auto pty = open_pty();
  ASSERT_TRUE(pty->spawn(sh("echo ready; sleep 30")));
  std::string output;
  ASSERT_TRUE(read_until(*pty, output, "ready"));
  pty->kill(SIGKILL);
  auto status = pty->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
  // Draining after the wait returns once nothing holds the child side open, so no process of the
  // script lingers on the terminal.
  read_to_end(*pty);
}

TEST_F(PtyTest, EnvironmentAndWorkingFolderFallback) {
  auto pty = open_pty();
  PtyCommand command = sh("echo \"[$CARVIX_PTY_VAR][$(pwd)]\"");
  command_builder_env(command, "CARVIX_PTY_VAR", "first");
  command_builder_env(command, "CARVIX_PTY_VAR", "second");
  command_builder_env(command, "HOME", "/tmp");
  // The folder does not exist, so the child is expected to start in HOME, set to /tmp above. The
  // second value of the variable must win over the first.
  command.cwd = "/nonexistent-folder";
  ASSERT_TRUE(pty->spawn(command));
  EXPECT_NE(read_to_end(*pty).find("[second][/tmp]"), std::string::npos);
  ASSERT_TRUE(pty->wait());

  auto in_folder = open_pty();
  PtyCommand there = sh("pwd");
  there.cwd = "/usr";
  ASSERT_TRUE(in_folder->spawn(there));
  EXPECT_EQ(read_to_end(*in_folder), "/usr\r\n");
  ASSERT_TRUE(in_folder->wait());
}

TEST_F(PtyTest, SpawnFailures) {
  auto pty = open_pty();
  PtyCommand missing = command_builder_new("carvix-no-such-program");
  EXPECT_EQ(pty->spawn(missing).error(), "No such file or directory (os error 2)");
  missing.argv = {"/nonexistent/program"};
  EXPECT_EQ(pty->spawn(missing).error(), "No such file or directory (os error 2)");
  // Found but refused by execve: a folder is not a program.
  missing.argv = {"/tmp/"};
  EXPECT_EQ(pty->spawn(missing).error(), "Permission denied (os error 13)");
  // The explicit length 4 keeps the embedded NUL, at which a C string for execve would end early.
  missing.argv = {std::string("sh\0x", 4)};
  EXPECT_EQ(pty->spawn(missing).error(), "nul byte found in provided data");
  missing.argv = {};
  EXPECT_EQ(pty->spawn(missing).error(), "Invalid argument (os error 22)");

  // The pty stays usable after a failed start.
  ASSERT_TRUE(pty->spawn(sh("true")));
  // One pty takes one child: a second start is refused even if the first has already exited.
  EXPECT_EQ(pty->spawn(sh("true")).error(), "Device or resource busy (os error 16)");
  read_to_end(*pty);
  ASSERT_TRUE(pty->wait());

  auto unspawned = open_pty();
  // With no child started, wait reports an error, try_wait is empty and hang_up has nobody to
  // signal.
  EXPECT_EQ(unspawned->wait().error(), "No child processes (os error 10)");
  EXPECT_FALSE(unspawned->try_wait());
  unspawned->hang_up();
}

TEST(CommandBuilder, StartsFromOurEnvironment) {
  ::setenv("CARVIX_BUILDER_VAR", "a=b", 1);
  PtyCommand command = command_builder_new("/bin/sh");
  ::unsetenv("CARVIX_BUILDER_VAR");
  EXPECT_EQ(command.argv, std::vector<std::string>{"/bin/sh"});
  // The environment was copied when the builder ran, so the later unsetenv does not show. The
  // value keeps its own "=", so entries must be split at the first one only.
  EXPECT_EQ(command.env.at("CARVIX_BUILDER_VAR"), "a=b");
  EXPECT_FALSE(command.cwd);
}

}  // namespace
}  // namespace carvix
