// The crash hook: on an uncaught exception, a fatal signal or fatal_error() it writes one "crash"
// record (source "native.panic") to the application log and a block with a stack trace to
// crash.log in the log directory, then calls the handler that was installed before it. It runs
// once per process; the process then ends without unwinding or cleanup.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "core/app_log.h"

namespace carvix {

struct CrashInfo {
  std::string file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::optional<std::string> message;
};

// Installs the hook for std::terminate and the fatal signals, keeping the previous handlers.
// log is the hook's own copy (path and the shared write lock).
void install_crash_hook(const AppLog& log);

// Ends the process as an internal failure at the caller's location: the hook runs (when
// installed), then the failure is printed to stderr and the process aborts.
[[noreturn]] void fatal_error(std::string message,
                              std::source_location where = std::source_location::current());

// "panicked at FILE:LINE:COLUMN", plus ":\nMESSAGE" when there is a message.
std::string crash_description(const CrashInfo& crash);

// The block appended to crash.log.
std::string crash_block(const CrashInfo& crash, std::int64_t unix_seconds, std::string_view stack_trace);

// The current thread's stack, one frame a line.
std::string capture_stack_trace();

}  // namespace carvix
