// Byte-stream helpers for the MCP sockets and the bridge's standard streams: a line reader that
// owns its descriptor and keeps unread bytes in an 8192-byte buffer, and full writes that report
// errno. One reader or writer per thread; nothing here is shared or locked.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace carvix {

// An I/O failure: errno (0 for invalid data) and the text shown to people.
struct IoError {
  int code = 0;
  std::string text;
};

inline constexpr std::size_t kLineBufferSize = 8192;

// Reads lines up to and including LF from a descriptor it owns (closed by the destructor).
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  ~LineReader();
  LineReader(LineReader&& other) noexcept;
  LineReader& operator=(LineReader&&) = delete;
  LineReader(const LineReader&) = delete;

  // Appends the next line (with its LF, if it had one) to line. Gives false at end of input with
  // nothing collected. Interrupted reads are retried.
  std::expected<bool, IoError> read_line(std::string& line);

  // As read_line, but gives up (false with timed_out set) once the deadline passes, and stops
  // collecting (false with too_long set) when more than max_bytes arrive before the LF.
  struct Limits {
    std::chrono::steady_clock::time_point deadline;
    std::size_t max_bytes;
  };
  struct LimitedLine {
    bool complete = false;  // a line was read (possibly ended by end of input)
    bool timed_out = false;
    bool too_long = false;
  };
  std::expected<LimitedLine, IoError> read_line_limited(std::string& line, const Limits& limits);

  int fd() const { return fd_; }

 private:
  // Fills the buffer once; 0 at end of input.
  std::expected<std::size_t, IoError> fill();
  // Moves buffered bytes up to and including LF into line; true when an LF was moved.
  bool take_line(std::string& line);

  int fd_;
  std::array<char, kLineBufferSize> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Writes all of data, retrying interrupted and partial writes; sockets are written without SIGPIPE.
std::expected<void, IoError> write_all(int fd, std::string_view data);

// Removes one trailing LF and then one CR before it.
std::string_view strip_line_end(std::string_view line);

// The error of a line that is not UTF-8.
IoError invalid_utf8_error();

}  // namespace carvix
