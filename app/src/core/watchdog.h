// The renderer watchdog: per window label the last heartbeat, the hidden flag, whether the current
// silence was reported and the last 40 breadcrumbs. Pages beat through heartbeat(); a plain thread
// calls pass() every 2 s and logs hangs (visible, 8 s), silences (hidden, 90 s), vanished reported
// windows and resumptions. The entry map is guarded by one mutex held only for map work.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "carvix/base/clock.h"
#include "core/app_log.h"
#include "core/app_state.h"

namespace carvix {

inline constexpr std::chrono::seconds kWatchdogPeriod{2};
inline constexpr std::int64_t kHangSeconds = 8;
inline constexpr std::int64_t kHiddenSilenceSeconds = 90;
inline constexpr std::size_t kBreadcrumbsKept = 40;

struct WatchEntry {
  std::optional<std::chrono::steady_clock::time_point> last_beat;
  bool hidden = false;
  bool reported = false;
  std::vector<std::string> breadcrumbs;  // oldest first
};

struct WatchTable {
  std::mutex mutex;
  std::map<std::string, WatchEntry> entries;  // guarded by mutex
};

class Watchdog {
 public:
  explicit Watchdog(const Clock& clock = system_clock()) : clock_(&clock) {}

  // application_heartbeat: records a beat of the window `label`; absent breadcrumbs keep the
  // stored list. Writes "renderer.ready" on an entry's first beat and "renderer.resumed" after a
  // report. Log failures are ignored.
  void heartbeat(const std::string& label, std::optional<std::vector<std::string>> breadcrumbs, bool hidden,
                 const AppLog& log);

  // One watchdog pass over the windows that exist now. state may be null ("state unavailable").
  void pass(const std::vector<std::string>& window_labels, const AppLog& log, const AppState* state);

  std::shared_ptr<WatchTable> table() const { return table_; }

 private:
  const Clock* clock_;
  std::shared_ptr<WatchTable> table_ = std::make_shared<WatchTable>();
};

// A duration as seconds with one decimal ("12.3").
std::string format_silence_seconds(std::chrono::nanoseconds elapsed);

// "pty sessions=S agents=A", each "locked" while its table's mutex is held elsewhere.
std::string watchdog_counts(const AppState* state);

}  // namespace carvix
