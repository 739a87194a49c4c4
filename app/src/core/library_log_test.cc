/*
 * Checks how a library target becomes a log source, and which records reach a log file through the
 * facade, both by direct call and through GLib's own g_log.
 */
#include "core/library_log.h"

#include <glib.h>

#include <gtest/gtest.h>

#include "core/temp_dir_test_support.h"

namespace carvix {
namespace {

TEST(LogFacadeSource, TakesTheTargetsHead) {
  // The empty target and the one with no allowed character before "::" both fall back to "log". In
  // "a b:c" a single colon does not split, so the space and the colon are just dropped, giving
  // "abc".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"alpha::beta::gamma", "dep.alpha"},
      {"alpha-1", "dep.alpha-1"},
      {"GLib-GObject", "dep.GLib-GObject"},
      {"", "log"},
      {"\xc3\xa9\xc3\xa8 ::x", "log"},
      {"a b:c", "dep.abc"},
      {std::string(80, 'k'), "dep." + std::string(56, 'k')},
  };
  for (const auto& [target, source] : cases) EXPECT_EQ(log_facade_source(target), source) << target;
}

TEST(LibraryLog, PassesOnlyWarningsAndErrorsIntoTheLog) {
  TempDir dir;
  FakeClock clock(5);
  AppLog log;
  log.path = dir.path() / "carvix.log";
  log.clock = &clock;
  testing::internal::CaptureStderr();
  // These direct calls must leave no line, which the exact comparison of the file at the end
  // proves.
  for (auto level : {LibraryLogLevel::info, LibraryLogLevel::debug, LibraryLogLevel::trace}) {
    log_facade_record(log, level, "x", "quiet");
  }
  ASSERT_TRUE(install_library_log(log));
  // The pointer set by the first call makes the second fail. Installation lasts for the whole
  // process, so another test in the same binary could not install its own log.
  EXPECT_FALSE(install_library_log(log));
  g_log("Gtk", G_LOG_LEVEL_WARNING, "widget %s", "odd");
  g_log("GLib-GObject", G_LOG_LEVEL_CRITICAL, "assertion failed");
  g_log("Gtk", G_LOG_LEVEL_MESSAGE, "chatty");
  g_log(nullptr, G_LOG_LEVEL_DEBUG, "debug");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_text(*log.path), "5 warn dep.Gtk widget odd\n5 error dep.GLib-GObject assertion failed\n");
}

}  // namespace
}  // namespace carvix
