// Committing everything in a worktree with a typed message (given to git on stdin) and pushing a
// branch after classifying the push from the remote-tracking ref as last fetched: new, up-to-date,
// fast-forward, or refused as diverged. Never forces. Stateless.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "carvix/base/json.h"
#include "git/runner.h"

namespace carvix::git {

struct CommitResult {
  std::string sha;
  std::string subject;  // the message's first line, one CR before its LF removed
  std::uint32_t files_changed = 0;
};

struct PushResult {
  std::string kind;  // "new", "up-to-date" or "fast-forward"
  std::string remote;
  std::string branch;
};

OrderedJson to_json(const CommitResult& result);  // sha, subject, filesChanged
OrderedJson to_json(const PushResult& result);    // kind, remote, branch

// The first line of a commit message as subject.
std::string commit_subject(std::string_view message);

// Errors: "Commit message cannot be empty" (before any git runs), "Nothing to commit", git's.
Result<CommitResult> git_commit_all(const Host& host, std::string_view worktree_path,
                                    std::string_view message);

// remote defaults to "origin". Errors: "Remote 'R' is not configured", "Branch 'B' not found", the
// divergence refusal "'B' has diverged from 'R/B'. Pull or rebase first.", git's.
Result<PushResult> git_push_branch(const Host& host, std::string_view repo_path, std::string_view branch,
                                   const std::optional<std::string>& remote, bool set_upstream);

}  // namespace carvix::git
