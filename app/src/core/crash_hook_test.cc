/*
 * Tests the report text directly and the hook by real crashes. Since the hook ends its process,
 * each crash runs in a forked child with a fresh directory; the parent then reads the wait status
 * and the two files the child left behind.
 */
#include "core/crash_hook.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "core/temp_dir_test_support.h"

namespace carvix {
namespace {

TEST(CrashBlock, HasTheHeaderDescriptionAndTrace) {
  CrashInfo crash{"src/x.cc", 10, 5, "boom"};
  EXPECT_EQ(
      crash_block(crash, 1700000000, "  0: frame"),
      "\n--- panic at unix 1700000000 (carvix 0.6.2) ---\npanicked at src/x.cc:10:5:\nboom\n  0: frame\n");
  // Without a message the description also loses the colon and line break that introduce it.
  crash.message.reset();
  EXPECT_EQ(crash_description(crash), "panicked at src/x.cc:10:5");
}

// Runs crash() in a child process with the hook installed and the log directory in dir; answers
// the child's wait status.
int crash_in_child(const std::filesystem::path& dir, void (*crash)()) {
  const pid_t pid = ::fork();
  // The child points the state directory at dir, so that crash.log lands beside carvix.log, and
  // silences stderr. Its _exit(0) is reached if crash() returns, which the parent notices as a
  // child not ended by a signal.
  if (pid == 0) {
    ::setenv("XDG_STATE_HOME", dir.c_str(), 1);
    ::dup2(::open("/dev/null", O_WRONLY), STDERR_FILENO);
    AppLog log;
    log.path = dir / "carvix" / "carvix.log";
    install_crash_hook(log);
    crash();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// Thrown on a thread of its own, as a failing worker would.
void throw_uncaught() {
  // The exception leaves the thread's function, which calls std::terminate, so join() never
  // returns.
  std::thread([] { throw std::runtime_error("kaput"); }).join();
}
void raise_segv() { ::raise(SIGSEGV); }
void call_fatal() { fatal_error("setup failed"); }

TEST(CrashHook, LeavesTheRecordAndTheBlockThenEndsTheProcess) {
  struct Case {
    void (*crash)();
    int signal;
    std::string record_part;
  };
  // The expected signal is the one that finally ends the child: a raised SIGSEGV is raised again
  // after the report, while the other two end in abort().
  const std::vector<Case> cases = {
      {throw_uncaught, SIGABRT, "uncaught exception of type std::runtime_error: kaput (<unknown>:0:0)"},
      {raise_segv, SIGSEGV, "panicked at <signal>:0:0: fatal signal 11 (SIGSEGV) (<signal>:0:0)"},
      {call_fatal, SIGABRT, "crash_hook_test.cc:"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const int status = crash_in_child(dir.path(), c.crash);
    ASSERT_TRUE(WIFSIGNALED(status)) << c.record_part;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    const std::string record = read_text(dir.path() / "carvix" / "carvix.log");
    EXPECT_NE(record.find(" crash native.panic panicked at "), std::string::npos) << record;
    EXPECT_NE(record.find(c.record_part), std::string::npos) << record;
    // The description holds a line break, but the log record must remain one line.
    EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 1) << record;
    const std::string block = read_text(dir.path() / "carvix" / "crash.log");
    EXPECT_EQ(block.rfind("\n--- panic at unix ", 0), 0u) << block;
    EXPECT_NE(block.find(" (carvix 0.6.2) ---\npanicked at "), std::string::npos) << block;
    // Frame 1 proves the trace has at least two frames.
    EXPECT_NE(block.find("  1: "), std::string::npos) << block;  // a stack trace follows
  }
}

}  // namespace
}  // namespace carvix
