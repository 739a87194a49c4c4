// Read-only facts about a repository: its remote (URL taken apart into host, owner and repository,
// and the hosting provider), the default base branch and the top-level directory. Stateless; each
// call runs git one step after another through run_git.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "carvix/base/json.h"
#include "git/runner.h"

namespace carvix::git {

struct RemoteInfo {
  std::string name{};
  std::string url{};  // as git prints it, without any password or token
  std::string host{};
  std::string owner{};
  std::string repo{};
  std::optional<std::string> web_url{};  // only for a recognised provider
  std::string provider{};                // "github", "gitlab", "bitbucket" or "unknown"
  bool operator==(const RemoteInfo&) const = default;
};

// Takes a remote URL apart (short form git@HOST:OWNER/REPO or URL form). User information (a user
// name and token) never appears in host or web_url, and a token never in url.
RemoteInfo describe_remote(std::string_view name, std::string_view url);

// Keys name, url, host, owner, repo, webUrl, provider.
OrderedJson to_json(const RemoteInfo& info);

// The remote named remote (default "origin"); none when git cannot tell, for whatever reason.
std::optional<RemoteInfo> git_remote_info(const Host& host, std::string_view repo_path,
                                          const std::optional<std::string>& remote);

// origin/HEAD's branch, else "main", else "master"; else the fixed "Could not determine..." error.
Result<std::string> git_default_base_branch(const Host& host, std::string_view repo_path);

// The trimmed output of rev-parse --show-toplevel, or git's error.
Result<std::string> git_repo_root(const Host& host, std::string_view path);

}  // namespace carvix::git
