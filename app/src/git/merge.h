// Landing a branch on its base: a fast-forward or merge commit (inside the base's worktree when it
// is checked out and clean, else by a guarded ref update after merging in a temporary detached
// worktree in a private folder), or a squash commit in the base's worktree. The base branch is
// never left half-moved: ref updates name the expected old tip. Stateless.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "carvix/base/json.h"
#include "git/runner.h"

namespace carvix::git {

struct MergeResult {
  std::string kind;  // "fast-forward", "merge-commit" or "squash"
  std::string sha;   // where the base points afterwards
  std::string base;
};

OrderedJson to_json(const MergeResult& result);  // kind, sha, base

// The path of the worktree where refs/heads/NAME is checked out, from "worktree list --porcelain".
std::optional<std::string> find_branch_worktree(const Host& host, std::string_view repo_path,
                                                std::string_view name);

// "Merge branch 'B' into BASE\n\nMerged via carvix."
std::string merge_commit_message(std::string_view branch, std::string_view base);

Result<MergeResult> git_merge_into_base(const Host& host, std::string_view repo_path, std::string_view branch,
                                        std::string_view base);
Result<MergeResult> git_squash_merge_into_base(const Host& host, std::string_view repo_path,
                                               std::string_view branch, std::string_view base,
                                               std::string_view message);

}  // namespace carvix::git
