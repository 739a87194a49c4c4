// Operations in progress in a worktree (rebase, merge, cherry-pick), found afresh on every call from
// git's marker files in the worktree's git directory; ending them (abort, continue) and discarding
// every uncommitted change. Stateless; nothing is locked against other processes in the worktree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "carvix/base/json.h"
#include "git/runner.h"

namespace carvix::git {

enum class OperationKind { none, rebasing, merging, cherry_picking };

// "clean", "rebasing", "merging" or "cherry-picking".
std::string_view operation_name(OperationKind kind);

struct OperationState {
  OperationKind kind = OperationKind::none;
  std::vector<std::string> conflicts{};  // unmerged paths as git prints them
};

OrderedJson to_json(const OperationState& state);  // kind, conflicts

// The worktree's git directory: git's answer when absolute, else worktree_path + "/" + it.
Result<std::string> git_operation_probe(const Host& host, std::string_view worktree_path);
// The first marker present of rebase-merge, rebase-apply, MERGE_HEAD, CHERRY_PICK_HEAD.
OperationKind detect_operation(const Host& host, std::string_view git_dir);

Result<OperationState> git_worktree_operation(const Host& host, std::string_view worktree_path);
// Both fail with "No operation in progress" when no marker is present.
Status git_abort_operation(const Host& host, std::string_view worktree_path);
Status git_continue_operation(const Host& host, std::string_view worktree_path);
// reset --hard HEAD, then clean -fd (ignored files stay).
Status git_discard_changes(const Host& host, std::string_view worktree_path);

}  // namespace carvix::git
