/*
 * Asks the GitHub CLI about its installation, sign-in and pull requests, and finds out which
 * package managers this machine has. Status questions go through a shell command, locally or on
 * the given host, and their text output is parsed; pull request calls run gh in the repository
 * folder. A missing tool or pull request is an ordinary answer, while an error means that a
 * command could not do its work.
 */
#include "git/github.h"

#include "carvix/base/text.h"

namespace carvix::git {
namespace {

constexpr std::string_view kLoggedIn = "\u2713 Logged in to ";

// Whether `command -v gh` found gh; the error is the reason the shell could not start.
Result<bool> probe_gh(const Host& host) {
  // A shell that runs but does not find gh gives false, not an error. Both a zero exit code and
  // some output are needed for true.
  auto out = run_command(shell_command(host, "command -v gh"));
  if (!out) return fail("Failed to probe gh: " + out.error());
  return out->status.success() && !out->stdout_data.empty();
}

// The login shell reads the user's profile, so tools on a PATH set there are found as well. A
// shell that cannot start counts as "tool absent", which is why the platform probe has no error
// path.
bool probe_tool(const std::string& shell, std::string_view tool) {
  auto out = run_process({.program = shell, .args = {"-lc", "command -v " + std::string(tool)}});
  return out && out->status.success() && !out->stdout_data.empty();
}

// Keeps the key in the JSON with a null value instead of dropping it.
OrderedJson optional_text(const std::optional<std::string>& text) {
  return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

#if defined(__x86_64__)
// Fixed when the program is built: it names the architecture compiled for and is not asked of the
// running system.
constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "aarch64";
#else
constexpr std::string_view kArch = "unknown";
#endif

}  // namespace

// For "✓ Logged in to github.com account alice (keyring)" the words after the prefix give host
// github.com and account alice; "as alice" works the same way. The first matching line decides and
// later sign-ins are ignored. Without such a line both fields stay empty.
GhAccount parse_gh_account(std::string_view report) {
  for (std::string_view line : split_lines(report)) {
    std::string_view text = trim_white_space(line);
    if (!text.starts_with(kLoggedIn)) continue;
    auto words = split_white_space(text.substr(kLoggedIn.size()));
    GhAccount found;
    if (!words.empty()) found.host = std::string(words[0]);
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i] == "as" || words[i] == "account") {
        // When nothing follows the keyword the account stays empty, and the search still ends
        // here.
        if (i + 1 < words.size()) found.account = std::string(words[i + 1]);
        break;
      }
    }
    return found;
  }
  return {};
}

OrderedJson to_json(const GhStatus& status) {
  OrderedJson out = OrderedJson::object();
  out["installed"] = status.installed;
  out["authed"] = status.authed;
  out["account"] = optional_text(status.account);
  out["host"] = optional_text(status.host);
  out["raw"] = optional_text(status.raw);
  return out;
}

OrderedJson to_json(const PlatformInfo& info) {
  OrderedJson out = OrderedJson::object();
  out["os"] = info.os;
  out["arch"] = info.arch;
  out["hasBrew"] = info.has_brew;
  out["hasApt"] = info.has_apt;
  out["hasDnf"] = info.has_dnf;
  out["hasPacman"] = info.has_pacman;
  out["installHint"] = info.install_hint;
  return out;
}

Result<GhStatus> gh_status(const Host& host) {
  auto installed = probe_gh(host);
  if (!installed) return fail(installed.error());
  GhStatus status;
  // Without gh the default status is the full answer: not signed in, and account, host and raw all
  // null.
  if (!*installed) return status;
  status.installed = true;
  // The shell merges stderr into stdout, so the report is complete in stdout_data whichever stream
  // gh writes to.
  auto out = run_command(shell_command(host, "gh auth status 2>&1"));
  if (!out) return fail("Failed to run gh auth status: " + out.error());
  // Sign-in is judged by the exit code alone. Account and host come from the text, so they can be
  // filled even when authed is false.
  status.authed = out->status.success();
  status.raw = utf8_lossy(out->stdout_data);
  GhAccount account = parse_gh_account(*status.raw);
  status.account = std::move(account.account);
  status.host = std::move(account.host);
  return status;
}

Result<bool> gh_cli_available(const Host& host) { return probe_gh(host); }

PlatformInfo TEST_platform_info_with_shell(const std::string& shell) {
  PlatformInfo info{.os = "linux", .arch = std::string(kArch)};
  info.has_brew = probe_tool(shell, "brew");
  info.has_apt = probe_tool(shell, "apt-get");
  info.has_dnf = probe_tool(shell, "dnf");
  info.has_pacman = probe_tool(shell, "pacman");
  // The order decides when several managers exist: with both apt-get and dnf the hint is for apt.
  // Brew is reported but does not affect the hint.
  if (info.has_apt)
    info.install_hint = "sudo apt install gh";
  else if (info.has_dnf)
    info.install_hint = "sudo dnf install gh";
  else if (info.has_pacman)
    info.install_hint = "sudo pacman -S github-cli";
  else
    info.install_hint = "See https://cli.github.com/manual/installation";
  return info;
}

PlatformInfo platform_info() { return TEST_platform_info_with_shell("/bin/sh"); }

Result<std::string> gh_pr_create(const Host& host, std::string_view repo_path, std::string_view branch,
                                 std::string_view base, std::string_view title, std::string_view body,
                                 bool draft) {
  // Each value must stay directly behind its flag, since gh takes the next word as that flag's
  // value. New options belong after the complete pairs, as --draft does.
  std::vector<std::string> words{"pr",     "create",          "--head",  std::string(branch),
                                 "--base", std::string(base), "--title", std::string(title),
                                 "--body", std::string(body)};
  if (draft) words.push_back("--draft");
  auto out = run_gh(host, repo_path, words);
  if (!out) return fail(out.error());
  auto lines = split_lines(*out);
  // Searches from the end because gh may print other lines before the URL. A notice, the URL and a
  // blank line give the URL.
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    std::string url = trimmed(*line);
    if (!url.empty()) return url;
  }
  return fail("gh pr create did not return a URL");
}

Result<std::optional<std::string>> gh_pr_view(const Host& host, std::string_view repo_path,
                                              std::string_view branch) {
  // Here the branch is a bare word and not the value of a flag as in gh_pr_create, so a leading
  // "-" would make it an option.
  if (auto refused = refuse_option_like("branch", branch); !refused) return fail(refused.error());
  auto out = run_gh(host, repo_path, {"pr", "view", std::string(branch), "--json", "url", "-q", ".url"});
  if (out) {
    std::string url = trimmed(*out);
    // Success with blank output also means that there is no pull request.
    if (url.empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::move(url));
  }
  // Only gh's own answers that the branch has no pull request mean "none"; any other failure
  // (a missing program, a network or sign-in problem) is reported.
  std::string lower = unicode_lowercase(out.error());
  // Both wordings are needed: "no open pull requests" does not contain "no pull requests". The
  // text is lowercased first, so gh's capitals do not matter.
  if (lower.find("no pull requests") != std::string::npos ||
      lower.find("no open pull requests") != std::string::npos)
    return std::optional<std::string>();
  return fail(out.error());
}

}  // namespace carvix::git
