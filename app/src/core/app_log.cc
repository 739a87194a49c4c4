/*
 * Writes log lines of the form "millis level source message" and reads back the end of the log. A
 * write checks its arguments, cleans the message, copies lines above info to standard error and
 * then rotates and appends under the write lock. Rotation keeps one older file, named with the
 * suffix ".1".
 */
#include "core/app_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "carvix/base/files.h"
#include "carvix/base/text.h"

namespace carvix {
namespace {

bool is_valid_level(std::string_view level) {
  return level == "info" || level == "warn" || level == "error" || level == "crash";
}

// Spelled out as ASCII ranges, so the result does not depend on the locale.
bool is_source_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// Goes on after a partial or interrupted write. Other errors are dropped, so a broken standard
// error cannot stop the file write.
void write_all_fd(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string error_code_text(const std::error_code& ec) { return os_error_text(ec.value()); }

// Steps done under the write lock: directory, rotation, append.
Status write_locked(const std::filesystem::path& path, const std::string& line) {
  namespace fs = std::filesystem;
  const fs::path parent = path.parent_path();
  // A bare file name has no parent and is refused.
  if (parent.empty()) return fail("Application log directory is unavailable.");
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return fail(error_code_text(ec));

  struct stat info;
  // The size is checked before the append, so the file can pass the limit by the line that
  // follows; the next write then rotates it.
  if (::stat(path.c_str(), &info) == 0 && static_cast<std::uintmax_t>(info.st_size) >= kAppLogRotateBytes) {
    const std::string name = path.has_filename() ? path.filename().string() : std::string("carvix.log");
    const fs::path rotated = parent / (name + ".1");
    // Removes the previous backup; having none yet is fine.
    if (::unlink(rotated.c_str()) != 0 && errno != ENOENT) return fail(os_error_text(errno));
    if (::rename(path.c_str(), rotated.c_str()) != 0) return fail(os_error_text(errno));
  }

  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return fail(os_error_text(errno));
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved because close may change errno.
      const int saved = errno;
      ::close(fd);
      return fail(os_error_text(saved));
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // Success is reported only after the line has been flushed to storage.
  if (::fsync(fd) != 0) {
    const int saved = errno;
    ::close(fd);
    return fail(os_error_text(saved));
  }
  // On Linux an interrupted close has already released the descriptor, so it counts as done.
  if (::close(fd) != 0 && errno != EINTR) return fail(os_error_text(errno));
  return {};
}

}  // namespace

// Without a log directory the path stays empty: writes then return an error, and the tail is
// empty.
AppLog make_app_log() {
  AppLog log;
  if (auto dir = log_dir()) log.path = *dir / "carvix.log";
  return log;
}

// Takes 1 to 64 bytes. Spaces are refused, which keeps the source a single field of the line.
bool is_valid_log_source(std::string_view source) {
  if (source.empty() || source.size() > 64) return false;
  for (unsigned char c : source) {
    if (!is_source_byte(c)) return false;
  }
  return true;
}

// The limit counts code points, not bytes. Control characters, including DEL and 0x80 to 0x9F,
// become spaces, so "a\nb" turns into "a b" and a message stays on one line.
std::string clean_log_message(std::string_view message) {
  std::string out;
  out.reserve(std::min(message.size(), kAppLogMessageChars));
  std::size_t taken = 0;
  for (char32_t c : utf8_to_u32(message)) {
    if (taken == kAppLogMessageChars) break;
    ++taken;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      out.push_back(' ');
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

Status app_log_write(const AppLog& log, std::string_view level, std::string_view source,
                     std::string_view message, std::optional<std::chrono::milliseconds> lock_wait) {
  if (!is_valid_level(level)) return fail("Invalid application log level.");
  if (!is_valid_log_source(source)) return fail("Invalid application log source.");

  // A clock set before 1970 gives 0, not a negative number.
  const std::int64_t millis = std::max<std::int64_t>(0, log.clock->unix_millis());
  std::string line = std::to_string(millis);
  line += ' ';
  line += level;
  line += ' ';
  line += source;
  line += ' ';
  line += clean_log_message(message);
  line += '\n';

  if (level != "info") write_all_fd(STDERR_FILENO, line);  // one write, so lines never interleave

  if (!log.path) return fail("No writable log directory on this platform.");

  // Starts unlocked so that the branch below can choose between a bounded wait and a blocking one.
  std::unique_lock lock(*log.write_lock, std::defer_lock);
  if (lock_wait) {
    (void)lock.try_lock_for(*lock_wait);  // write without the lock rather than hang
  } else {
    lock.lock();
  }
  return write_locked(*log.path, line);
}

Result<std::string> app_log_tail(const AppLog& log) {
  if (!log.path) return std::string();
  int fd = ::open(log.path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::string();
    return fail(os_error_text(errno));
  }
  std::string data;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      ::close(fd);
      return fail(os_error_text(saved));
    }
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
    // Cutting only past twice the tail size bounds memory without shifting the data on every read.
    if (data.size() > 2 * kAppLogTailBytes) data.erase(0, data.size() - kAppLogTailBytes);
  }
  ::close(fd);
  if (data.size() > kAppLogTailBytes) data.erase(0, data.size() - kAppLogTailBytes);
  // The cut can fall inside a multi-byte character, so the start may not be valid UTF-8 and has to
  // be repaired.
  return utf8_lossy(data);
}

}  // namespace carvix
