/*
 * Drives the watchdog with a fake clock and a real log file in a temporary folder, then compares
 * the lines written. Time moves only when a test advances the clock, so the thresholds are checked
 * exactly and without waiting. Tests that log usually read the new lines after each step, because
 * new_lines remembers how far it has read and returns only what came later. Standard error is
 * captured around the tests that check log output.
 */
#include "core/watchdog.h"

#include <gtest/gtest.h>

#include "core/temp_dir_test_support.h"

namespace carvix {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Shared setup: the log and the watchdog both use the same fake clock, so timestamps and silences
// agree. clock is declared before watchdog because members are built in declaration order and the
// watchdog keeps a pointer to it.
class WatchdogTest : public testing::Test {
 protected:
  WatchdogTest() : clock(1000), watchdog(clock) {
    log.path = dir.path() / "carvix.log";
    log.clock = &clock;
  }

  // The log lines written since the last call, without the time field.
  std::vector<std::string> new_lines() {
    std::vector<std::string> lines;
    const std::string text = read_text(*log.path);
    // Starts where the last call stopped. Only text ending in a newline is taken, so an unfinished
    // line would be left for the next call.
    std::size_t start = consumed;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = text.substr(start, end - start);
      // Cuts everything up to the first space, which is the time field.
      lines.push_back(line.substr(line.find(' ') + 1));
    }
    consumed = start;
    return lines;
  }

  void beat(const std::string& label, std::optional<std::vector<std::string>> crumbs = std::nullopt,
            bool hidden = false) {
    watchdog.heartbeat(label, std::move(crumbs), hidden, log);
  }

  // Passes every 2 s while moving the clock on by `total`.
  void run_passes(milliseconds total, const std::vector<std::string>& labels = {"main"}) {
    // Advances before each pass, so a total of 6 s gives passes at 2, 4 and 6 s from the starting
    // point.
    for (milliseconds done{0}; done < total; done += kWatchdogPeriod) {
      clock.advance(kWatchdogPeriod);
      watchdog.pass(labels, log, &state);
    }
  }

  TempDir dir;
  FakeClock clock;
  AppLog log;
  AppState state;
  Watchdog watchdog;
  std::size_t consumed = 0;
};

// Follows one window through ready, hang, continued silence, resumption and a second hang.
TEST_F(WatchdogTest, ReportsAHangOncePerSilenceAndTheResumption) {
  testing::internal::CaptureStderr();
  beat("main", std::vector<std::string>{"12:00:00.000 I app: start", "12:00:01.000 W tab: slow"});
  EXPECT_EQ(new_lines(), std::vector<std::string>{"info renderer.ready [main] renderer live (carvix 0.6.2)"});

  // 7.9 s is cut to 7 whole seconds, one short of the limit; the 100 ms added further down makes
  // it exactly 8.0.
  clock.advance(milliseconds(7900));
  watchdog.pass({"main"}, log, &state);
  EXPECT_TRUE(new_lines().empty());

  // A null session is enough here, since the report uses only the number of entries.
  state.sessions->entries["s1"] = nullptr;
  state.agents->insert("w1", AgentHandle{});
  state.agents->insert("w2", AgentHandle{});
  clock.advance(milliseconds(100));
  watchdog.pass({"main"}, log, &state);
  EXPECT_EQ(new_lines(),
            std::vector<std::string>{
                "crash renderer.hang [main] renderer unresponsive for 8.0s | pty sessions=1 agents=2 | "
                "breadcrumbs: 12:00:00.000 I app: start -> 12:00:01.000 W tab: slow"});
  // The silence grows from 8 s to 28 s, but the reported flag keeps the ten passes quiet.
  run_passes(seconds(20));
  EXPECT_TRUE(new_lines().empty());

  // 8.0 + 20 + 0.3 s since the last beat gives the 28.3 in the resumption line.
  clock.advance(milliseconds(300));
  beat("main");
  EXPECT_EQ(new_lines(),
            std::vector<std::string>{"warn renderer.resumed [main] renderer resumed after 28.3s blocked"});
  // Counts from the resuming beat: 6 s is still under the limit, and the next 2 s reach it.
  run_passes(seconds(6));
  EXPECT_TRUE(new_lines().empty());
  run_passes(seconds(2));
  EXPECT_EQ(new_lines().size(), 1u);  // re-armed after the resumption
  testing::internal::GetCapturedStderr();
}

TEST_F(WatchdogTest, HiddenWindowsGetTheLongThreshold) {
  testing::internal::CaptureStderr();
  beat("main", std::nullopt, true);
  new_lines();
  // 89 s would be a hang for a visible window, but the hidden limit is 90, reached by the extra
  // second.
  clock.advance(seconds(89));
  watchdog.pass({"main"}, log, &state);
  EXPECT_TRUE(new_lines().empty());
  clock.advance(seconds(1));
  watchdog.pass({"main"}, log, &state);
  EXPECT_EQ(new_lines(),
            std::vector<std::string>{"warn renderer.silent [main] renderer hidden and silent for 90.0s | "
                                     "pty sessions=0 agents=0 | breadcrumbs: none"});
  // A beat without `hidden` makes the window visible again.
  beat("main");
  new_lines();
  clock.advance(seconds(8));
  watchdog.pass({"main"}, log, &state);
  // The first 38 characters are enough to tell a hang from a hidden silence.
  EXPECT_EQ(new_lines().at(0).substr(0, 38), "crash renderer.hang [main] renderer un");
  testing::internal::GetCapturedStderr();
}

TEST_F(WatchdogTest, ShowsLockedTablesWithoutWaiting) {
  testing::internal::CaptureStderr();
  beat("main");
  new_lines();
  std::lock_guard hold(state.sessions->mutex);
  clock.advance(seconds(9));
  watchdog.pass({"main"}, log, &state);
  EXPECT_NE(new_lines().at(0).find("| pty sessions=locked agents=0 |"), std::string::npos);
  EXPECT_EQ(watchdog_counts(nullptr), "state unavailable");
  testing::internal::GetCapturedStderr();
}

TEST_F(WatchdogTest, ReportsOnlyVanishedWindowsThatWereReported) {
  testing::internal::CaptureStderr();
  beat("main");
  beat("main-2");
  new_lines();
  clock.advance(seconds(8));
  // Refreshes only this window, so at the pass main is 8 s silent and main-2 is 0 s.
  beat("main-2");
  watchdog.pass({"main", "main-2"}, log, &state);
  EXPECT_EQ(new_lines().size(), 1u);  // main hung
  // Both windows are missing now, but main-2 was never reported and so leaves no line.
  watchdog.pass({}, log, &state);
  EXPECT_EQ(new_lines(),
            std::vector<std::string>{"crash renderer.gone [main] window disappeared while unresponsive"});
  // Opened again under the same label: a new entry.
  beat("main");
  EXPECT_EQ(new_lines(), std::vector<std::string>{"info renderer.ready [main] renderer live (carvix 0.6.2)"});
  testing::internal::GetCapturedStderr();
}

TEST_F(WatchdogTest, KeepsTheLast40BreadcrumbsAndTheListWhenNoneCome) {
  std::vector<std::string> crumbs;
  for (int i = 0; i < 45; ++i) crumbs.push_back("c" + std::to_string(i));
  beat("main", crumbs);
  // Sends no list, which must leave the stored one untouched.
  beat("main");
  std::lock_guard lock(watchdog.table()->mutex);
  const auto& kept = watchdog.table()->entries.at("main").breadcrumbs;
  ASSERT_EQ(kept.size(), 40u);
  // 45 crumbs minus the 5 oldest leaves c5 to c44.
  EXPECT_EQ(kept.front(), "c5");
  EXPECT_EQ(kept.back(), "c44");
}

TEST(FormatSilenceSeconds, OneDecimal) {
  EXPECT_EQ(format_silence_seconds(milliseconds(12345)), "12.3");
  EXPECT_EQ(format_silence_seconds(milliseconds(8000)), "8.0");
  EXPECT_EQ(format_silence_seconds(milliseconds(0)), "0.0");
}

}  // namespace
}  // namespace carvix
