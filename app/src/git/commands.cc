/*
 * Exposes the git and GitHub operations as named commands. Each command that takes arguments reads
 * them through Args, stops with the first argument error before any operation runs, and otherwise
 * calls the operation with the host first. The result is then turned into JSON, with failures
 * passed on as their message. Reads inside a command do not stop at an error but hand back
 * defaults, so the check of a.error() must stay between the last read and the first use of the
 * values.
 */
#include "git/commands.h"

#include "git/commit_push.h"
#include "git/github.h"
#include "git/init_repo.h"
#include "git/merge.h"
#include "git/operations.h"
#include "git/rebase.h"
#include "git/repo_facts.h"
#include "git/worktree_info.h"
#include "git/worktree_lifecycle.h"

namespace carvix::git {
namespace {

// Reads arguments in order and keeps the first argument error; later reads then give defaults.
class Args {
 public:
  explicit Args(const CommandArgs& args) : args_(args) {}

  // Gives an empty string after an error, which looks the same as a real empty argument; only
  // error() tells them apart.
  std::string text(std::string_view key) { return keep(args_.required<std::string>(key)).value_or(""); }
  // Both an absent argument and a failed read give nullopt, so an argument error is again visible
  // only through error().
  std::optional<std::string> optional_text(std::string_view key) {
    return keep(args_.optional<std::string>(key)).value_or(std::nullopt);
  }
  bool flag(std::string_view key) { return keep(args_.required<bool>(key)).value_or(false); }
  // Normalizes even after an earlier error, when it works on nullopt; the result is then discarded
  // by the caller's error check.
  Host host() { return normalize_host(optional_text("host")); }

  const std::optional<std::string>& error() const { return error_; }

 private:
  // Once an error is stored, every later value is dropped, even a good one, so the message
  // returned to the page is about the first bad argument in reading order.
  template <class T>
  std::optional<T> keep(Result<T> value) {
    if (error_) return std::nullopt;
    if (!value) {
      error_ = value.error();
      return std::nullopt;
    }
    return std::move(*value);
  }

  // Only a reference, so an Args must not outlive the call it was made for.
  const CommandArgs& args_;
  std::optional<std::string> error_;
};

// Strings and booleans convert to JSON directly; other result types need a to_json overload, and
// one without it fails to compile.
template <class T>
CommandResult answer(const Result<T>& result) {
  if (!result) return fail(result.error());
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool>)
    return OrderedJson(*result);
  else
    return to_json(*result);
}

// For operations with nothing to return: success is a JSON null.
CommandResult answer(const Status& status) {
  if (!status) return fail(status.error());
  return OrderedJson(nullptr);
}

// Starts from an explicit array, so an empty list is answered as [] and not as null.
CommandResult answer_list(const Result<std::vector<WorktreeEntry>>& entries) {
  if (!entries) return fail(entries.error());
  OrderedJson out = OrderedJson::array();
  for (const auto& entry : *entries) out.push_back(to_json(entry));
  return out;
}

// Wraps a body into a command on the task thread kind, unlike the window commands, which ask for
// the ui kind. The command context is not passed on, so bodies depend only on their arguments.
template <class F>
CommandSpec command(std::string_view name, F body) {
  return CommandSpec{name, CommandThread::task,
                     [body](const CommandArgs& raw, CommandContext&) -> CommandResult {
                       // Made anew for each call, so an error from one call cannot carry over to
                       // the next.
                       Args args(raw);
                       return body(args);
                     }};
}

}  // namespace

// Builds a fresh list on each call. The argument keys are the names the page must send, and the
// order of reads in a body decides which error wins when several arguments are bad.
std::vector<CommandSpec> git_commands() {
  std::vector<CommandSpec> out;
  out.push_back(command("git_remote_info", [](Args& a) -> CommandResult {
    auto repo = a.text("repoPath");
    auto remote = a.optional_text("remote");
    auto host = a.host();
    if (a.error()) return fail(*a.error());
    auto info = git_remote_info(host, repo, remote);
    // A missing result is answered as null and not as a failure, so the page gets no error text in
    // that case.
    return info ? to_json(*info) : OrderedJson(nullptr);
  }));
  out.push_back(command("git_default_base_branch", [](Args& a) -> CommandResult {
    auto repo = a.text("repoPath");
    auto host = a.host();
    if (a.error()) return fail(*a.error());
    return answer(git_default_base_branch(host, repo));
  }));
  out.push_back(command("git_repo_root", [](Args& a) -> CommandResult {
    auto path = a.text("path");
    auto host = a.host();
    if (a.error()) return fail(*a.error());
    return answer(git_repo_root(host, path));
  }));
  out.push_back(command("git_worktree_list", [](Args& a) -> CommandResult {
    auto repo = a.text("repoPath");
    auto host = a.host();
    if (a.error()) return fail(*a.error());
    return answer_list(git_worktree_list(host, repo));
  }));
  out.push_back(command("git_worktree_status", [](Args& a) -> CommandResult {
    auto worktree = a.text("worktreePath");
    // Optional here, so nullopt is handed on when no base is sent; git_worktree_diff below
    // requires one.
    auto base = a.optional_text("base");
    auto host = a.host();
    if (a.error()) return fail(*a.error());
    return answer(git_worktree_status(host, worktree, base));
  }));
  out.push_back(command("git_worktree_diff", [](Args& a) -> CommandResult {
    auto worktree = a.text("worktreePath");
    auto base = a.text("base");
    auto host = a.host();
    if (a.error()) return fail(*a.error());
    return answer(git_worktree_diff(host, worktree, base));
  }));
  out.push_back(command("git_worktree_operation", [](Args& a) -> CommandResult {
    auto worktree = a.text("worktreePath");
    auto host = a.host();
    if (a.error()) return fail(*a.error());
    return answer(git_worktree_operation(host, worktree));
  }));
  out.push_back(command("git_abort_operation", [](Args& a) -> CommandResult {
    auto worktree = a.text("worktreePath");
    auto host = a.host();
    if (a.error()) return fail(*a.error());
    return answer(git_abort_operation(host, worktree));
  }));
  out.push_back(command("git_continue_operation", [](Args& a) -> CommandResult {
    auto worktree = a.text("worktreePath");
    auto host = a.host();
    if (a.error()) return fail(*a.error());
    return answer(git_continue_operation(host, worktree));
  }));
  out.push_back(command("git_discard_changes", [](Args& a) -> CommandResult {
    auto worktree = a.text("worktreePath");
    auto host = a.host();
    if (a.error()) return fail(*a.error());
    return answer(git_discard_changes(host, worktree));
  }));
  out.push_back(command("git_commit_all", [](Args& a) -> CommandResult {
    auto worktree = a.text("worktreePath");
    auto message = a.text("message");
    auto host = a.host();
    if (a.error()) return fail(*a.error());
    return answer(git_commit_all(host, worktree, message));
  }));
  out.push_back(command("git_push_branch", [](Args& a) -> CommandResult {
    auto repo = a.text("repoPath");
    auto branch = a.text("branch");
    auto remote = a.optional_text("remote");
    // A required flag: leaving it out is an error, not false. If branch is missing too, branch is
    // read first and its error is the one returned, and the push is not started.
    auto set_upstream = a.flag("setUpstream");
    auto host = a.host();
    if (a.error()) return fail(*a.error());
    return answer(git_push_branch(host, repo, branch, remote, set_upstream));
  }));
  out.push_back(command("git_merge_into_base", [](Args& a) -> CommandResult {
    auto repo = a.text("repoPath");
    auto branch = a.text("branch");
    auto base = a.text("base");
    auto host = a.host();
    if (a.error()) return fail(*a.error());
    return answer(git_merge_into_base(host, repo, branch, base));
  }));
  out.push_back(command("git_squash_merge_into_base", [](Args& a) -> CommandResult {
    auto repo = a.text("repoPath");
    auto branch = a.text("branch");
    auto base = a.text("base");
    // The squash variant also requires a message, which the plain merge above does not take.
    auto message = a.text("message");
    auto host = a.host();
    if (a.error()) return fail(*a.error());
    return answer(git_squash_merge_into_base(host, repo, branch, base, message));
  }));
  out.push_back(command("git_rebase_onto_base", [](Args& a) -> CommandResult {
    auto worktree = a.text("worktreePath");
    auto base = a.text("base");
    auto host = a.host();
    if (a.error()) return fail(*a.error());
    return answer(git_rebase_onto_base(host, worktree, base));
  }));
  out.push_back(command("git_worktree_add", [](Args& a) -> CommandResult {
    auto repo = a.text("repoPath");
    auto worktree = a.text("worktreePath");
    auto branch = a.text("branch");
    // Optional, unlike repo, worktree and branch; the choice for an absent base is left to
    // git_worktree_add.
    auto base = a.optional_text("base");
    auto host = a.host();
    if (a.error()) return fail(*a.error());
    return answer(git_worktree_add(host, repo, worktree, branch, base));
  }));
  out.push_back(command("git_worktree_remove", [](Args& a) -> CommandResult {
    auto repo = a.text("repoPath");
    auto worktree = a.text("worktreePath");
    // Must be sent explicitly, so a removal never falls back to a silent default for force.
    auto force = a.flag("force");
    auto host = a.host();
    if (a.error()) return fail(*a.error());
    return answer(git_worktree_remove(host, repo, worktree, force));
  }));
  out.push_back(command("agent_default_worktree_root", [](Args& a) -> CommandResult {
    // The host is the only argument, yet it can still fail to read, so the error check stays.
    auto host = a.host();
    if (a.error()) return fail(*a.error());
    return answer(agent_default_worktree_root(host));
  }));
  out.push_back(command("git_init_repo", [](Args& a) -> CommandResult {
    auto path = a.text("path");
    auto host = a.host();
    if (a.error()) return fail(*a.error());
    return answer(git_init_repo(host, path));
  }));
  out.push_back(command("gh_status", [](Args& a) -> CommandResult {
    auto host = a.host();
    if (a.error()) return fail(*a.error());
    return answer(gh_status(host));
  }));
  out.push_back(command("gh_cli_available", [](Args& a) -> CommandResult {
    auto host = a.host();
    if (a.error()) return fail(*a.error());
    return answer(gh_cli_available(host));
  }));
  // Takes no arguments, not even a host, and has no failure path.
  out.push_back(command("platform_info", [](Args&) -> CommandResult { return to_json(platform_info()); }));
  out.push_back(command("gh_pr_create", [](Args& a) -> CommandResult {
    auto repo = a.text("repoPath");
    auto branch = a.text("branch");
    auto base = a.text("base");
    auto title = a.text("title");
    auto body = a.text("body");
    auto draft = a.flag("draft");
    auto host = a.host();
    if (a.error()) return fail(*a.error());
    auto url = gh_pr_create(host, repo, branch, base, title, body, draft);
    if (!url) return fail(url.error());
    // Wraps the address in an object with the key url, while gh_pr_view answers with the bare
    // string.
    OrderedJson created = OrderedJson::object();
    created["url"] = *url;
    return created;
  }));
  out.push_back(command("gh_pr_view", [](Args& a) -> CommandResult {
    auto repo = a.text("repoPath");
    auto branch = a.text("branch");
    auto host = a.host();
    if (a.error()) return fail(*a.error());
    auto url = gh_pr_view(host, repo, branch);
    if (!url) return fail(url.error());
    // Two layers: the outer result was checked above, the inner value may still be empty. An empty
    // one is answered as null, so only a failed lookup gives an error.
    return *url ? OrderedJson(**url) : OrderedJson(nullptr);
  }));
  return out;
}

}  // namespace carvix::git
