/*
 * Brings a branch into its base by fast-forward, merge commit or squash, running git locally or on
 * a host. Both entry points first refuse option-like names and resolve the two branches, then look
 * for the worktree that has the base checked out. If there is one, it must be clean and the work
 * happens there, so files, index and branch move together. If there is none, a squash is refused,
 * while a merge moves the ref directly, building any merge commit in a temporary worktree first.
 * Failed merges are undone before the error is returned.
 */
#include "git/merge.h"

#include <filesystem>
#include <system_error>

#include "carvix/base/files.h"

namespace carvix::git {
namespace {

// A new private folder for the temporary merge worktree: a 0700 folder of ours locally, a mktemp -d
// folder on a host (also 0700), so no other user can prepare or watch the path.
Result<std::string> make_merge_folder(const Host& host) {
  if (!host) {
    auto dir = make_private_temp_dir("carvix-merge-");
    if (!dir) return fail(dir.error());
    return dir->string();
  }
  auto out = run_command(host_command(host, "mktemp", {"-d", "/tmp/carvix-merge-XXXXXXXXXXXX"}));
  if (!out) return fail("Failed to create a temporary merge folder: " + out.error());
  // Only an absolute path is accepted, so empty or unexpected output is never used as the folder's
  // name.
  std::string dir = lossy_trimmed(out->stdout_data);
  if (!out->status.success() || !dir.starts_with('/'))
    return fail("Failed to create a temporary merge folder: " + lossy_trimmed(out->stderr_data));
  return dir;
}

void remove_merge_folder(const Host& host, const std::string& dir) {
  if (!host) {
    std::error_code ignored;
    // Removes the folder only when it is empty, as rmdir does on a host, so git must have removed
    // the worktree inside it first. A failure is ignored, because the outcome of the merge matters
    // more than a leftover folder.
    std::filesystem::remove(dir, ignored);
    return;
  }
  (void)run_command(host_command(host, "rmdir", {dir}));
}

// Fails when the base's worktree has uncommitted changes, or when its status cannot be read (a
// status that failed says nothing about the files there).
Status check_clean(const Host& host, const std::string& worktree, std::string_view base) {
  auto status = run_git(host, worktree, {"status", "--porcelain"});
  if (!status) return fail(status.error());
  // Porcelain output has one line per changed file and is empty for a clean worktree. Untracked
  // files are listed too by default, so they also block the merge.
  if (!trimmed(*status).empty())
    return fail("'" + std::string(base) + "' is checked out at " + worktree +
                " and has uncommitted changes. Commit, stash, or discard them and retry.");
  return {};
}

Result<std::string> head_of(const Host& host, const std::string& worktree) {
  auto head = run_git(host, worktree, {"rev-parse", "HEAD"});
  if (!head) return fail(head.error());
  return trimmed(*head);
}

// Used when both sides have moved and no worktree holds the base. The merge commit is made on a
// detached HEAD, which leaves the base untouched until the final ref update; every earlier failure
// therefore leaves it where it was.
Result<MergeResult> merge_in_temporary_worktree(const Host& host, std::string_view repo_path,
                                                const std::string& branch, const std::string& base,
                                                const std::string& base_tip) {
  auto folder = make_merge_folder(host);
  if (!folder) return fail(folder.error());
  // Git creates this inner folder itself and names its worktree record after the last path
  // component. Repeating the unique name, as in /tmp/carvix-merge-Ab/carvix-merge-Ab, keeps
  // records of parallel merges apart.
  const std::string worktree = *folder + "/" + std::filesystem::path(*folder).filename().string();
  if (auto added = run_git(host, repo_path, {"worktree", "add", "--detach", worktree, base}); !added) {
    remove_merge_folder(host, *folder);
    return fail(added.error());
  }
  auto merged = run_git(host, worktree,
                        {"merge", "--no-ff", "--no-edit", "-m", merge_commit_message(branch, base), branch});
  // The new tip has to be read before the worktree is removed. The commit itself outlives the
  // worktree, since linked worktrees share the repository's object store.
  std::optional<std::string> new_tip;
  if (!merged) {
    (void)run_git(host, worktree, {"merge", "--abort"});
  } else if (auto head = head_of(host, worktree)) {
    new_tip = *head;
  }
  (void)run_git(host, repo_path, {"worktree", "remove", "--force", worktree});
  remove_merge_folder(host, *folder);
  if (!merged)
    return fail("Merge failed (likely conflicts): " + merged.error() + "\n\nResolve manually, then retry.");
  if (!new_tip) return fail("Merge failed: no new tip");
  // Git moves the ref only if it still points at base_tip. If someone has committed to the base in
  // the meantime, the update fails and their commit is kept.
  if (auto moved = run_git(host, repo_path, {"update-ref", "refs/heads/" + base, *new_tip, base_tip}); !moved)
    return fail(moved.error());
  return MergeResult{"merge-commit", *new_tip, base};
}

Status check_names(std::string_view branch, std::string_view base) {
  // These names are passed to git as bare arguments, where one like "--abort" would be taken for
  // an option.
  if (auto refused = refuse_option_like("base", base); !refused) return refused;
  return refuse_option_like("branch", branch);
}

}  // namespace

OrderedJson to_json(const MergeResult& result) {
  OrderedJson out = OrderedJson::object();
  out["kind"] = result.kind;
  out["sha"] = result.sha;
  out["base"] = result.base;
  return out;
}

std::string merge_commit_message(std::string_view branch, std::string_view base) {
  return "Merge branch '" + std::string(branch) + "' into " + std::string(base) + "\n\nMerged via carvix.";
}

std::optional<std::string> find_branch_worktree(const Host& host, std::string_view repo_path,
                                                std::string_view name) {
  auto out = run_git(host, repo_path, {"worktree", "list", "--porcelain"});
  if (!out) return std::nullopt;
  // The whole line is compared, so looking for "feat" does not match "branch refs/heads/feature".
  const std::string want = "branch refs/heads/" + std::string(name);
  std::optional<std::string> current;
  for (std::string_view line : split_lines(*out)) {
    // Each record opens with its path and names the branch further down, so the latest path
    // belongs to the matching branch line. "worktree " is 9 characters long: "worktree /w" gives
    // "/w". A detached worktree has no branch line and cannot match.
    if (line.starts_with("worktree "))
      current = std::string(line.substr(9));
    else if (line == want)
      return current;
  }
  return std::nullopt;
}

Result<MergeResult> git_merge_into_base(const Host& host, std::string_view repo_path,
                                        std::string_view branch_name, std::string_view base_name) {
  const std::string branch(branch_name), base(base_name);
  if (auto refused = check_names(branch, base); !refused) return fail(refused.error());
  if (auto found = run_git(host, repo_path, {"rev-parse", "--verify", base}); !found)
    return fail("Base branch '" + base + "' not found: " + found.error());
  auto branch_out = run_git(host, repo_path, {"rev-parse", "--verify", branch});
  if (!branch_out) return fail("Branch '" + branch + "' not found: " + branch_out.error());
  const std::string branch_tip = trimmed(*branch_out);
  auto base_out = run_git(host, repo_path, {"rev-parse", base});
  if (!base_out) return fail(base_out.error());
  const std::string base_tip = trimmed(*base_out);
  auto merge_base_out = run_git(host, repo_path, {"merge-base", base, branch});
  if (!merge_base_out) return fail(merge_base_out.error());
  const std::string merge_base = trimmed(*merge_base_out);

  // The merge base equals the branch tip when the base already contains the branch. With base A-B
  // and branch A, the merge base is A and nothing is left to merge.
  if (branch_tip == base_tip || merge_base == branch_tip)
    return fail("'" + branch + "' is already merged into '" + base + "'");
  // The reverse case: with base A and branch A-B the merge base is A, the base's own tip, so the
  // base can move to B without a merge commit.
  const bool fast_forward = merge_base == base_tip;

  if (auto checked_out = find_branch_worktree(host, repo_path, base)) {
    const std::string& worktree = *checked_out;
    if (auto clean = check_clean(host, worktree, base); !clean) return fail(clean.error());
    if (fast_forward) {
      // The --ff-only option makes git refuse, instead of creating a merge commit, if the base has
      // moved on since the tips were compared.
      if (auto merged = run_git(host, worktree, {"merge", "--ff-only", branch}); !merged)
        return fail(merged.error());
      auto head = head_of(host, worktree);
      if (!head) return fail(head.error());
      return MergeResult{"fast-forward", *head, base};
    }
    auto merged = run_git(
        host, worktree, {"merge", "--no-ff", "--no-edit", "-m", merge_commit_message(branch, base), branch});
    // Aborting clears the conflict state, so the worktree is usable again and the merge can be
    // retried.
    if (!merged) {
      (void)run_git(host, worktree, {"merge", "--abort"});
      return fail("Merge failed (likely conflicts): " + merged.error() + "\n\nResolve manually in " +
                  worktree + ", then retry.");
    }
    auto head = head_of(host, worktree);
    if (!head) return fail(head.error());
    return MergeResult{"merge-commit", *head, base};
  }

  if (fast_forward) {
    // No worktree shows the base, so moving the ref is enough. Passing base_tip as the expected
    // old value makes the update fail if the base moved after it was read.
    if (auto moved = run_git(host, repo_path, {"update-ref", "refs/heads/" + base, branch_tip, base_tip});
        !moved)
      return fail(moved.error());
    return MergeResult{"fast-forward", branch_tip, base};
  }
  return merge_in_temporary_worktree(host, repo_path, branch, base, base_tip);
}

Result<MergeResult> git_squash_merge_into_base(const Host& host, std::string_view repo_path,
                                               std::string_view branch_name, std::string_view base_name,
                                               std::string_view message) {
  const std::string branch(branch_name), base(base_name);
  if (trimmed(message).empty()) return fail("Commit message cannot be empty");
  if (auto refused = check_names(branch, base); !refused) return fail(refused.error());
  if (auto found = run_git(host, repo_path, {"rev-parse", "--verify", base}); !found)
    return fail("Base branch '" + base + "' not found: " + found.error());
  if (auto found = run_git(host, repo_path, {"rev-parse", "--verify", branch}); !found)
    return fail("Branch '" + branch + "' not found: " + found.error());
  auto checked_out = find_branch_worktree(host, repo_path, base);
  // A squash is staged and committed through an index and files, so unlike a merge it needs the
  // base checked out.
  if (!checked_out)
    return fail("'" + base + "' is not checked out in any worktree. Check it out somewhere and retry.");
  const std::string& worktree = *checked_out;
  if (auto clean = check_clean(host, worktree, base); !clean) return fail(clean.error());

  // A squash merge records no merge in progress, so there is nothing for "merge --abort" to undo
  // and a hard reset takes its place. That reset would also wipe local edits, which is why
  // check_clean has to run before this step.
  if (auto applied = run_git(host, worktree, {"merge", "--squash", branch}); !applied) {
    (void)run_git(host, worktree, {"reset", "--hard", "HEAD"});
    return fail("Squash apply failed (likely conflicts): " + applied.error() +
                "\n\nRetry after resolving on the agent branch.");
  }
  // The staged squash is thrown away only when commit_from_stdin sets this flag. After any other
  // failure the worktree is left as it is.
  bool refused_by_git = false;
  if (auto committed = commit_from_stdin(host, worktree, message, &refused_by_git); !committed) {
    if (refused_by_git) (void)run_git(host, worktree, {"reset", "--hard", "HEAD"});
    return fail(committed.error());
  }
  auto head = head_of(host, worktree);
  if (!head) return fail(head.error());
  return MergeResult{"squash", *head, base};
}

}  // namespace carvix::git
