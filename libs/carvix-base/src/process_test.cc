/*
 * Exercises the process runner against real programs such as sh, cat, true and sleep. Most cases
 * go through run_process and compare captured bytes, exit status and the timeout flag; the last
 * one drives spawn_piped, write_to_pipe, wait_child and kill_process_group by hand. The fixture
 * counts open descriptors before and after each test, so a test has to close whatever it opens or
 * receives. The tests need a Linux system with /proc mounted.
 */
#include "carvix/base/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace carvix {
namespace {

int open_fd_count() {
  int count = 0;
  // The count includes the dot entries and the descriptor of this listing. They are the same in
  // each call, so they cancel out when two counts are compared.
  DIR* dir = opendir("/proc/self/fd");
  while (readdir(dir)) ++count;
  closedir(dir);
  return count;
}

ProcessSpec sh(std::string script) { return ProcessSpec{.program = "sh", .args = {"-c", std::move(script)}}; }

// Every test checks that no descriptor of ours is left open afterwards.
class RunProcess : public ::testing::Test {
 protected:
  void SetUp() override { fds_before_ = open_fd_count(); }
  void TearDown() override { EXPECT_EQ(open_fd_count(), fds_before_); }
  int fds_before_ = 0;
};

TEST_F(RunProcess, CapturesBothStreamsExitCodeAndSignal) {
  auto out = run_process(sh("printf out; printf err >&2; exit 3"));
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->stdout_data, "out");
  EXPECT_EQ(out->stderr_data, "err");
  EXPECT_EQ(out->status.code, 3);
  EXPECT_FALSE(out->status.signal);
  EXPECT_FALSE(out->status.success());
  EXPECT_FALSE(out->timed_out);

  // $$ is the shell's own pid, so the shell itself dies by the signal and has no exit code.
  auto killed = run_process(sh("kill -TERM $$"));
  ASSERT_TRUE(killed) << killed.error();
  EXPECT_FALSE(killed->status.code);
  EXPECT_EQ(killed->status.signal, SIGTERM);

  auto ok = run_process({.program = "true"});
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->status.success());
}

// Each stream carries 4 MiB, far beyond the 64 KiB a Linux pipe holds by default, so the child
// blocks whenever its current stream is not being drained.
TEST_F(RunProcess, LargeOutputOnBothPipesAndLargeStdinDoNotDeadlock) {
  // stderr first: a runner that read stdout to its end before stderr would stall here.
  auto out = run_process(sh("head -c 4194304 /dev/zero >&2; head -c 4194304 /dev/zero"));
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->stdout_data.size(), 4194304u);
  EXPECT_EQ(out->stderr_data.size(), 4194304u);

  // cat writes back while we are still writing: input and output must progress together.
  std::string input(8 << 20, 'x');
  // Marks scattered through the text make lost or reordered chunks visible, which a run of equal
  // letters would hide.
  for (std::size_t i = 0; i < input.size(); i += 4099) input[i] = static_cast<char>(i % 251);
  auto echoed = run_process({.program = "cat", .stdin_data = input});
  ASSERT_TRUE(echoed) << echoed.error();
  // Comparing inside EXPECT_TRUE keeps the 8 MiB strings out of a failure message.
  EXPECT_TRUE(echoed->stdout_data == input);
}

TEST_F(RunProcess, StdinBytesOrNullDevice) {
  // The explicit length is needed because construction from the literal alone would stop at the
  // NUL and keep only "a".
  std::string bytes("a\0b\nc", 5);
  auto fed = run_process({.program = "cat", .stdin_data = bytes});
  ASSERT_TRUE(fed);
  EXPECT_EQ(fed->stdout_data, bytes);

  // Present but empty data takes a different path from absent data: a pipe is created and closed
  // straight away, where absent data means /dev/null.
  auto empty = run_process({.program = "cat", .stdin_data = std::string()});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->stdout_data, "");

  // Without stdin data the child reads end of input at once.
  auto null_in = run_process({.program = "cat"});
  ASSERT_TRUE(null_in);
  EXPECT_EQ(null_in->stdout_data, "");
  EXPECT_TRUE(null_in->status.success());

  // A child that exits without reading its input is no error (and no SIGPIPE for us).
  auto ignored = run_process({.program = "true", .stdin_data = std::string(1 << 20, 'y')});
  // 1 MiB does not fit into a default pipe, so the write cannot finish without a reader and has to
  // end in EPIPE.
  ASSERT_TRUE(ignored);
  EXPECT_TRUE(ignored->status.success());
}

// The shell prints the pid of its background sleep, so the test can check that process as well as
// the direct child.
TEST_F(RunProcess, TimeoutKillsTheWholeProcessGroup) {
  auto out = run_process({.program = "sh",
                          .args = {"-c", "sleep 30 & echo $!; wait"},
                          .timeout = std::chrono::milliseconds(300)});
  ASSERT_TRUE(out) << out.error();
  EXPECT_TRUE(out->timed_out);
  EXPECT_EQ(out->status.signal, SIGKILL);
  // Output captured before the deadline is kept, and stoi stops at the trailing newline.
  pid_t grandchild = std::stoi(out->stdout_data);
  // The background sleep was killed with its parent: wait (bounded) for it to be gone.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, grandchild, 0));
  // A pidfd becomes readable when its process ends. The 10 second bound is well below the 30
  // second sleep, so a sleep that merely ran out cannot pass as killed.
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 10000), 1) << "background child survived the time limit";
    close(pidfd);
  } else {
    // The process was already gone and reaped before it could be opened.
    EXPECT_EQ(errno, ESRCH);
  }

  // The limit holds for a child without pipes to watch, too.
  auto no_pipes = run_process({.program = "sh",
                               .args = {"-c", "exec >&- 2>&-; sleep 30"},
                               .timeout = std::chrono::milliseconds(200)});
  // The shell closed its stdout and stderr at once, so both pipes reach end of file long before
  // the limit and only watching the exit is left.
  ASSERT_TRUE(no_pipes);
  EXPECT_TRUE(no_pipes->timed_out);
  // With inherited output and no stdin data there is not a single pipe in the loop.
  auto inherited = run_process({.program = "sleep",
                                .args = {"30"},
                                .timeout = std::chrono::milliseconds(200),
                                .inherit_output = true});
  ASSERT_TRUE(inherited);
  EXPECT_TRUE(inherited->timed_out);
  EXPECT_EQ(inherited->status.signal, SIGKILL);

  // The exit has to end the wait here; the limit is far away.
  auto quick = run_process({.program = "true", .timeout = std::chrono::milliseconds(10000)});
  ASSERT_TRUE(quick);
  EXPECT_FALSE(quick->timed_out);
  EXPECT_TRUE(quick->status.success());
}

TEST_F(RunProcess, RefusesNulBytesAndReportsSpawnFailures) {
  const std::string nul("a\0b", 3);
  EXPECT_EQ(run_process({.program = nul}).error(), "nul byte found in provided data");
  EXPECT_EQ(run_process({.program = "echo", .args = {"ok", nul}}).error(), "nul byte found in provided data");
  EXPECT_EQ(spawn_piped({.program = "echo", .args = {nul}}).error(), "nul byte found in provided data");

  EXPECT_EQ(run_process({.program = "carvix-no-such-program"}).error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(run_process({.program = "/nonexistent/prog"}).error(), "No such file or directory (os error 2)");
  // A missing folder fails in the child before exec and gives the same text as a missing program.
  EXPECT_EQ(run_process({.program = "true", .cwd = "/nonexistent-dir"}).error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(spawn_piped({.program = "carvix-no-such-program"}).error(),
            "No such file or directory (os error 2)");
}

TEST_F(RunProcess, EnvironmentAndWorkingFolder) {
  ::setenv("CARVIX_TEST_KEEP", "kept", 1);
  ::setenv("CARVIX_TEST_DROP", "dropped", 1);
  // ${NAME-unset} prints the fallback only if the variable is absent, so an empty value would not
  // pass for a removed one. A is set twice to show that the later value wins.
  auto out = run_process({.program = "sh",
                          .args = {"-c", "echo \"$CARVIX_TEST_KEEP ${CARVIX_TEST_DROP-unset} $A $(pwd)\""},
                          .cwd = "/tmp",
                          .env_set = {{"A", "1"}, {"A", "2"}},
                          .env_unset = {"CARVIX_TEST_DROP"}});
  ::unsetenv("CARVIX_TEST_KEEP");
  ::unsetenv("CARVIX_TEST_DROP");
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->stdout_data, "kept unset 2 /tmp\n");
}

TEST_F(RunProcess, ChildSeesOnlyItsStandardStreams) {
  int stray = dup(STDERR_FILENO);  // a descriptor without O_CLOEXEC
  ASSERT_GE(stray, 0);
  auto out = run_process(sh("ls /proc/$$/fd"));
  // Closed before the assertion, because a failing ASSERT leaves the test and would skip it.
  close(stray);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->stdout_data, "0\n1\n2\n");
}

TEST_F(RunProcess, SpawnPipedChildInItsOwnGroup) {
  // Relies on the defaults of PipedSpec: three pipes and a process group of its own.
  auto child = spawn_piped({.program = "cat"});
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(getpgid(child->pid), child->pid);
  ASSERT_TRUE(write_to_pipe(child->stdin_fd, "ping"));
  // cat ends only at end of input, so without this close the read loop below would never finish.
  close(child->stdin_fd);
  std::string got;
  char buffer[64];
  ssize_t n;
  while ((n = read(child->stdout_fd, buffer, sizeof buffer)) > 0)
    got.append(buffer, static_cast<std::size_t>(n));
  EXPECT_EQ(got, "ping");
  close(child->stdout_fd);
  close(child->stderr_fd);
  auto status = wait_child(child->pid);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());

  auto sleeper = spawn_piped(
      {.program = "sleep", .args = {"30"}, .pipe_stdin = false, .pipe_stdout = false, .pipe_stderr = false});
  ASSERT_TRUE(sleeper);
  // Streams that were not piped come back as -1, so there is nothing to close for this child.
  EXPECT_EQ(sleeper->stdin_fd, -1);
  kill_process_group(sleeper->pid, SIGKILL);
  auto killed = wait_child(sleeper->pid);
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->signal, SIGKILL);

  // The wait above already reaped the child, so the kernel no longer knows it as ours.
  EXPECT_EQ(wait_child(sleeper->pid).error(), "No child processes (os error 10)");

  // Writing to a child that is gone fails instead of raising SIGPIPE.
  auto gone = spawn_piped({.program = "true", .pipe_stdout = false, .pipe_stderr = false});
  ASSERT_TRUE(gone);
  // Waiting first makes sure the child's read end is closed, so the write below is bound to hit a
  // broken pipe.
  ASSERT_TRUE(wait_child(gone->pid));
  EXPECT_EQ(write_to_pipe(gone->stdin_fd, "data").error(), "Broken pipe (os error 32)");
  close(gone->stdin_fd);
}

}  // namespace
}  // namespace carvix
