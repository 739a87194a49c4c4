/*
 * Runs real shells through the session functions and checks output, exit reports and clean-up,
 * using /proc to see which processes and descriptors remain. A typical test starts a shell through
 * the fixture, types a command and waits for text or the exit message on the channel. Checks on
 * what the reader does last, such as reaping, come after join_readers.
 */
#include "terminal/pty_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "terminal/pty_reader.h"
#include "terminal/session_test_support.h"

namespace carvix {
namespace {

using namespace std::chrono_literals;

// The listing includes the descriptor of the directory iterator itself. New descriptors take the
// lowest free number, so two calls agree when nothing was leaked in between.
std::set<std::string> open_descriptors() {
  std::set<std::string> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    fds.insert(entry.path().filename().string());
  }
  return fds;
}

// The text of a /proc file, empty when the process is gone.
std::string read_proc_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buffer[1024];
  // One read of at most 1024 bytes is enough for stat, as the fields needed here stand near its
  // start.
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
}

// Live processes whose session is led by pid: the shell and everything it started. Orphaned
// zombies are skipped: they are no longer ours and wait for init to reap them.
std::vector<int> processes_in_session(int pid) {
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only all-digit names under /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = read_proc_file(entry.path() / "stat");
    // The command name is in parentheses and may contain some itself, so parsing resumes after the
    // last one: "12 (a) b) S 1 12 12" leaves "S 1 12 12".
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    int ppid = 0, pgrp = 0, session = 0;
    // The fields after the name are state, parent, process group and session, in that order.
    rest >> state >> ppid >> pgrp >> session;
    if (session == pid && state != "Z") found.push_back(std::stoi(name));
  }
  return found;
}

bool session_gone(int pid) {
  // Signalled processes take a moment to disappear, so this polls for about two seconds (200 times
  // 10 ms).
  for (int i = 0; i < 200; ++i) {
    if (processes_in_session(pid).empty()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

using PtySessionTest = SessionFixture;

TEST_F(PtySessionTest, ExitCodeArrivesOnceAfterAllOutput) {
  std::string id = start("/bin/sh");
  // The terminal echoes the typed line, but that holds "last %s" and "words" apart; only the
  // command's output can contain "last words".
  type(id, "printf 'last %s\\n' words; exit 3\r");
  ASSERT_TRUE(channel_->wait_for_exit());
  join_readers();
  EXPECT_NE(channel_->bytes().find("last words"), std::string::npos);
  ASSERT_EQ(channel_->exits().size(), 1u);
  EXPECT_EQ(channel_->exits()[0].dump(), R"({"code":3,"exited":true,"signal":null,"success":false})");
  EXPECT_FALSE(channel_->data_after_exit());
  // The ended session stays until it is closed.
  EXPECT_EQ(sessions_.entries.count(id), 1u);
  // The session still holds its side of the pseudo-terminal, so input is accepted although the
  // shell has ended.
  Status written = write_pty(sessions_, id, "x");
  EXPECT_TRUE(written.has_value());
}

TEST_F(PtySessionTest, ABurstFromTheShellArrivesWholeInMessagesOfAtMost64KiB) {
  std::string id = start("/bin/sh");
  // 200000 bytes without newlines, so the terminal passes them unchanged; then the shell ends.
  type(id, "stty -echo; head -c 200000 /dev/zero | tr '\\000' 'z'; exit 0\r");
  ASSERT_TRUE(channel_->wait_for_exit());
  join_readers();
  const std::string bytes = channel_->bytes();
  // A search, because the prompt and the echoed command may come before the run; a single lost or
  // foreign byte inside it would break the match.
  EXPECT_NE(bytes.find(std::string(200000, 'z')), std::string::npos);
  for (std::size_t size : channel_->sizes()) EXPECT_LE(size, 65536u);
  EXPECT_TRUE(channel_->exits()[0]["success"].get<bool>());
}

TEST_F(PtySessionTest, ClosingLeavesNoProcessFolderOrDescriptor) {
  // Taken before the session opens anything, to be compared once the reader has finished.
  const std::set<std::string> before = open_descriptors();
  std::string id = start("/bin/bash");
  auto session = sessions_.entries.at(id);
  const int pid = static_cast<int>(session->pid);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(session->integration_dir.has_value());
  const std::filesystem::path folder = *session->integration_dir;
  // Mode 0700: other users can neither list nor enter the folder.
  EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
  // A foreground job and a background job are running when the pane closes.
  ASSERT_NE(channel_->wait_for("\x1b]133;A\a"), std::string::npos);
  type(id, "sleep 300 & sleep 301\r");
  // The first marker shows that the prompt is ready for input, this one that the typed line has
  // begun to run. Closing earlier could hang up the shell before there were jobs to clean up.
  ASSERT_NE(channel_->wait_for("\x1b]133;C\a"), std::string::npos);
  // Drops the test's own reference, so that it does not keep the session and its Pty alive past
  // the close.
  session.reset();

  close_pty(sessions_, id);
  EXPECT_EQ(sessions_.entries.count(id), 0u);
  EXPECT_FALSE(std::filesystem::exists(folder));
  // The grace period, the kill and the reaping all happen in the reader task, so the process
  // checks below hold only after it is joined.
  join_readers();
  ASSERT_EQ(channel_->exits().size(), 1u);
  bool gone = session_gone(pid);
  EXPECT_TRUE(gone);
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));  // reaped, not a zombie
  if (!gone) {
    // On failure the survivors are named in the report and killed, so a sleep of 300 seconds does
    // not outlast the test.
    for (int p : processes_in_session(pid)) {
      ADD_FAILURE() << read_proc_file("/proc/" + std::to_string(p) + "/cmdline");
      ::kill(p, SIGKILL);
    }
  }
  EXPECT_EQ(open_descriptors(), before);
}

TEST_F(PtySessionTest, EnvironmentThresholdAndLanguage) {
  env_.set("LANG", "C.UTF-8");
  CreatePtyRequest request;
  request.command_duration_threshold = 0.5;
  std::string id = start("/bin/sh", request);
  // The echoed line shows only the variable names, so the expected values can come only from the
  // shell's expansion.
  type(id,
       "printf '<%s|%s|%s|%s|%s|%s>' \"$TERM\" \"$COLORTERM\" \"$LANG\" \"$TERM_PROGRAM\" "
       "\"$TERM_PROGRAM_VERSION\" \"$CARVIX_DURATION_THRESHOLD\"; exit\r");
  EXPECT_NE(channel_->wait_for("<xterm-256color|truecolor|C.UTF-8|carvix|0.6.2|0.5>"), std::string::npos);
}

TEST_F(PtySessionTest, WorkingFolderSizeAndSessionCommands) {
  CreatePtyRequest request;
  // Rows come before columns, the order in which stty size prints them.
  request.size = {30, 100, 0, 0};
  request.cwd = (home_.path() / "no-such-folder").string();
  std::string id = start("/bin/sh", request);
  // A folder that does not exist starts the shell at home, but the session keeps the text given.
  EXPECT_EQ(get_session_cwd(sessions_, id), request.cwd);
  type(id, "stty size; pwd\r");
  std::size_t at = channel_->wait_for("30 100");
  EXPECT_NE(at, std::string::npos);
  // Searching from the place where the size was found makes sure the folder comes from the pwd
  // that ran after it.
  EXPECT_NE(channel_->wait_for((home_.path() / "home").string(), at), std::string::npos);

  ASSERT_TRUE(resize_pty(sessions_, id, {40, 120, 0, 0}).has_value());
  type(id, "stty size\r");
  EXPECT_NE(channel_->wait_for("40 120"), std::string::npos);

  update_session_cwd(sessions_, id, "/tmp");
  EXPECT_EQ(get_session_cwd(sessions_, id), "/tmp");

  FakeClock clock;
  // The literal is split because "\x03b" would be read as one hex escape. The length 3 covers 'a',
  // the interrupt byte and 'b', so an interrupt in the middle of an input counts too.
  ASSERT_TRUE(write_pty(sessions_, id,
                        std::string_view("a\x03"
                                         "b",
                                         3),
                        clock)
                  .has_value());
  // The fake clock does not move by itself, so the deadline can be compared exactly.
  EXPECT_EQ(sessions_.entries.at(id)->suppress_until->load(), now_millis(clock) + 600);
}

TEST_F(PtySessionTest, UnknownSessions) {
  EXPECT_EQ(write_pty(sessions_, "nope", "x").error(), "Session not found: nope");
  EXPECT_EQ(resize_pty(sessions_, "nope", {}).error(), "Session not found: nope");
  EXPECT_EQ(get_session_cwd(sessions_, "nope"), std::nullopt);
  // Must not create an entry; the empty table below confirms it.
  update_session_cwd(sessions_, "nope", "/tmp");
  close_pty(sessions_, "nope");
  EXPECT_TRUE(sessions_.entries.empty());

  std::string id = start("/bin/sh");
  EXPECT_EQ(get_session_cwd(sessions_, id), std::nullopt);
}

TEST_F(PtySessionTest, FailedSpawnRemovesTheIntegrationFolder) {
  // The stem is "bash", so the integration folder is written before the spawn fails on the missing
  // program.
  env_.set("SHELL", "/nonexistent/bash");
  auto id = create_pty(sessions_, {}, channel_, services_);
  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(id.error(), "Failed to spawn shell /nonexistent/bash: No such file or directory (os error 2)");
  EXPECT_TRUE(std::filesystem::is_empty(home_.path() / "tmp"));
  // The reader is handed over only after a successful spawn.
  EXPECT_TRUE(readers_.empty());
}

TEST_F(PtySessionTest, ClosedBeforeTheReaderStartsSendsNothingAndReapsTheShell) {
  // Holding the task back instead of running it puts the close reliably before the reader's start.
  std::vector<std::function<void()>> held;
  services_.run_reader = [&](std::function<void()> reader) { held.push_back(std::move(reader)); };
  std::string id = start("/bin/sh");
  const int pid = static_cast<int>(sessions_.entries.at(id)->pid);
  close_pty(sessions_, id);
  ASSERT_EQ(held.size(), 1u);
  // Runs on this thread and returns only when the shell has been waited for, so the /proc check
  // needs no polling.
  held[0]();
  EXPECT_TRUE(channel_->bytes().empty());
  EXPECT_TRUE(channel_->exits().empty());
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));
}

}  // namespace
}  // namespace carvix
