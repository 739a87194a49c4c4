// The runners every git command goes through: git ("git -C DIR WORDS...") and gh (a login-shell
// script "cd DIR && gh WORDS...") here or on an ssh host, plus the commit that takes its message on
// stdin. Stateless; each call starts fresh processes and returns only after they have ended and both
// pipes are drained, so no child outlives its call. Safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "carvix/base/host.h"
#include "carvix/base/process.h"
#include "carvix/base/result.h"

namespace carvix::git {

// The normalised host: absent means this machine.
using Host = std::optional<std::string>;

// git -C dir words... with stdin from /dev/null. Success: stdout (lossy UTF-8, untrimmed). Failure:
// "Failed to run git: " + os error when git (or ssh) cannot start, else the trimmed lossy stderr.
Result<std::string> run_git(const Host& host, std::string_view dir, const std::vector<std::string>& words);

// run_git with environment variables for git; on a host they are set through "env" before git.
Result<std::string> run_git_env(const Host& host, std::string_view dir, const std::vector<std::string>& words,
                                const std::vector<std::pair<std::string, std::string>>& env);

// The script "cd 'DIR' && gh 'W1' 'W2'..." that run_gh runs.
std::string gh_script(std::string_view dir, const std::vector<std::string>& words);

// Runs gh_script through shell_command. Errors as run_git with "Failed to run gh: ".
Result<std::string> run_gh(const Host& host, std::string_view dir, const std::vector<std::string>& words);

// Runs a host_command / shell_command description with stdin from /dev/null (or the given bytes),
// capturing both streams. The error is the reason it could not be started.
Result<ProcessOutput> run_command(const HostCommand& command, std::optional<std::string> stdin_data = {});

// git -C dir commit -F - with the message bytes on stdin (over ssh too, through ssh's stdin).
// Errors: "spawn git commit: " + os error, or git's trimmed stderr on a non-zero exit (then
// *refused_by_git is set when given).
Status commit_from_stdin(const Host& host, std::string_view dir, std::string_view message,
                         bool* refused_by_git = nullptr);

// Refuses a branch, base, remote, revision or path from outside that git would read as an option:
// "Invalid KIND 'VALUE': it must not start with \"-\"".
Status refuse_option_like(std::string_view kind, std::string_view value);

// Lossy UTF-8 decoding then White_Space trimming at both ends.
std::string lossy_trimmed(std::string_view bytes);
std::string trimmed(std::string_view text);

// Lines cut at LF, one CR before each LF removed; a last line without LF counts, the empty rest
// after a final LF does not. Views into text.
std::vector<std::string_view> split_lines(std::string_view text);

// Pieces of valid UTF-8 text between runs of White_Space; views into text.
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace carvix::git
