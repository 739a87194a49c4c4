#include "git/repo_facts.h"

#include <gtest/gtest.h>

#include "git/git_test_support.h"

namespace carvix::git {
namespace {

using testing::GitSandbox;

TEST(DescribeRemote, TakesUrlsApart) {
  struct Case {
    std::string url;
    RemoteInfo want;
  };
  const Case cases[] = {
      {"git@github.com:owner/repo.git",
       {"origin", "git@github.com:owner/repo.git", "github.com", "owner", "repo",
        "https://github.com/owner/repo", "github"}},
      {"git@gitlab.example.com:group/sub/project.git",
       {"origin", "git@gitlab.example.com:group/sub/project.git", "gitlab.example.com", "group",
        "sub/project", "https://gitlab.example.com/group/sub/project", "gitlab"}},
      {"https://gitlab.example.com/group/sub/project.git",
       {"origin", "https://gitlab.example.com/group/sub/project.git", "gitlab.example.com", "group/sub",
        "project", "https://gitlab.example.com/group/sub/project", "gitlab"}},
      {"ssh://git@example.org:2222/team/tool.git",
       {"origin", "ssh://git@example.org:2222/team/tool.git", "example.org:2222", "team", "tool",
        std::nullopt, "unknown"}},
      {"https://bitbucket.org/owner/repo/",
       {"origin", "https://bitbucket.org/owner/repo/", "bitbucket.org", "owner/repo", "",
        "https://bitbucket.org/owner/repo/", "bitbucket"}},
      {"https://github.com/owner",
       {"origin", "https://github.com/owner", "", "", "", std::nullopt, "unknown"}},
      {"/srv/git/tool.git", {"origin", "/srv/git/tool.git", "", "srv/git", "tool", std::nullopt, "unknown"}},
      {"git@github.com/owner/repo",
       {"origin", "git@github.com/owner/repo", "", "", "", std::nullopt, "unknown"}},
      {"git@", {"origin", "git@", "", "", "", std::nullopt, "unknown"}},
      // User information (a token) never reaches url, host or webUrl; an ssh user name stays in url.
      {"https://user:ghp_secret@github.com/owner/repo.git",
       {"origin", "https://github.com/owner/repo.git", "github.com", "owner", "repo",
        "https://github.com/owner/repo", "github"}},
      {"https://ghp_secret@github.com/owner/repo",
       {"origin", "https://github.com/owner/repo", "github.com", "owner", "repo",
        "https://github.com/owner/repo", "github"}},
      {"ssh://alice:secret@gitlab.com/team/tool.git",
       {"origin", "ssh://alice@gitlab.com/team/tool.git", "gitlab.com", "team", "tool",
        "https://gitlab.com/team/tool", "gitlab"}},
      {"https://github.com/owner/a@b.git",
       {"origin", "https://github.com/owner/a@b.git", "github.com", "owner", "a@b",
        "https://github.com/owner/a@b", "github"}},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_remote("origin", c.url), c.want) << c.url;
}

TEST(DescribeRemote, JsonKeysInOrder) {
  auto json = to_json(describe_remote("up", "https://github.com/o/r.git"));
  EXPECT_EQ(json.dump(),
            R"({"name":"up","url":"https://github.com/o/r.git","host":"github.com","owner":"o","repo":"r",)"
            R"("webUrl":"https://github.com/o/r","provider":"github"})");
  EXPECT_EQ(
      to_json(describe_remote("origin", "x")).dump(),
      R"({"name":"origin","url":"x","host":"","owner":"","repo":"","webUrl":null,"provider":"unknown"})");
}

TEST(RepoFacts, RemoteInfoFromGit) {
  GitSandbox box;
  auto work = box.make_work_repo();
  box.sh("git remote add up git@github.com:o/r.git", work);

  auto origin = git_remote_info(std::nullopt, work.string(), std::nullopt);
  ASSERT_TRUE(origin);
  EXPECT_EQ(origin->url, "../origin.git");
  EXPECT_EQ(origin->provider, "unknown");
  auto up = git_remote_info(std::nullopt, work.string(), "up");
  ASSERT_TRUE(up);
  EXPECT_EQ(up->web_url, "https://github.com/o/r");

  // Every failure answers none: no such remote, not a repository, a name git would read as an option.
  EXPECT_FALSE(git_remote_info(std::nullopt, work.string(), "nope"));
  EXPECT_FALSE(git_remote_info(std::nullopt, work.string(), ""));
  EXPECT_FALSE(git_remote_info(std::nullopt, box.root().string(), std::nullopt));
  EXPECT_FALSE(git_remote_info(std::nullopt, work.string(), "--push"));
}

TEST(RepoFacts, DefaultBaseBranch) {
  GitSandbox box;
  auto work = box.make_work_repo();
  EXPECT_EQ(git_default_base_branch(std::nullopt, work.string()), "main");

  // origin/HEAD wins over an existing main.
  box.sh("git push -q origin main:develop && git remote set-head origin develop", work);
  EXPECT_EQ(git_default_base_branch(std::nullopt, work.string()), "develop");

  box.sh("git init -q -b trunk lone && cd lone && git commit -q --allow-empty -m x");
  EXPECT_EQ(git_default_base_branch(std::nullopt, (box.root() / "lone").string()).error(),
            "Could not determine default base branch (no origin/HEAD, no main, no master)");
  box.sh("git branch master", box.root() / "lone");
  EXPECT_EQ(git_default_base_branch(std::nullopt, (box.root() / "lone").string()), "master");
}

TEST(RepoFacts, RepoRoot) {
  GitSandbox box;
  auto work = box.make_work_repo();
  std::filesystem::create_directories(work / "a" / "b");
  EXPECT_EQ(git_repo_root(std::nullopt, (work / "a" / "b").string()), work.string());
  auto outside = git_repo_root(std::nullopt, box.root().string());
  ASSERT_FALSE(outside);
  EXPECT_TRUE(outside.error().starts_with("fatal: not a git repository")) << outside.error();
}

}  // namespace
}  // namespace carvix::git
