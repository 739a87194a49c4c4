/*
 * Tests the log's write, clean and tail functions on a real file in a temporary directory, with a
 * fake clock so that whole lines can be compared. Most tests share a fixture whose AppLog points
 * into that directory. A test that needs earlier log content first creates the parent directory
 * and writes the file itself, then calls the log and compares texts, sizes or errors.
 */
#include "core/app_log.h"

#include <gtest/gtest.h>

#include "core/temp_dir_test_support.h"

namespace carvix {
namespace {

class AppLogTest : public testing::Test {
 protected:
  AppLogTest() : clock(1'700'000'000'123) {
    log.path = dir.path() / "carvix" / "carvix.log";
    log.clock = &clock;
  }
  TempDir dir;
  // log.clock is a plain pointer to this member, so clock is declared before log and is destroyed
  // after it.
  FakeClock clock;
  AppLog log;
};

TEST_F(AppLogTest, ChecksLevelBeforeSource) {
  struct Case {
    std::string level, source, error;
  };
  // With both parts wrong, as in "fatal" with "bad source", the level error must win. A source of
  // 64 letters passes and one of 65 fails.
  const std::vector<Case> cases = {
      {"Info", "ok", "Invalid application log level."},
      {"debug", "ok", "Invalid application log level."},
      {"fatal", "bad source", "Invalid application log level."},
      {"info", "", "Invalid application log source."},
      {"info", std::string(65, 'a'), "Invalid application log source."},
      {"info", "a b", "Invalid application log source."},
      {"info", "a:b", "Invalid application log source."},
      {"info", "caf\xc3\xa9", "Invalid application log source."},
      {"info", std::string(64, 'a'), ""},
      {"crash", "A-z_0.9", ""},
  };
  for (const Case& c : cases) {
    Status status = app_log_write(log, c.level, c.source, "m");
    if (c.error.empty()) {
      EXPECT_TRUE(status.has_value()) << c.level << " " << c.source << ": " << status.error();
    } else {
      ASSERT_FALSE(status.has_value()) << c.level << " " << c.source;
      EXPECT_EQ(status.error(), c.error);
    }
  }
}

TEST_F(AppLogTest, WritesOneCleanedLinePerRecord) {
  testing::internal::CaptureStderr();
  ASSERT_TRUE(app_log_write(log, "info", "renderer", "a\nb\t\xc2\x85").has_value());
  ASSERT_TRUE(app_log_write(log, "warn", "x", "c\r\nd\x7f").has_value());
  // A time before 1970 is written as 0, so -5000 gives the prefix "0".
  clock.set_unix_millis(-5000);
  ASSERT_TRUE(app_log_write(log, "error", "old", "").has_value());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "1700000000123 warn x c  d \n0 error old \n");
  EXPECT_EQ(read_text(*log.path),
            "1700000000123 info renderer a b  \n1700000000123 warn x c  d \n0 error old \n");
}

TEST(CleanLogMessage, CutsAt16384Characters) {
  EXPECT_EQ(clean_log_message(std::string(16384, 'x')), std::string(16384, 'x'));
  EXPECT_EQ(clean_log_message(std::string(20000, 'x')), std::string(16384, 'x'));
  std::string wide;
  // 16390 two-byte characters are 32780 bytes. The cut leaves 16384 characters, or 32768 bytes, so
  // the limit counts characters, not bytes.
  for (int i = 0; i < 16390; ++i) wide += "\xc3\xa9";
  std::string expected;
  for (int i = 0; i < 16384; ++i) expected += "\xc3\xa9";
  EXPECT_EQ(clean_log_message(wide), expected);
}

TEST_F(AppLogTest, RotatesOnceTheLogHasReachedOneMebibyte) {
  std::filesystem::create_directories(log.path->parent_path());
  const auto rotated = log.path->parent_path() / "carvix.log.1";
  // One byte under the limit, the record is appended: 1048575 plus the 25 bytes of the new line,
  // and carvix.log.1 keeps "older". At exactly 1048576 the log is rotated first and replaces
  // "older".
  for (std::size_t size : {std::size_t{1048575}, std::size_t{1048576}}) {
    write_text(*log.path, std::string(size, 'o'));
    write_text(rotated, "older");
    ASSERT_TRUE(app_log_write(log, "info", "s", "new").has_value());
    if (size < kAppLogRotateBytes) {
      EXPECT_EQ(std::filesystem::file_size(*log.path), size + 25) << size;
      EXPECT_EQ(read_text(rotated), "older");
    } else {
      EXPECT_EQ(read_text(*log.path), "1700000000123 info s new\n");
      EXPECT_EQ(std::filesystem::file_size(rotated), size);
    }
  }
}

TEST_F(AppLogTest, KeepsTheLogWhenTheRotatedFileCannotBeRemoved) {
  // A directory with content in the place of carvix.log.1 makes the rotation fail. The unchanged
  // size checked below shows that the new record was not appended either.
  std::filesystem::create_directories(log.path->parent_path() / "carvix.log.1" / "inside");
  write_text(*log.path, std::string(kAppLogRotateBytes, 'o'));
  Status status = app_log_write(log, "info", "s", "new");
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), "Is a directory (os error 21)");
  EXPECT_EQ(std::filesystem::file_size(*log.path), kAppLogRotateBytes);
}

TEST(AppLogWithoutPath, EchoesThenFails) {
  AppLog log;
  testing::internal::CaptureStderr();
  Status status = app_log_write(log, "warn", "s", "lost");
  const std::string echoed = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), "No writable log directory on this platform.");
  // The default AppLog uses the system clock, so only the text after the time can be matched.
  EXPECT_NE(echoed.find(" warn s lost\n"), std::string::npos);
  EXPECT_EQ(app_log_tail(log).value(), "");
}

TEST_F(AppLogTest, TailAnswersTheLast256KiBLossily) {
  EXPECT_EQ(app_log_tail(log).value(), "");  // no file yet
  std::filesystem::create_directories(log.path->parent_path());
  write_text(*log.path, "short\n");
  EXPECT_EQ(app_log_tail(log).value(), "short\n");
  // The cut falls inside the two-byte character, whose second byte reads as U+FFFD.
  write_text(*log.path, "head" + std::string("\xc3\xa9") + std::string(kAppLogTailBytes - 1, 'z'));
  // The file has 4 + 2 + 262143 = 262149 bytes, so the last 262144 start at offset 5, the second
  // byte of the character.
  EXPECT_EQ(app_log_tail(log).value(), "\xef\xbf\xbd" + std::string(kAppLogTailBytes - 1, 'z'));
}

}  // namespace
}  // namespace carvix
