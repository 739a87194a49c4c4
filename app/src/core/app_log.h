// The application log: one line per record ("MILLIS LEVEL SOURCE MESSAGE") appended to carvix.log
// in the log directory, rotated to carvix.log.1 at 1 MiB, warnings and worse echoed to stderr.
// Every writer (page, watchdog, library-log facade, crash hook) goes through app_log_write; the
// shared write lock serialises directory creation, rotation and append across all AppLog copies.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "carvix/base/clock.h"
#include "carvix/base/json.h"
#include "carvix/base/result.h"

namespace carvix {

inline constexpr std::uintmax_t kAppLogRotateBytes = 1024 * 1024;
inline constexpr std::size_t kAppLogMessageChars = 16384;
inline constexpr std::size_t kAppLogTailBytes = 262144;

struct AppLog {
  std::optional<std::filesystem::path> path;  // none: no log directory
  std::shared_ptr<std::timed_mutex> write_lock = std::make_shared<std::timed_mutex>();
  const Clock* clock = &system_clock();
};

// The log at start-up: carvix.log in the log directory, or no path when it is unknown.
AppLog make_app_log();

// Checks level ("info", "warn", "error", "crash") and source (1 to 64 of [A-Za-z0-9._-]),
// cleans the message (controls to spaces, cut at 16384 characters), echoes warn and worse to
// stderr, rotates and appends. lock_wait bounds the wait for the write lock; without it the call
// waits as long as needed (the crash hook passes a bound so a crash under the lock cannot hang).
Status app_log_write(const AppLog& log, std::string_view level, std::string_view source,
                     std::string_view message,
                     std::optional<std::chrono::milliseconds> lock_wait = std::nullopt);

// The cleaned message text as app_log_write writes it.
std::string clean_log_message(std::string_view message);

bool is_valid_log_source(std::string_view source);

// application_log_tail: the last 256 KiB of the current log as lossy UTF-8; "" when there is no
// path or no file; other read errors as their text.
Result<std::string> app_log_tail(const AppLog& log);

}  // namespace carvix
