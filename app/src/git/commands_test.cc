/*
 * Runs the dispatcher's git and GitHub commands through their registered handlers, as a caller
 * sending JSON would. A small helper finds a command by name, wraps the JSON arguments and returns
 * the handler's result. One test pins the set of names and the thread they run on; the other
 * checks argument reading and the exact JSON answers against a real repository in a sandbox.
 */
#include "git/commands.h"

#include <set>

#include <gtest/gtest.h>

#include "core/command_context.h"
#include "git/git_test_support.h"

namespace carvix::git {
namespace {

using testing::GitSandbox;

// Searches the list from git_commands() and runs the handler directly on the test's thread, with a
// new context for the call. An unknown name is recorded as a test failure and also returned as an
// error, so the caller still has a result to inspect.
CommandResult call(std::string_view name, const Json& args) {
  for (const CommandSpec& entry : git_commands()) {
    if (entry.name != name) continue;
    CommandContext context(name, ManagedStates{}, 0, nullptr, "main", ChannelResolver{});
    return entry.handler(CommandArgs(name, args), context);
  }
  ADD_FAILURE() << "no command " << name;
  return fail("no command");
}

TEST(GitCommands, AllTwentyFourOnTheWorkerPool) {
  std::set<std::string_view> names;
  for (const CommandSpec& entry : git_commands()) {
    names.insert(entry.name);
    EXPECT_EQ(entry.thread, CommandThread::task) << entry.name;
  }
  // Comparing whole sets catches a removed or renamed command as well as an added one, so a new
  // command must be listed here too.
  const std::set<std::string_view> want = {"git_remote_info",        "git_default_base_branch",
                                           "git_repo_root",          "git_worktree_list",
                                           "git_worktree_status",    "git_worktree_diff",
                                           "git_worktree_operation", "git_abort_operation",
                                           "git_continue_operation", "git_discard_changes",
                                           "git_commit_all",         "git_push_branch",
                                           "git_merge_into_base",    "git_squash_merge_into_base",
                                           "git_rebase_onto_base",   "git_worktree_add",
                                           "git_worktree_remove",    "agent_default_worktree_root",
                                           "git_init_repo",          "gh_status",
                                           "gh_cli_available",       "platform_info",
                                           "gh_pr_create",           "gh_pr_view"};
  EXPECT_EQ(names, want);
}

TEST(GitCommands, ArgumentsAndAnswers) {
  GitSandbox box;
  auto work = box.make_work_repo();
  // A null base and a host of blanks are both accepted, and the answer describes the local
  // repository.
  auto status =
      call("git_worktree_status", {{"worktreePath", work.string()}, {"base", nullptr}, {"host", "  "}});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->dump(),
            R"({"branch":"main","staged":0,"unstaged":0,"untracked":0,"ahead":0,"behind":0})");

  // An unknown remote is a successful null answer, not an error.
  EXPECT_EQ(call("git_remote_info", {{"repoPath", work.string()}, {"remote", "nope"}})->dump(), "null");
  EXPECT_EQ(call("git_repo_root", {{"path", work.string()}, {"host", nullptr}})->dump(),
            Json(work.string()).dump());
  EXPECT_EQ(call("git_discard_changes", {{"worktreePath", work.string()}})->dump(), "null");
  EXPECT_EQ(call("git_worktree_list", {{"repoPath", work.string()}})->size(), 1u);
  EXPECT_TRUE(call("platform_info", Json::object())->contains("installHint"));

  // Argument errors come from the argument reader, before anything runs.
  auto missing = call("git_repo_root", {{"host", nullptr}});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("command git_repo_root missing required key path"), std::string::npos)
      << missing.error();
  auto mistyped =
      call("git_push_branch", {{"repoPath", work.string()}, {"branch", "main"}, {"setUpstream", "yes"}});
  ASSERT_FALSE(mistyped);
  EXPECT_NE(mistyped.error().find("expected a boolean"), std::string::npos) << mistyped.error();
  // Leaving out remote and setUpstream fails, while the call below passes with remote null and
  // setUpstream false. There null becomes origin, and the kind is up-to-date because the sandbox
  // has already pushed main.
  EXPECT_FALSE(call("git_push_branch", {{"repoPath", work.string()}, {"branch", "main"}}));
  EXPECT_EQ(
      call("git_push_branch",
           {{"repoPath", work.string()}, {"branch", "main"}, {"remote", nullptr}, {"setUpstream", false}})
          ->dump(),
      R"({"kind":"up-to-date","remote":"origin","branch":"main"})");
}

}  // namespace
}  // namespace carvix::git
