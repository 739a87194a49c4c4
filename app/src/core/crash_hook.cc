/*
 * Records a crash, then lets the process die. The signal handler, the terminate handler and
 * fatal_error() each describe the failure as a CrashInfo, claim the one report through
 * begin_crash() and pass it to write_records(), which writes the log record first and crash.log
 * second. g_hook holds the log copy and the handlers to go back to; it is null until
 * install_crash_hook() has filled it, so its users check for that. g_crashing and g_crash_written
 * make a second crashing thread wait a limited time for the first report.
 */
#include "core/crash_hook.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
#include <typeinfo>

#include "carvix/base/files.h"

namespace carvix {
namespace {

// The position in this array is also the index into HookState::previous_signals, so both must be
// walked in the same order.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kFatalSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

struct HookState {
  AppLog log;
  std::terminate_handler previous_terminate = nullptr;
  struct sigaction previous_signals[kFatalSignalCount];
};

// Set once and never freed here, since a handler may need it up to the last moment of the process.
HookState* g_hook = nullptr;
// g_crashing is claimed by the first crash and never released; g_crash_written turns true when
// that crash's report is finished.
std::atomic<bool> g_crashing{false};
std::atomic<bool> g_crash_written{false};

std::string location_text(const CrashInfo& crash) {
  return crash.file + ":" + std::to_string(crash.line) + ":" + std::to_string(crash.column);
}

// Accepts symbol names as well as the bare type names from type_info, so "St13runtime_error"
// becomes "std::runtime_error". A name that cannot be demangled is returned as it came.
std::string demangle(const char* name) {
  int status = 0;
  char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status != 0 || readable == nullptr) return name;
  std::string out(readable);
  // __cxa_demangle allocates its result with malloc, so it is released with free after copying.
  std::free(readable);
  return out;
}

// Turns "binary(mangled+0x1f) [0xaddr]" into "demangled+0x1f in binary [0xaddr]".
std::string readable_frame(const char* frame) {
  // Example: in "app(_Z3foov+0x1f) [0x4010]" open is 3, plus is 11 and close is 16, which gives
  // "foo()+0x1f in app [0x4010]". A frame without a symbol, such as "app(+0x1f) [0x4010]", has
  // plus right after open and is returned unchanged.
  std::string text(frame);
  const auto open = text.find('(');
  const auto plus = text.find('+', open == std::string::npos ? 0 : open);
  const auto close = text.find(')', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || close == std::string::npos || plus == std::string::npos || plus > close ||
      plus == open + 1) {
    return text;
  }
  const std::string symbol = text.substr(open + 1, plus - open - 1);
  return demangle(symbol.c_str()) + text.substr(plus, close - plus) + " in " + text.substr(0, open) +
         text.substr(close + 1);
}

// write may take part of the data, so the loop continues with the rest. An interrupted call is
// retried; another error drops what is left, as a crash report has nowhere to report its own
// failure.
void write_fd(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Returns false when another thread is already crashing (it then waits for that report briefly).
bool begin_crash() {
  bool expected = false;
  if (g_crashing.compare_exchange_strong(expected, true)) return true;
  // At most 300 pauses of 10 ms, about 3 seconds, so a report that hangs cannot keep the process
  // alive forever.
  for (int i = 0; i < 300 && !g_crash_written.load(); ++i) {
    struct timespec pause = {0, 10 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  return false;
}

void write_records(const CrashInfo& crash) {
  const std::string location = location_text(crash);
  if (g_hook != nullptr) {
    (void)app_log_write(g_hook->log, "crash", "native.panic",
                        crash_description(crash) + " (" + location + ")", std::chrono::milliseconds(1000));
  }
  if (auto dir = log_dir()) {
    std::error_code ec;
    // The error code overload does not throw; if the directory cannot be made, the open below
    // fails and the block is skipped.
    std::filesystem::create_directories(*dir, ec);
    const std::filesystem::path file = *dir / "crash.log";
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      // The clock comes with the hook's log. Without a hook the block carries time 0, and a
      // negative time is raised to 0.
      const std::int64_t seconds = g_hook != nullptr ? g_hook->log.clock->unix_seconds() : 0;
      write_fd(fd, crash_block(crash, std::max<std::int64_t>(0, seconds), capture_stack_trace()));
      ::close(fd);
    }
  }
  // Must stay last: it releases threads waiting in begin_crash(), which then go on to end the
  // process.
  g_crash_written = true;
}

void restore_signal(int signal_number) {
  if (g_hook == nullptr) {
    ::signal(signal_number, SIG_DFL);
    return;
  }
  // Puts back what was installed before the hook, so the signal raised next reaches that handler
  // or the default action.
  for (int i = 0; i < kFatalSignalCount; ++i) {
    if (kFatalSignals[i] == signal_number) ::sigaction(signal_number, &g_hook->previous_signals[i], nullptr);
  }
}

void on_fatal_signal(int signal_number) {
  if (begin_crash()) {
    // sigabbrev_np gives the name without its prefix, "SEGV" for 11, and null for an unknown
    // number, shown as "SIG?".
    const char* name = sigabbrev_np(signal_number);
    CrashInfo crash{"<signal>", 0, 0,
                    "fatal signal " + std::to_string(signal_number) + " (SIG" + (name ? name : "?") + ")"};
    write_records(crash);
  }
  // The signal is blocked while its own handler runs, so the raised one stays pending and is
  // delivered on return, under the restored disposition.
  restore_signal(signal_number);
  ::raise(signal_number);
}

void on_terminate() {
  if (begin_crash()) {
    CrashInfo crash{"<unknown>", 0, 0, std::nullopt};
    // The type is read separately because an exception not derived from std::exception has no
    // what(); for those the message ends after the type.
    if (std::exception_ptr current = std::current_exception()) {
      const std::type_info* type = abi::__cxa_current_exception_type();
      std::string text = "uncaught exception";
      if (type != nullptr) text += " of type " + demangle(type->name());
      try {
        std::rethrow_exception(current);
      } catch (const std::exception& error) {
        text += ": ";
        text += error.what();
      } catch (...) {
      }
      crash.message = text;
    } else {
      crash.message = "terminate called without an active exception";
    }
    write_records(crash);
  }
  // The previous handler reports the exception and aborts; SIGABRT then takes its old disposition.
  ::signal(SIGABRT, SIG_DFL);
  // The abort below covers a missing previous handler and one that returns.
  if (g_hook != nullptr && g_hook->previous_terminate != nullptr) g_hook->previous_terminate();
  std::abort();
}

}  // namespace

std::string crash_description(const CrashInfo& crash) {
  std::string out = "panicked at " + location_text(crash);
  if (crash.message) out += ":\n" + *crash.message;
  return out;
}

std::string crash_block(const CrashInfo& crash, std::int64_t unix_seconds, std::string_view stack_trace) {
  std::string block = "\n--- panic at unix " + std::to_string(unix_seconds) + " (carvix 0.6.2) ---\n";
  block += crash_description(crash);
  block += '\n';
  block += stack_trace;
  block += '\n';
  return block;
}

std::string capture_stack_trace() {
  void* frames[128];
  // At most 128 frames, innermost first. When the symbol array cannot be allocated, each frame
  // still gets its number, followed by "?".
  const int count = ::backtrace(frames, 128);
  char** symbols = ::backtrace_symbols(frames, count);
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += '\n';
    out += "  " + std::to_string(i) + ": ";
    out += symbols != nullptr ? readable_frame(symbols[i]) : std::string("?");
  }
  // backtrace_symbols returns a single block holding the strings too, so one free is enough; free
  // accepts null.
  std::free(symbols);
  return out;
}

void install_crash_hook(const AppLog& log) {
  // A second install would save this hook's own handlers as the previous ones, and a crash would
  // then lead back into them.
  if (g_hook != nullptr) return;
  auto* hook = new HookState{log, nullptr, {}};
  // An alternate stack lets the main thread report a stack overflow.
  static char alternate_stack[64 * 1024];
  // sigaltstack applies to the calling thread alone, so install from the thread whose stack
  // overflow should be reported.
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  ::sigaltstack(&stack, nullptr);
  for (int i = 0; i < kFatalSignalCount; ++i) {
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    ::sigaction(kFatalSignals[i], &action, &hook->previous_signals[i]);
  }
  // Published after the previous signal handlers are saved, so restore_signal() never reads an
  // unfilled entry through it.
  g_hook = hook;
  hook->previous_terminate = std::set_terminate(on_terminate);
}

void fatal_error(std::string message, std::source_location where) {
  // A copy, because message is moved into the report and stderr still needs the text.
  const std::string text = message;
  if (begin_crash()) {
    write_records(CrashInfo{where.file_name(), where.line(), where.column(), std::move(message)});
  }
  // Printed even when another thread owns the report. SIGABRT then gets its default action, so
  // abort() does not enter on_fatal_signal().
  write_fd(STDERR_FILENO, std::string("carvix: fatal error at ") + where.file_name() + ":" +
                              std::to_string(where.line()) + ":" + std::to_string(where.column()) + ":\n" +
                              text + "\n");
  ::signal(SIGABRT, SIG_DFL);
  std::abort();
}

}  // namespace carvix
