/*
 * Moves newline-framed text over file descriptors, with LineReader owning and closing the one it
 * reads. fill() replaces the buffer with one read, take_line() hands bytes on up to the newline,
 * and the two read functions alternate them until a line ends, the input ends or a limit is met.
 * fill() overwrites what the buffer held, so it may run only once begin_ has reached end_.
 */
#include "carvix/mcp/line_io.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "carvix/base/result.h"

namespace carvix {

namespace {

IoError errno_error(int code) { return IoError{code, os_error_text(code)}; }

}  // namespace

LineReader::~LineReader() {
  if (fd_ >= 0) ::close(fd_);
}

// The unread bytes go along with the descriptor; -1 keeps the source's destructor from closing it
// as well.
LineReader::LineReader(LineReader&& other) noexcept
    : fd_(other.fd_), buffer_(other.buffer_), begin_(other.begin_), end_(other.end_) {
  other.fd_ = -1;
  other.begin_ = other.end_ = 0;
}

std::expected<std::size_t, IoError> LineReader::fill() {
  for (;;) {
    ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
    if (got >= 0) {
      begin_ = 0;
      end_ = static_cast<std::size_t>(got);
      return end_;
    }
    if (errno != EINTR) return std::unexpected(errno_error(errno));
  }
}

bool LineReader::take_line(std::string& line) {
  const char* start = buffer_.data() + begin_;
  const char* stop = buffer_.data() + end_;
  const char* lf = std::find(start, stop, '\n');
  bool found = lf != stop;
  const char* cut = found ? lf + 1 : stop;
  line.append(start, cut);
  begin_ += static_cast<std::size_t>(cut - start);
  return found;
}

// Appends to line without clearing it, newline included. A last line without a newline still
// returns true; false means the input ended with nothing collected.
std::expected<bool, IoError> LineReader::read_line(std::string& line) {
  bool collected = false;
  for (;;) {
    if (begin_ < end_) {
      collected = true;
      if (take_line(line)) return true;
    }
    auto got = fill();
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return collected;
  }
}

std::expected<LineReader::LimitedLine, IoError> LineReader::read_line_limited(std::string& line,
                                                                              const Limits& limits) {
  LimitedLine result;
  bool collected = false;
  for (;;) {
    if (begin_ < end_) {
      collected = true;
      bool found = take_line(line);
      // The limit leaves out the newline: with max_bytes 10, ten characters and a newline pass.
      std::size_t body = line.size() - (found ? 1 : 0);
      if (body > limits.max_bytes) {
        result.too_long = true;
        return result;
      }
      if (found) {
        result.complete = true;
        return result;
      }
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= limits.deadline) {
      result.timed_out = true;
      return result;
    }
    // Rounded up, so 0.4 ms left polls for 1 ms rather than spinning on 0. A longer wait is cut to
    // 60 s and the loop then checks the deadline again.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(limits.deadline - now);
    pollfd waiting{fd_, POLLIN, 0};
    int ready = ::poll(&waiting, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_error(errno));
    }
    if (ready == 0) continue;
    auto got = fill();
    if (!got) return std::unexpected(got.error());
    if (*got == 0) {
      result.complete = collected;
      return result;
    }
  }
}

std::expected<void, IoError> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a signal. Descriptors that
    // aren't sockets go through write, and a partial write is continued by the loop.
    ssize_t put = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (put < 0 && errno == ENOTSOCK) put = ::write(fd, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_error(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

// A carriage return goes only when a newline followed it: "a\r\n" becomes "a", while "a\r" stays
// as it is.
std::string_view strip_line_end(std::string_view line) {
  if (line.ends_with('\n')) {
    line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  return line;
}

IoError invalid_utf8_error() { return IoError{0, "stream did not contain valid UTF-8"}; }

}  // namespace carvix
