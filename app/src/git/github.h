// The GitHub CLI: whether gh is installed and signed in (here or on an ssh host), which package
// managers this machine has, and pull requests made or looked up through gh in the repository
// folder. Stateless; nothing here changes the machine except gh pr create.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "carvix/base/json.h"
#include "git/runner.h"

namespace carvix::git {

struct GhStatus {
  bool installed = false;
  bool authed = false;
  std::optional<std::string> account;
  std::optional<std::string> host;
  std::optional<std::string> raw;  // gh auth status output (stdout and stderr); none when not installed
};

struct GhAccount {
  std::optional<std::string> host, account;
  bool operator==(const GhAccount&) const = default;
};

struct PlatformInfo {
  std::string os{}, arch{};
  bool has_brew = false, has_apt = false, has_dnf = false, has_pacman = false;
  std::string install_hint{};
};

// Host and account of the first "✓ Logged in to " line of gh auth status.
GhAccount parse_gh_account(std::string_view report);

OrderedJson to_json(const GhStatus& status);    // installed, authed, account, host, raw
OrderedJson to_json(const PlatformInfo& info);  // os, arch, hasBrew, hasApt, hasDnf, hasPacman, installHint

// Errors only when the shell or ssh cannot start: "Failed to probe gh: ...",
// "Failed to run gh auth status: ...".
Result<GhStatus> gh_status(const Host& host);
Result<bool> gh_cli_available(const Host& host);

// Probes this machine with `shell -lc "command -v TOOL"`; never fails.
PlatformInfo platform_info();
PlatformInfo TEST_platform_info_with_shell(const std::string& shell);

// The last non-empty line gh prints, or "gh pr create did not return a URL".
Result<std::string> gh_pr_create(const Host& host, std::string_view repo_path, std::string_view branch,
                                 std::string_view base, std::string_view title, std::string_view body,
                                 bool draft);
// The branch's pull request URL; none when gh answers that there is none.
Result<std::optional<std::string>> gh_pr_view(const Host& host, std::string_view repo_path,
                                              std::string_view branch);

}  // namespace carvix::git
