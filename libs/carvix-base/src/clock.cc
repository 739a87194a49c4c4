/*
 * Supplies the process-wide time source: wall-clock milliseconds since the Unix epoch, which can
 * jump when the system time is set, and a steady time for measuring intervals.
 */
#include "carvix/base/clock.h"

namespace carvix {
namespace {

class SystemClock final : public Clock {
 public:
  std::int64_t unix_millis() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  std::chrono::steady_clock::time_point monotonic() const override {
    return std::chrono::steady_clock::now();
  }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace carvix
