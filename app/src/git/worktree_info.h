// Read-only views of worktrees: the list of a repository's worktrees, the change counts of one
// worktree and its review diff against a base (untracked files included, cut at kDiffLimit bytes).
// Stateless; the parsers are pure and the commands run git one step after another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "carvix/base/json.h"
#include "git/runner.h"

namespace carvix::git {

struct WorktreeEntry {
  std::string path;
  std::optional<std::string> branch;  // full ref; absent for a detached worktree
  std::string head;
  bool operator==(const WorktreeEntry&) const = default;
};

struct WorktreeStatus {
  std::optional<std::string> branch;  // absent when detached or unreported
  std::uint32_t staged = 0, unstaged = 0, untracked = 0, ahead = 0, behind = 0;
  bool operator==(const WorktreeStatus&) const = default;
};

inline constexpr std::size_t kDiffLimit = 262'144;
inline constexpr std::string_view kDiffTruncated = "\n\n[diff truncated]\n";

// Entries of "worktree list --porcelain"; entries without a HEAD line are left out.
std::vector<WorktreeEntry> parse_worktree_list(std::string_view porcelain);
// Counts of "status --porcelain=v2 --branch".
WorktreeStatus parse_status(std::string_view porcelain);
// An unsigned 32-bit decimal, an optional leading "+" accepted; none on anything else or overflow.
std::optional<std::uint32_t> parse_u32(std::string_view text);
// The diff text cut to kDiffLimit bytes (at a character boundary) plus the marker when longer.
std::string cut_diff(std::string text);

OrderedJson to_json(const WorktreeEntry& entry);  // path, branch (when present), head
OrderedJson to_json(const WorktreeStatus& status);

Result<std::vector<WorktreeEntry>> git_worktree_list(const Host& host, std::string_view repo_path);
// ahead/behind against base when given and comparable, else against the upstream.
Result<WorktreeStatus> git_worktree_status(const Host& host, std::string_view worktree_path,
                                           const std::optional<std::string>& base);
Result<std::string> git_worktree_diff(const Host& host, std::string_view worktree_path,
                                      std::string_view base);

}  // namespace carvix::git
