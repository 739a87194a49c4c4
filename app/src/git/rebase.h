// Rebasing a worktree's branch onto its base. A rebase that git stops (conflicts) stays in progress
// in the worktree for the operation commands to continue or abort. Stateless.
#pragma once

#include <string>
#include <string_view>

#include "git/runner.h"

namespace carvix::git {

// The new HEAD id, or "Rebase paused (likely conflicts): GIT'S TEXT\n\nResolve in the worktree,
// then continue or abort." for every failure of the rebase itself.
Result<std::string> git_rebase_onto_base(const Host& host, std::string_view worktree_path,
                                         std::string_view base);

}  // namespace carvix::git
