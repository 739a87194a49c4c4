/*
 * Carries GLib log records into the application log. GLib calls the writer callback with flags and
 * fields; the callback reduces the flags to one level, drops what the level filter refuses, and
 * passes domain and message to the record function, which derives the source name and writes the
 * line. The callback finds its log through one process-wide atomic pointer, so installation sets
 * that pointer before it registers the callback.
 */
#include "core/library_log.h"

#include <glib.h>

#include <atomic>

namespace carvix {
namespace {

bool is_source_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// Null until installation succeeds. The heap copy it then points to is neither replaced nor
// deleted, because a record can arrive from another thread at a later time.
std::atomic<AppLog*> g_facade_log{nullptr};

// Tests masks from most to least severe, so a record with several level bits takes the gravest:
// WARNING together with DEBUG gives warn. Comparing for equality would miss records that also
// carry GLib's fatal or recursion bits.
LibraryLogLevel level_of(GLogLevelFlags flags) {
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return LibraryLogLevel::error;
  if (flags & G_LOG_LEVEL_WARNING) return LibraryLogLevel::warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return LibraryLogLevel::info;
  return LibraryLogLevel::debug;
}

GLogWriterOutput write_glib_record(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer) {
  const LibraryLogLevel level = level_of(flags);
  AppLog* log = g_facade_log.load();
  if (log == nullptr || !log_facade_enabled(level)) return G_LOG_WRITER_HANDLED;
  std::string_view domain;
  std::string_view message;
  for (gsize i = 0; i < count; ++i) {
    const GLogField& field = fields[i];
    if (field.length < 0 && field.value == nullptr) continue;
    // A negative length marks a NUL-terminated string; otherwise the length is the exact byte
    // count and no terminator may be assumed.
    std::string_view value = field.length < 0 ? std::string_view(static_cast<const char*>(field.value))
                                              : std::string_view(static_cast<const char*>(field.value),
                                                                 static_cast<std::size_t>(field.length));
    if (std::string_view(field.key) == "GLIB_DOMAIN") domain = value;
    if (std::string_view(field.key) == "MESSAGE") message = value;
  }
  log_facade_record(*log, level, domain, message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

bool log_facade_enabled(LibraryLogLevel level) {
  return level == LibraryLogLevel::error || level == LibraryLogLevel::warn;
}

std::string log_facade_source(std::string_view target) {
  const auto separator = target.find("::");
  const std::string_view head = separator == std::string_view::npos ? target : target.substr(0, separator);
  std::string kept;
  for (unsigned char c : head) {
    // The limit counts kept characters, so dropped ones use up none of it; with the prefix a
    // source has at most 60 bytes.
    if (kept.size() == 56) break;
    if (is_source_char(c)) kept.push_back(static_cast<char>(c));
  }
  if (kept.empty()) return "log";
  return "dep." + kept;
}

void log_facade_record(const AppLog& log, LibraryLogLevel level, std::string_view target,
                       std::string_view message) {
  if (!log_facade_enabled(level)) return;
  (void)app_log_write(log, level == LibraryLogLevel::error ? "error" : "warn", log_facade_source(target),
                      message);
}

bool install_library_log(const AppLog& log) {
  AppLog* expected = nullptr;
  auto* copy = new AppLog(log);
  // Only the first caller swaps null for its copy; a later one still owns its own copy and must
  // delete it.
  if (!g_facade_log.compare_exchange_strong(expected, copy)) {
    delete copy;
    return false;
  }
  g_log_set_writer_func(write_glib_record, nullptr, nullptr);
  return true;
}

}  // namespace carvix
