// Wall and monotonic time behind one small interface, so that timed rules can be tested with a
// fake clock instead of sleeping. system_clock() is shared and thread-safe; FakeClock is for tests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace carvix {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t unix_millis() const = 0;                    // wall time since 1970, ms
  virtual std::chrono::steady_clock::time_point monotonic() const = 0;
  std::int64_t unix_seconds() const { return unix_millis() / 1000; }
};

// The real clocks.
Clock& system_clock();

// A clock that moves only when told to; safe to read from other threads.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::int64_t start_unix_millis = 1'700'000'000'000) : millis_(start_unix_millis) {}
  std::int64_t unix_millis() const override { return millis_.load(); }
  std::chrono::steady_clock::time_point monotonic() const override {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(mono_.load()));
  }
  void advance(std::chrono::milliseconds by) {
    millis_ += by.count();
    mono_ += by.count();
  }
  void set_unix_millis(std::int64_t value) { millis_ = value; }

 private:
  std::atomic<std::int64_t> millis_;
  std::atomic<std::int64_t> mono_{1'000'000};
};

}  // namespace carvix
