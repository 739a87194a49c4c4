/*
 * Runs the add, remove and default-root functions against real git repositories in a sandbox. The
 * fixture's add() creates a worktree beside the work repository, and the tests then read back the
 * worktree's files and the exclude file shared by the repository's worktrees. For the host cases
 * ssh is replaced by a recorder, which must be installed before the call whose argument list is
 * compared.
 */
#include "git/worktree_lifecycle.h"

#include <gtest/gtest.h>

#include "git/git_test_support.h"

namespace carvix::git {
namespace {

using testing::GitSandbox;
using testing::read_text;
using testing::write_text;
namespace fs = std::filesystem;

// Gives each test a new sandbox and work repository, so branches and exclude entries don't carry
// over.
class WorktreeAdd : public ::testing::Test {
 protected:
  // The name sets both path and branch: "wt" gives root/wt on branch b-wt. A name can't be used
  // twice in one test, because git refuses to create a branch that exists.
  Status add(const std::string& name, std::optional<std::string> base = std::nullopt) {
    return git_worktree_add(std::nullopt, work.string(), (box.root() / name).string(), "b-" + name, base);
  }
  // The path lies in the main repository, not the worktree: git reads info/exclude from the common
  // directory.
  fs::path exclude() const { return work / ".git" / "info" / "exclude"; }

  GitSandbox box;
  // Must stay declared after box, since members are initialised in declaration order and this one
  // calls box.
  fs::path work = box.make_work_repo();
};

TEST_F(WorktreeAdd, AgentMcpFileAndExcludeEntry) {
  // The quotes and the backslash in the path must come out escaped, or the file would not be valid
  // JSON.
  EXPECT_EQ(agent_mcp_file_text("/opt/carvix \"x\"\\bin"),
            "{\n"
            "  \"mcpServers\": {\n"
            "    \"carvix\": {\n"
            "      \"args\": [\n"
            "        \"mcp\"\n"
            "      ],\n"
            "      \"command\": \"/opt/carvix \\\"x\\\"\\\\bin\"\n"
            "    }\n"
            "  }\n"
            "}");

  // Taken before the second commit, so the base differs from the current head and a worktree that
  // ignored it would show "later".
  std::string first = box.head(work);
  box.commit_file(work, "later", "1\n", "later");
  ASSERT_TRUE(add("wt", first));
  fs::path wt = box.root() / "wt";
  EXPECT_EQ(box.head(wt), first);
  EXPECT_EQ(box.sh("git branch --show-current", wt), "b-wt\n");
  ASSERT_TRUE(current_executable());
  EXPECT_EQ(read_text(wt / ".mcp.json"), agent_mcp_file_text(*current_executable()));
  // Git's template may already have filled the exclude file, in which case the entry follows a
  // line end; otherwise it is the only line.
  EXPECT_TRUE(read_text(exclude()).ends_with("\n.mcp.json\n") || read_text(exclude()) == ".mcp.json\n");
  // An empty status shows that the entry really hides the untracked .mcp.json.
  EXPECT_EQ(box.sh("git status --porcelain", wt), "");

  // A second worktree finds the entry already there.
  std::string once = read_text(exclude());
  ASSERT_TRUE(add("wt2"));
  EXPECT_EQ(read_text(exclude()), once);
}

TEST_F(WorktreeAdd, ExcludeFileCases) {
  // Content before and after adding a worktree. A last line without LF is ended first, so the
  // entry doesn't run into it; spaces or a CR around an existing entry still count as listed.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, ".mcp.json\n"},
      {"", ".mcp.json\n"},
      {"# last line without LF", "# last line without LF\n.mcp.json\n"},
      {"build/\n", "build/\n.mcp.json\n"},
      {"  .mcp.json  \nx\n", "  .mcp.json  \nx\n"},
      {"x\r\n.mcp.json\r\n", "x\r\n.mcp.json\r\n"},
  };
  int i = 0;
  for (const auto& [before, after] : cases) {
    // Removes the directory too, so the nullopt case also needs it to be created again.
    fs::remove_all(work / ".git" / "info");
    if (before) {
      fs::create_directories(exclude().parent_path());
      write_text(exclude(), *before);
    }
    // The counter gives wt0, wt1 and so on, because the earlier worktrees and branches still
    // exist.
    ASSERT_TRUE(add("wt" + std::to_string(i++)));
    EXPECT_EQ(read_text(exclude()), after) << before.value_or("<missing>");
  }
}

TEST_F(WorktreeAdd, CommittedFileOrLinkIsLeftAlone) {
  // Once committed, the file is checked out into the new worktree by git itself, before the agent
  // file would be written.
  write_text(work / ".mcp.json", "{\"mine\": true}\n");
  box.sh("git add .mcp.json && git commit -qm mcp", work);
  write_text(exclude(), "keep\n");
  ASSERT_TRUE(add("wt"));
  EXPECT_EQ(read_text(box.root() / "wt" / ".mcp.json"), "{\"mine\": true}\n");
  // Finding the file in place also skips the exclude step, so no entry is added.
  EXPECT_EQ(read_text(exclude()), "keep\n");

  // A committed link that points nowhere is not followed.
  const fs::path target = box.root() / "outside-target";
  // A plain existence test follows links and would report this one as missing; writing through it
  // would then create the target outside the worktree.
  box.sh("git rm -q .mcp.json && ln -s '" + target.string() +
             "' .mcp.json && git add .mcp.json && git commit -qm link",
         work);
  ASSERT_TRUE(add("wt-link"));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(fs::is_symlink(box.root() / "wt-link" / ".mcp.json"));
  EXPECT_EQ(read_text(exclude()), "keep\n");
}

TEST_F(WorktreeAdd, FailuresWriteNothing) {
  // Takes the branch name in advance, so git fails while the path is still free.
  box.sh("git branch b-taken", work);
  auto taken =
      git_worktree_add(std::nullopt, work.string(), (box.root() / "wt").string(), "b-taken", std::nullopt);
  EXPECT_TRUE(taken.error().ends_with("fatal: a branch named 'b-taken' already exists")) << taken.error();
  EXPECT_FALSE(fs::exists(box.root() / "wt"));
  // The exclude file may exist from git's template, so only the entry's absence is checked.
  EXPECT_FALSE(fs::exists(exclude()) && read_text(exclude()).find(".mcp.json") != std::string::npos);

  // Git would read a leading "-" as an option, so the path and the base are refused with a message
  // of their own.
  EXPECT_EQ(git_worktree_add(std::nullopt, work.string(), "-wt", "b", std::nullopt).error(),
            "Invalid worktree path '-wt': it must not start with \"-\"");
  EXPECT_EQ(add("wt", "--orphan").error(), "Invalid base '--orphan': it must not start with \"-\"");

  // On a host only git runs there; nothing is written here.
  box.install_recording_ssh();
  // A sandbox path, so a file written locally by mistake would be noticed below.
  const std::string remote_wt = (box.root() / "remote-wt").string();
  ASSERT_TRUE(git_worktree_add(std::string("box"), "/srv/r", remote_wt, "b", ""));
  // Each word is quoted for the remote shell. The base is set but empty, so it is still passed, as
  // ''.
  EXPECT_EQ(box.ssh_args(),
            (std::vector<std::string>{
                "--", "box", "'git' '-C' '/srv/r' 'worktree' 'add' '-b' 'b' '" + remote_wt + "' ''"}));
  EXPECT_FALSE(fs::exists(remote_wt));
}

TEST_F(WorktreeAdd, RemoveNeedsForceForChanges) {
  ASSERT_TRUE(add("wt"));
  const std::string wt = (box.root() / "wt").string();
  // An edited file is enough for git to refuse removal without force.
  write_text(box.root() / "wt" / "README", "edited\n");
  auto refused = git_worktree_remove(std::nullopt, work.string(), wt, false);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("contains modified or untracked files"), std::string::npos)
      << refused.error();
  ASSERT_TRUE(git_worktree_remove(std::nullopt, work.string(), wt, true));
  EXPECT_FALSE(fs::exists(wt));
  // Two leading spaces mean the branch is no longer checked out in any worktree; git marks those
  // with "*" or "+".
  EXPECT_EQ(box.sh("git branch --list b-wt", work), "  b-wt\n");  // the branch stays

  box.install_recording_ssh();
  ASSERT_TRUE(git_worktree_remove(std::string("box"), "/r", "/w", true));
  EXPECT_EQ(box.ssh_args(),
            (std::vector<std::string>{"--", "box", "'git' '-C' '/r' 'worktree' 'remove' '--force' '/w'"}));
}

TEST(DefaultWorktreeRoot, LocalFolderIsCreated) {
  GitSandbox box;
  // A host of blanks only is normalised to the local case.
  auto root = agent_default_worktree_root(normalize_host("   "));
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(*root, (box.root() / "data" / "com.carvix.app" / "agent-worktrees").string());
  EXPECT_TRUE(fs::is_directory(*root));
  EXPECT_EQ(agent_default_worktree_root(std::nullopt), root);

  // A plain file as the data home makes creating a directory below it fail with error 20.
  write_text(box.root() / "file", "");
  ::setenv("XDG_DATA_HOME", (box.root() / "file").c_str(), 1);
  EXPECT_EQ(agent_default_worktree_root(std::nullopt).error(),
            "Create worktree root error: Not a directory (os error 20)");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  // With neither variable set, the data directory itself can't be found, which fails earlier and
  // with another prefix.
  EXPECT_TRUE(agent_default_worktree_root(std::nullopt).error().starts_with("App data dir error: "));
}

TEST(DefaultWorktreeRoot, RemoteAnswersWhatTheShellPrints) {
  GitSandbox box;
  box.install_recording_ssh("/home/u/.carvix/agent-worktrees\n");
  // The line end printed by pwd is not part of the result.
  EXPECT_EQ(agent_default_worktree_root(std::string("box")), "/home/u/.carvix/agent-worktrees");
  EXPECT_EQ(box.ssh_args(),
            (std::vector<std::string>{
                "--", "box",
                "sh -lc 'mkdir -p ~/.carvix/agent-worktrees && cd ~/.carvix/agent-worktrees && pwd'"}));
  // Blank output counts as no path, even though the command succeeded.
  box.install_recording_ssh(" \n");
  EXPECT_EQ(agent_default_worktree_root(std::string("box")).error(),
            "Could not resolve remote worktree root");
  box.install_recording_ssh("", "", 1);
  EXPECT_EQ(agent_default_worktree_root(std::string("box")).error(), "");
  ::setenv("PATH", "/nonexistent", 1);
  // With no ssh to be found on PATH, the process can't start, which is reported apart from a
  // failing remote command.
  EXPECT_EQ(agent_default_worktree_root(std::string("box")).error(),
            "Failed to resolve remote worktree root: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace carvix::git
