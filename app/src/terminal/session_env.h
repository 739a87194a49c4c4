// The environment and program of a terminal session's shell: which shell runs (SHELL, else the
// user's passwd entry, else /bin/sh), the file stem that picks its integration, and the variables
// every session sets. Pure functions over the application's environment; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "carvix/base/pty.h"

namespace carvix {

inline constexpr double kDefaultDurationThreshold = 2.0;

// The shell to start: SHELL when set, non-empty and valid UTF-8; else the login shell of the user's
// passwd entry; else "/bin/sh".
std::string choose_shell();

// The file name of path without its last extension ("/usr/bin/bash" -> "bash"); empty when the
// path has no file name or it is not valid UTF-8.
std::string file_stem(std::string_view path);

// The threshold in seconds a session uses: the argument, 0 when it is below 0 (or not a number),
// 2 when absent.
double duration_threshold(std::optional<double> argument);

// The shortest decimal text that reads back as value, never with an exponent, without a fraction
// when whole: 2 -> "2", 1.5 -> "1.5", 0.5 -> "0.5".
std::string format_threshold(double value);

// Sets TERM, COLORTERM, LANG (only when ours is unset or not UTF-8), TERM_PROGRAM,
// TERM_PROGRAM_VERSION and CARVIX_DURATION_THRESHOLD on the command, in this order.
void apply_terminal_env(PtyCommand& command, double threshold);

}  // namespace carvix
