#include "git/operations.h"

namespace carvix::git {
namespace {

Result<OperationKind> current_operation(const Host& host, std::string_view worktree_path) {
  auto git_dir = git_operation_probe(host, worktree_path);
  if (!git_dir) return fail(git_dir.error());
  return detect_operation(host, *git_dir);
}

}  // namespace

std::string_view operation_name(OperationKind kind) {
  switch (kind) {
    case OperationKind::rebasing:
      return "rebasing";
    case OperationKind::merging:
      return "merging";
    case OperationKind::cherry_picking:
      return "cherry-picking";
    case OperationKind::none:
      break;
  }
  return "clean";
}

OrderedJson to_json(const OperationState& state) {
  OrderedJson out = OrderedJson::object();
  out["kind"] = operation_name(state.kind);
  out["conflicts"] = state.conflicts;
  return out;
}

Result<std::string> git_operation_probe(const Host& host, std::string_view worktree_path) {
  auto out = run_git(host, worktree_path, {"rev-parse", "--git-dir"});
  if (!out) return fail(out.error());
  std::string dir = trimmed(*out);
  if (dir.starts_with('/')) return dir;
  return std::string(worktree_path) + "/" + dir;
}

OperationKind detect_operation(const Host& host, std::string_view git_dir) {
  static const std::pair<std::string_view, OperationKind> kMarkers[] = {
      {"rebase-merge", OperationKind::rebasing},
      {"rebase-apply", OperationKind::rebasing},
      {"MERGE_HEAD", OperationKind::merging},
      {"CHERRY_PICK_HEAD", OperationKind::cherry_picking},
  };
  for (const auto& [marker, kind] : kMarkers)
    if (path_test(host, std::string(git_dir) + "/" + std::string(marker), "-e")) return kind;
  return OperationKind::none;
}

Result<OperationState> git_worktree_operation(const Host& host, std::string_view worktree_path) {
  auto kind = current_operation(host, worktree_path);
  if (!kind) return fail(kind.error());
  OperationState state{.kind = *kind};
  if (state.kind == OperationKind::none) return state;
  if (auto out = run_git(host, worktree_path, {"diff", "--name-only", "--diff-filter=U"})) {
    for (std::string_view line : split_lines(*out))
      if (!line.empty()) state.conflicts.emplace_back(line);
  }
  return state;
}

Status git_abort_operation(const Host& host, std::string_view worktree_path) {
  auto kind = current_operation(host, worktree_path);
  if (!kind) return fail(kind.error());
  std::vector<std::string> words;
  switch (*kind) {
    case OperationKind::none:
      return fail("No operation in progress");
    case OperationKind::rebasing:
      words = {"rebase", "--abort"};
      break;
    case OperationKind::merging:
      words = {"merge", "--abort"};
      break;
    case OperationKind::cherry_picking:
      words = {"cherry-pick", "--abort"};
      break;
  }
  auto out = run_git(host, worktree_path, words);
  if (!out) return fail(out.error());
  return {};
}

Status git_continue_operation(const Host& host, std::string_view worktree_path) {
  auto kind = current_operation(host, worktree_path);
  if (!kind) return fail(kind.error());
  std::vector<std::string> words;
  switch (*kind) {
    case OperationKind::none:
      return fail("No operation in progress");
    case OperationKind::rebasing:
      words = {"rebase", "--continue"};
      break;
    case OperationKind::merging:
      words = {"commit", "--no-edit"};
      break;
    case OperationKind::cherry_picking:
      words = {"cherry-pick", "--continue"};
      break;
  }
  // Stdin is /dev/null, so an editor could only fail or hang: keep the prepared message instead.
  auto out = run_git_env(host, worktree_path, words, {{"GIT_EDITOR", "true"}});
  if (!out) return fail(out.error());
  return {};
}

Status git_discard_changes(const Host& host, std::string_view worktree_path) {
  if (auto reset = run_git(host, worktree_path, {"reset", "--hard", "HEAD"}); !reset)
    return fail(reset.error());
  if (auto clean = run_git(host, worktree_path, {"clean", "-fd"}); !clean) return fail(clean.error());
  return {};
}

}  // namespace carvix::git
