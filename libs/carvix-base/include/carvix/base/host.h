// Running programs here or on an ssh host: POSIX single quoting, host normalisation, the argument
// vectors of local and remote commands and scripts, path tests, program lookup and the validation
// of program and host names. Pure except path_test (remote) and resolve_binary, which run a probe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "carvix/base/result.h"

namespace carvix {

// A program and its arguments; what runs is program followed by args.
struct HostCommand {
  std::string program{};
  std::vector<std::string> args{};
  bool operator==(const HostCommand&) const = default;
};

// Every occurrence of the ASCII character c in text replaced by replacement.
std::string replace_char(std::string_view text, char c, std::string_view replacement);
// "'" + text with each ' written as '\'' + "'"; the empty word is ''.
std::string shell_quote(std::string_view word);
// Absent for an absent or all-White_Space host; else the host trimmed of White_Space.
std::optional<std::string> normalize_host(const std::optional<std::string>& host);

// Local: program args...; remote: ssh -- host "'program' 'arg'...".
HostCommand host_command(const std::optional<std::string>& host, std::string_view program,
                         const std::vector<std::string>& args);
// Local: /bin/sh -lc script; remote: ssh -- host "sh -lc 'script'".
HostCommand shell_command(const std::optional<std::string>& host, std::string_view script);

// Local: stat (following links): "-f" regular file, "-d" folder, else exists. Remote: `test flag path`
// over ssh (stdin /dev/null, output inherited) exits 0. Every failure is false.
bool path_test(const std::optional<std::string>& host, std::string_view path, std::string_view flag);

// "Invalid runtime binary name" unless 1..64 bytes of alphanumerics, "-", "." and "_".
Status validate_binary_name(std::string_view name);
// What `command -v` prints in /bin/sh -lc, trimmed (the absolute path of a program on PATH), or
// "`name` not found on PATH" / "Failed to resolve binary: " + os error text.
Result<std::string> resolve_binary(std::string_view name);
// resolve_binary with another shell in place of /bin/sh, for tests of the start failure.
Result<std::string> TEST_resolve_binary_with_shell(std::string_view shell, std::string_view name);

// "Invalid SSH host" (blank or over 255 bytes after trimming) or
// "SSH host contains invalid characters" (White_Space or one of "$&'();<>\`|).
Status validate_ssh_host(std::string_view host);

}  // namespace carvix
