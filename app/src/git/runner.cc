#include "git/runner.h"

#include "carvix/base/text.h"

namespace carvix::git {
namespace {

Result<std::string> finish(const Result<ProcessOutput>& out, std::string_view start_failure) {
  if (!out) return fail(std::string(start_failure) + out.error());
  if (!out->status.success()) return fail(lossy_trimmed(out->stderr_data));
  return utf8_lossy(out->stdout_data);
}

std::vector<std::string> git_args(std::string_view dir, const std::vector<std::string>& words) {
  std::vector<std::string> args{"-C", std::string(dir)};
  args.insert(args.end(), words.begin(), words.end());
  return args;
}

}  // namespace

std::string lossy_trimmed(std::string_view bytes) { return trimmed(utf8_lossy(bytes)); }

std::string trimmed(std::string_view text) { return std::string(trim_white_space(text)); }

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::u32string chars = utf8_to_u32(text);
  std::size_t byte = 0, start = 0;
  bool in_piece = false;
  for (char32_t c : chars) {
    if (is_white_space(c)) {
      if (in_piece) pieces.push_back(text.substr(start, byte - start));
      in_piece = false;
    } else if (!in_piece) {
      in_piece = true;
      start = byte;
    }
    byte += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  }
  if (in_piece) pieces.push_back(text.substr(start));
  return pieces;
}

Result<ProcessOutput> run_command(const HostCommand& command, std::optional<std::string> stdin_data) {
  return run_process({.program = command.program, .args = command.args, .stdin_data = std::move(stdin_data)});
}

Result<std::string> run_git(const Host& host, std::string_view dir, const std::vector<std::string>& words) {
  return finish(run_command(host_command(host, "git", git_args(dir, words))), "Failed to run git: ");
}

Result<std::string> run_git_env(const Host& host, std::string_view dir, const std::vector<std::string>& words,
                                const std::vector<std::pair<std::string, std::string>>& env) {
  if (!host) {
    ProcessSpec options{.program = "git", .args = git_args(dir, words), .env_set = env};
    return finish(run_process(options), "Failed to run git: ");
  }
  std::vector<std::string> args;
  for (const auto& [key, value] : env) args.push_back(key + "=" + value);
  args.push_back("git");
  auto rest = git_args(dir, words);
  args.insert(args.end(), rest.begin(), rest.end());
  return finish(run_command(host_command(host, "env", args)), "Failed to run git: ");
}

std::string gh_script(std::string_view dir, const std::vector<std::string>& words) {
  std::string script = "cd " + shell_quote(dir) + " && gh";
  for (const auto& word : words) script += " " + shell_quote(word);
  return script;
}

Result<std::string> run_gh(const Host& host, std::string_view dir, const std::vector<std::string>& words) {
  return finish(run_command(shell_command(host, gh_script(dir, words))), "Failed to run gh: ");
}

Status commit_from_stdin(const Host& host, std::string_view dir, std::string_view message,
                         bool* refused_by_git) {
  // The base runner writes stdin while draining both pipes, so hooks that print a lot before git
  // reads the message cannot stall the commit.
  auto out = run_command(host_command(host, "git", {"-C", std::string(dir), "commit", "-F", "-"}),
                         std::string(message));
  if (!out) return fail("spawn git commit: " + out.error());
  if (!out->status.success()) {
    if (refused_by_git) *refused_by_git = true;
    // git commit gives some reasons ("nothing to commit") on stdout only; never answer an empty error.
    std::string reason = lossy_trimmed(out->stderr_data);
    if (reason.empty()) reason = lossy_trimmed(out->stdout_data);
    return fail(reason);
  }
  return {};
}

Status refuse_option_like(std::string_view kind, std::string_view value) {
  if (!value.starts_with('-')) return {};
  return fail("Invalid " + std::string(kind) + " '" + std::string(value) + "': it must not start with \"-\"");
}

}  // namespace carvix::git
