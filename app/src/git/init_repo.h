// Making sure a folder is a git repository with at least one commit, so that agent worktrees can
// branch from its HEAD. Stateless.
#pragma once

#include <string>
#include <string_view>

#include "git/runner.h"

namespace carvix::git {

// The author and committer identity of the empty first commit (that command only).
inline constexpr std::string_view kInitCommitEmail = "carvix@localhost";

// Creates path when missing; answers the top-level directory of the repository containing path,
// initialising one with an empty "Initial commit" when there is none.
Result<std::string> git_init_repo(const Host& host, std::string_view path);

}  // namespace carvix::git
