/*
 * Commits all changes of a worktree and pushes a branch, by running git step by step and turning
 * the outcome into small results that convert to JSON. Both operations check first and act last,
 * and the first failing step ends them with its error. A push is classified by comparing the local
 * branch tip with the remote-tracking ref already in the repository; nothing is fetched, so git
 * itself has the final word when the remote has moved.
 */
#include "git/commit_push.h"

namespace carvix::git {

OrderedJson to_json(const CommitResult& result) {
  OrderedJson out = OrderedJson::object();
  out["sha"] = result.sha;
  out["subject"] = result.subject;
  out["filesChanged"] = result.files_changed;
  return out;
}

OrderedJson to_json(const PushResult& result) {
  OrderedJson out = OrderedJson::object();
  out["kind"] = result.kind;
  out["remote"] = result.remote;
  out["branch"] = result.branch;
  return out;
}

// "Fix\r\nBody" gives "Fix" and "a\r\r\nb" gives "a\r". A message without LF is returned whole,
// including a CR at its end.
std::string commit_subject(std::string_view message) {
  auto lf = message.find('\n');
  if (lf == std::string_view::npos) return std::string(message);
  std::string_view line = message.substr(0, lf);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

Result<CommitResult> git_commit_all(const Host& host, std::string_view worktree_path,
                                    std::string_view message) {
  if (trimmed(message).empty()) return fail("Commit message cannot be empty");
  if (auto added = run_git(host, worktree_path, {"add", "-A"}); !added) return fail(added.error());
  // Has to follow the add: only then does the index hold new and deleted files too, so the count
  // covers them. A failure after this point leaves the changes staged.
  auto staged = run_git(host, worktree_path, {"diff", "--cached", "--name-only"});
  if (!staged) return fail(staged.error());
  std::uint32_t count = 0;
  for (std::string_view line : split_lines(*staged))
    if (!line.empty()) ++count;
  if (count == 0) return fail("Nothing to commit");
  if (auto committed = commit_from_stdin(host, worktree_path, message); !committed)
    return fail(committed.error());
  auto head = run_git(host, worktree_path, {"rev-parse", "HEAD"});
  if (!head) return fail(head.error());
  return CommitResult{trimmed(*head), commit_subject(message), count};
}

Result<PushResult> git_push_branch(const Host& host, std::string_view repo_path, std::string_view branch_name,
                                   const std::optional<std::string>& remote_name, bool set_upstream) {
  const std::string remote = remote_name.value_or("origin");
  const std::string branch(branch_name);
  // Both names are passed to git as bare words, where "--all" or "--mirror" would be read as an
  // option. The check therefore comes before the first git call.
  if (auto refused = refuse_option_like("remote", remote); !refused) return fail(refused.error());
  if (auto refused = refuse_option_like("branch", branch); !refused) return fail(refused.error());

  if (!run_git(host, repo_path, {"remote", "get-url", remote}))
    return fail("Remote '" + remote + "' is not configured");
  if (!run_git(host, repo_path, {"rev-parse", "--verify", branch}))
    return fail("Branch '" + branch + "' not found");
  auto local = run_git(host, repo_path, {"rev-parse", branch});
  if (!local) return fail(local.error());
  const std::string local_tip = trimmed(*local);

  // Stays empty when no tracking ref exists, which makes the push "new".
  std::optional<std::string> remote_tip;
  if (auto tracked =
          run_git(host, repo_path, {"rev-parse", "--verify", "refs/remotes/" + remote + "/" + branch}))
    remote_tip = trimmed(*tracked);

  std::string kind;
  std::vector<std::string> push;
  if (!remote_tip) {
    kind = "new";
    // The first push records the upstream whatever set_upstream says.
    push = {"push", "--set-upstream", remote, branch};
  } else if (*remote_tip == local_tip) {
    kind = "up-to-date";
  } else {
    // The push is a fast-forward only if the remote tip is an ancestor of the local one, that is,
    // if it is their merge base. With remote A and local A-B the base is A, so it passes. With
    // remote A-C and local A-B the base is A, not C, so it is refused. A branch that is merely
    // behind gets the same refusal.
    auto base = run_git(host, repo_path, {"merge-base", *remote_tip, local_tip});
    if (!base || trimmed(*base) != *remote_tip)
      return fail("'" + branch + "' has diverged from '" + remote + "/" + branch +
                  "'. Pull or rebase first.");
    kind = "fast-forward";
    push = set_upstream ? std::vector<std::string>{"push", "--set-upstream", remote, branch}
                        : std::vector<std::string>{"push", remote, branch};
  }
  // An empty command means up-to-date: the remote is not contacted and set_upstream has no effect.
  if (!push.empty()) {
    if (auto pushed = run_git(host, repo_path, push); !pushed) return fail(pushed.error());
  }
  return PushResult{kind, remote, branch};
}

}  // namespace carvix::git
