/*
 * Tracks heartbeats per window label and turns long silences into log lines. heartbeat and pass
 * meet in the shared table: a beat refreshes an entry and clears its reported flag, while a pass
 * sets that flag once the silence reaches the limit, so one silence gives one report. Both gather
 * what to say under the table mutex and write the log after releasing it, so a slow log write does
 * not hold up other beats.
 */
#include "core/watchdog.h"

#include <cstdio>

namespace carvix {
namespace {

constexpr const char* kVersion = "0.6.2";

std::string join_crumbs(const std::vector<std::string>& crumbs) {
  if (crumbs.empty()) return "none";
  std::string out;
  for (std::size_t i = 0; i < crumbs.size(); ++i) {
    if (i > 0) out += " -> ";
    out += crumbs[i];
  }
  return out;
}

// Clamps to zero instead of going negative. pass reads the clock before it takes the lock, so a
// beat recorded in between can be later than the pass's now.
std::chrono::nanoseconds since(std::chrono::steady_clock::time_point then,
                               std::chrono::steady_clock::time_point now) {
  if (now < then) return std::chrono::nanoseconds(0);
  return now - then;
}

// Tries the lock without waiting, so a table held by a stuck thread cannot stall the report about
// it.
std::string try_count(PtySessionTable& table) {
  std::unique_lock lock(table.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return "locked";
  return std::to_string(table.entries.size());
}

std::string try_count(const RunningAgents& agents) {
  const std::optional<std::size_t> size = agents.try_size();
  return size ? std::to_string(*size) : "locked";
}

struct Report {
  std::string label;
  std::chrono::nanoseconds elapsed;
  bool hidden;
  std::string crumbs;
};

}  // namespace

std::string format_silence_seconds(std::chrono::nanoseconds elapsed) {
  // Splits off whole seconds first and adds the rest as a fraction: 12345 ms becomes 12 + 0.345,
  // printed as "12.3".
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = elapsed - whole;
  const float seconds = static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1e9f;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(seconds));
  return buffer;
}

std::string watchdog_counts(const AppState* state) {
  if (state == nullptr) return "state unavailable";
  return "pty sessions=" + try_count(*state->sessions) + " agents=" + try_count(*state->agents);
}

void Watchdog::heartbeat(const std::string& label, std::optional<std::vector<std::string>> breadcrumbs,
                         bool hidden, const AppLog& log) {
  bool first = false;
  std::optional<std::chrono::nanoseconds> resumed;
  {
    std::lock_guard lock(table_->mutex);
    WatchEntry& entry = table_->entries[label];
    const auto now = clock_->monotonic();
    entry.hidden = hidden;
    // Must run before last_beat and reported are overwritten below, since it measures from the old
    // beat. An entry just created by the lookup has neither, so a first beat cannot also count as
    // a resumption.
    if (entry.reported && entry.last_beat) resumed = since(*entry.last_beat, now);
    first = !entry.last_beat.has_value();
    entry.last_beat = now;
    entry.reported = false;
    if (breadcrumbs) {
      // Drops the oldest crumbs from the front: with 45 given, the first 5 go and 40 stay.
      if (breadcrumbs->size() > kBreadcrumbsKept) {
        breadcrumbs->erase(
            breadcrumbs->begin(),
            breadcrumbs->begin() + static_cast<std::ptrdiff_t>(breadcrumbs->size() - kBreadcrumbsKept));
      }
      entry.breadcrumbs = std::move(*breadcrumbs);
    }
  }
  if (first) {
    (void)app_log_write(log, "info", "renderer.ready",
                        "[" + label + "] renderer live (carvix " + kVersion + ")");
  }
  if (resumed) {
    (void)app_log_write(
        log, "warn", "renderer.resumed",
        "[" + label + "] renderer resumed after " + format_silence_seconds(*resumed) + "s blocked");
  }
}

void Watchdog::pass(const std::vector<std::string>& window_labels, const AppLog& log, const AppState* state) {
  const auto now = clock_->monotonic();
  std::vector<Report> reports;
  std::vector<std::string> gone;
  {
    std::lock_guard lock(table_->mutex);
    for (auto it = table_->entries.begin(); it != table_->entries.end();) {
      bool exists = false;
      for (const std::string& label : window_labels) {
        if (label == it->first) {
          exists = true;
          break;
        }
      }
      if (!exists) {
        // Only a window already reported as silent is logged as gone; others are dropped quietly.
        // Erasing the entry makes a later window with the same label start afresh.
        if (it->second.reported) gone.push_back(it->first);
        it = table_->entries.erase(it);
        continue;
      }
      WatchEntry& entry = it->second;
      if (entry.last_beat && !entry.reported) {
        const auto elapsed = since(*entry.last_beat, now);
        // Truncates to whole seconds before comparing, so 7.9 s counts as 7 and stays below the
        // visible limit of 8.
        const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
        if (whole >= (entry.hidden ? kHiddenSilenceSeconds : kHangSeconds)) {
          // Blocks further reports until the next beat clears it.
          entry.reported = true;
          reports.push_back({it->first, elapsed, entry.hidden, join_crumbs(entry.breadcrumbs)});
        }
      }
      ++it;
    }
  }
  for (const Report& report : reports) {
    const std::string message = "[" + report.label + "] renderer " +
                                (report.hidden ? "hidden and silent" : "unresponsive") + " for " +
                                format_silence_seconds(report.elapsed) + "s | " + watchdog_counts(state) +
                                " | breadcrumbs: " + report.crumbs;
    if (report.hidden) {
      (void)app_log_write(log, "warn", "renderer.silent", message);
    } else {
      (void)app_log_write(log, "crash", "renderer.hang", message);
    }
  }
  for (const std::string& label : gone) {
    (void)app_log_write(log, "crash", "renderer.gone",
                        "[" + label + "] window disappeared while unresponsive");
  }
}

}  // namespace carvix
