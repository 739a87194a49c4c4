#include "git/rebase.h"

namespace carvix::git {

Result<std::string> git_rebase_onto_base(const Host& host, std::string_view worktree_path,
                                         std::string_view base) {
  if (auto refused = refuse_option_like("base", base); !refused) return fail(refused.error());
  if (auto rebased = run_git(host, worktree_path, {"rebase", std::string(base)}); !rebased)
    return fail("Rebase paused (likely conflicts): " + rebased.error() +
                "\n\nResolve in the worktree, then continue or abort.");
  auto head = run_git(host, worktree_path, {"rev-parse", "HEAD"});
  if (!head) return fail(head.error());
  return trimmed(*head);
}

}  // namespace carvix::git
