/*
 * Picks the shell to start, derives the name that selects its integration, and fills in the
 * variables a session's shell receives. The duration threshold passes through two steps:
 * duration_threshold settles the number, and format_threshold turns it into text when
 * apply_terminal_env sets the variable.
 */
#include "terminal/session_env.h"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "carvix/base/text.h"

namespace carvix {

std::string choose_shell() {
  if (const char* shell = std::getenv("SHELL"); shell && *shell && is_valid_utf8(shell)) return shell;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may answer -1 when there is no fixed limit, hence the fallback size.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_shell && *found->pw_shell && is_valid_utf8(found->pw_shell)) {
    // pw_shell points into the local buffer; returning a std::string copies the text before the
    // buffer is freed.
    return found->pw_shell;
  }
  return "/bin/sh";
}

std::string file_stem(std::string_view path) {
  if (!is_valid_utf8(path)) return "";
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return "";
  std::size_t dot = name.rfind('.');
  // A leading dot starts the name rather than an extension (".bashrc" has the stem ".bashrc").
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  // Only the last extension goes: "b.c.d" becomes "b.c".
  return std::string(name.substr(0, dot));
}

double duration_threshold(std::optional<double> argument) {
  if (!argument) return kDefaultDurationThreshold;
  if (!(*argument > 0)) return 0;  // below 0, -0 and NaN
  return *argument;
}

std::string format_threshold(double value) {
  // The negated comparison also catches NaN, so zero, negative and non-finite values all become
  // "0".
  if (!(value > 0) || !std::isfinite(value)) return "0";
  // In fixed notation the largest double takes 309 digits and the smallest about 326 characters,
  // so 400 holds either.
  char text[400];
  auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  if (error != std::errc()) return "0";
  // to_chars writes no terminating NUL, so the text is bounded by end.
  return std::string(text, end);
}

void apply_terminal_env(PtyCommand& command, double threshold) {
  command_builder_env(command, "TERM", "xterm-256color");
  command_builder_env(command, "COLORTERM", "truecolor");
  const char* lang = std::getenv("LANG");
  if (lang == nullptr || !is_valid_utf8(lang)) command_builder_env(command, "LANG", "en_US.UTF-8");
  command_builder_env(command, "TERM_PROGRAM", "carvix");
  command_builder_env(command, "TERM_PROGRAM_VERSION", "0.6.2");
  command_builder_env(command, "CARVIX_DURATION_THRESHOLD", format_threshold(threshold));
}

}  // namespace carvix
