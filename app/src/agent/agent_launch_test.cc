/*
 * Checks launching and control of agents, partly with real processes and partly on the built
 * command alone. The fixture tests start shells through agent_spawn, gather their events in an
 * EventLog and wait on it, because output and exit arrive from other threads. The AgentCommand
 * tests use a fake program lookup and compare whole argument vectors and error texts. The last
 * test sends the ssh command line through a real server to show that its quoting survives a login
 * shell.
 */
#include "agent/agent_launch.h"

#include <condition_variable>
#include <chrono>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "agent/agent_control.h"
#include "carvix/base/files.h"
#include "testing/sshd_test_host.h"

namespace carvix {
namespace {

using namespace std::chrono_literals;

// Collects the events of agent runs and lets a test wait for an agent's exit.
class EventLog {
 public:
  void emit(std::string_view event, const OrderedJson& payload) {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload);
    changed_.notify_all();
  }
  // Searches the whole history under the lock, so an exit that came before the call counts too.
  // Returns false when the limit passes first.
  bool wait_for_exit(const std::string& id, std::chrono::seconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (const auto& [event, payload] : events_) {
        if (event == "agent:exit" && payload["workspaceId"] == id) return true;
      }
      return false;
    });
  }
  bool wait_for_output(const std::string& id, const std::string& text) {
    std::unique_lock lock(mutex_);
    // Looks at the joined output rather than at single events, since the terminal may deliver
    // "hello" in more than one piece.
    return changed_.wait_for(lock, 10s, [&] { return output_locked(id).find(text) != std::string::npos; });
  }
  std::string output(const std::string& id) {
    std::lock_guard lock(mutex_);
    return output_locked(id);
  }
  std::vector<std::pair<std::string, OrderedJson>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  // The caller must hold mutex_. It is not recursive, so wait_for_output would deadlock if it
  // called output() instead.
  std::string output_locked(const std::string& id) {
    std::string all;
    for (const auto& [event, payload] : events_) {
      if (event == "agent:output" && payload["workspaceId"] == id) all += payload["data"].get<std::string>();
    }
    return all;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, OrderedJson>> events_;
};

// Wires agent_spawn to the log and a fresh table. transcript_path fails on purpose, so these runs
// write no transcript, and data_key is not asked because the requests leave encrypt_transcripts
// off.
class AgentLaunchTest : public ::testing::Test {
 protected:
  AgentLaunchTest() {
    services_.agents = std::make_shared<RunningAgents>();
    services_.emit = [this](std::string_view event, const OrderedJson& payload) { log_.emit(event, payload); };
    services_.data_key = []() -> Result<std::string> { return fail("no key here"); };
    services_.transcript_path = [](std::string_view) -> Result<std::filesystem::path> { return fail("none"); };
  }
  AgentSpawnRequest shell(const std::string& id, const std::string& script) {
    AgentSpawnRequest request;
    request.workspace_id = id;
    request.binary = "sh";
    request.args = {"-c", script};
    request.cwd = "/";
    return request;
  }
  // The exit event is sent before the entry is removed, so seeing the event is not enough. Polls
  // for at most 500 x 10 ms, about 5 seconds.
  void wait_until_removed(const std::string& id) {
    for (int i = 0; i < 500 && services_.agents->contains(id); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(services_.agents->contains(id));
  }
  EventLog log_;
  AgentServices services_;
};

TEST_F(AgentLaunchTest, RunStreamsOutputThenOneExitAndLeavesTheTable) {
  // "read line" holds the shell until the test writes to it, so the running check below cannot
  // come too late.
  ASSERT_TRUE(agent_spawn(shell("ws1", "echo hello; read line; echo \"got:$line\"; exit 7"), services_));
  EXPECT_TRUE(agent_is_running(*services_.agents, "ws1"));
  ASSERT_TRUE(log_.wait_for_output("ws1", "hello"));
  // The newline completes the line that "read" is waiting for.
  ASSERT_TRUE(agent_write(*services_.agents, "ws1", "abc\n"));
  ASSERT_TRUE(log_.wait_for_exit("ws1"));
  wait_until_removed("ws1");

  auto events = log_.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().first, "agent:exit");
  // Comparing the dumped text pins the order of the keys as well as their values.
  EXPECT_EQ(events.back().second.dump(), R"({"workspaceId":"ws1","code":7,"error":null})");
  int exits = 0;
  for (const auto& [event, payload] : events) exits += event == "agent:exit";
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(events.front().second.begin().key(), "workspaceId");
  EXPECT_EQ(events.front().second["stream"], "stdout");
  EXPECT_NE(log_.output("ws1").find("got:abc"), std::string::npos);
}

TEST_F(AgentLaunchTest, AllOutputPrecedesTheExitEvent) {
  // 300000 bytes need at least 37 reads of 8192, so much of the output can still be buffered when
  // the shell exits. tr turns the zero bytes into a letter that can be counted in the event text.
  ASSERT_TRUE(agent_spawn(shell("big", "head -c 300000 /dev/zero | tr '\\0' x; exit 0"), services_));
  ASSERT_TRUE(log_.wait_for_exit("big"));
  std::size_t xs = 0;
  for (char c : log_.output("big")) xs += c == 'x';
  EXPECT_EQ(xs, 300000u);
}

TEST_F(AgentLaunchTest, SecondLaunchIsRefusedAndKillStopsTheAgent) {
  // Nobody writes to this shell, so it stays alive until it is killed.
  ASSERT_TRUE(agent_spawn(shell("ws2", "read never"), services_));
  auto second = agent_spawn(shell("ws2", "true"), services_);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "An agent is already running for workspace ws2. Stop it before launching a new one.");
  EXPECT_TRUE(agent_kill(*services_.agents, "ws2"));
  EXPECT_TRUE(agent_kill(*services_.agents, "ws2"));  // nothing left to kill: still fine
  ASSERT_TRUE(log_.wait_for_exit("ws2"));
  // The shell died from SIGKILL, signal 9, and so has no exit code of its own; 128 + 9 = 137 is
  // reported.
  EXPECT_EQ(log_.events().back().second["code"], 128 + 9);
  wait_until_removed("ws2");
}

TEST_F(AgentLaunchTest, ControlErrors) {
  EXPECT_EQ(agent_write(*services_.agents, "nope", "x").error(), "No active agent for nope");
  EXPECT_TRUE(agent_kill(*services_.agents, "nope"));
  EXPECT_FALSE(agent_is_running(*services_.agents, "nope"));
  // Each name breaks one rule: 129 bytes is one over the limit, then a space, a dot, a colon and
  // the empty name.
  for (std::string bad : {std::string(129, 'a'), std::string("a b"), std::string("a.b"), std::string("a:b"),
                          std::string("")}) {
    EXPECT_EQ(tmux_session_alive(bad).error(), "Invalid tmux session name") << bad;
  }
  // A well-formed name without a session is an answer, false, and not an error.
  EXPECT_EQ(*tmux_session_alive("carvix-no-such-session-here"), false);
  EXPECT_EQ(agent_runtime_detect("a b", std::nullopt).error(), "Invalid runtime binary name");
  EXPECT_TRUE(*agent_runtime_detect("sh", std::nullopt));
  EXPECT_FALSE(*agent_runtime_detect("carvix-no-such-program", std::nullopt));
  EXPECT_EQ(open_in_editor("/no/such/path").error(), "Path does not exist: /no/such/path");
}

// Answers without looking at the disk, so the expected vectors do not depend on what is installed.
BinaryResolver fake_resolver() {
  return [](std::string_view name) -> Result<std::string> { return "/opt/bin/" + std::string(name); };
}

TEST(AgentCommand, ArgumentVectorsPerMode) {
  AgentSpawnRequest request;
  request.workspace_id = "w1";
  request.binary = "codex";
  // The apostrophe would end a single-quoted word and $HOME would expand inside double quotes, so
  // wrong quoting shows up in the vectors below.
  request.args = {"--task", "fix it's bug"};
  request.cwd = "/work/it's $HOME";
  request.env = {{"API_KEY", "v'1"}, {"BAD-KEY", "x"}};

  auto local = build_agent_command(request, fake_resolver());
  ASSERT_TRUE(local);
  EXPECT_EQ(local->argv, (std::vector<std::string>{"/opt/bin/codex", "--task", "fix it's bug"}));
  EXPECT_EQ(local->cwd, std::filesystem::path("/work/it's $HOME"));
  EXPECT_EQ(local->env.at("TERM"), "xterm-256color");
  // No shell reads the environment in local mode, so even a key with a dash is passed on.
  EXPECT_EQ(local->env.at("BAD-KEY"), "x");

  request.execution = "tmux";
  auto tmux = build_agent_command(request, fake_resolver());
  ASSERT_TRUE(tmux);
  // The directory and the -e values are separate arguments and stay unquoted; only the last
  // element is shell text, where it's becomes 'it'\''s'.
  EXPECT_EQ(tmux->argv,
            (std::vector<std::string>{"/opt/bin/tmux", "new-session", "-A", "-s", "carvix-w1", "-x", "120", "-y", "40",
                                      "-c", "/work/it's $HOME", "-e", "API_KEY=v'1", "-e", "BAD-KEY=x",
                                      "exec '/opt/bin/codex' '--task' 'fix it'\\''s bug'"}));
  request.tmux_session = "bad.name";
  EXPECT_EQ(build_agent_command(request, fake_resolver()).error(), "Invalid tmux session name");

  request.execution = "ssh";
  request.host = "dev@box";
  auto ssh = build_agent_command(request, fake_resolver());
  ASSERT_TRUE(ssh);
  // BAD-KEY is absent here, because keys are written unquoted into the remote line, and codex has
  // no local path.
  EXPECT_EQ(ssh->argv,
            (std::vector<std::string>{
                "/opt/bin/ssh", "-tt", "--", "dev@box",
                "cd '/work/it'\\''s $HOME' && exec env " + std::string(kRemoteEnvPrefix) +
                    " API_KEY='v'\\''1' 'codex' '--task' 'fix it'\\''s bug'"}));
  EXPECT_FALSE(ssh->cwd);
  // 19 + 19 + 19 + 26 characters and 3 spaces make 86. The vector above is built from the same
  // constant, so this check is what catches a change to its length.
  EXPECT_EQ(kRemoteEnvPrefix.size(), 86u);

  request.execution = "TMUX";  // unknown modes run locally
  // tmux_session still holds the bad name and host is still set; local mode looks at neither.
  EXPECT_EQ(build_agent_command(request, fake_resolver())->argv.front(), "/opt/bin/codex");
}

TEST(AgentCommand, SshErrors) {
  AgentSpawnRequest request;
  request.workspace_id = "w";
  request.binary = "codex";
  request.cwd = "/";
  request.execution = "ssh";
  EXPECT_EQ(build_agent_command(request, fake_resolver()).error(), "SSH host is required for ssh execution");
  request.host = "box;rm";
  // The resolver would find ssh, so this error comes from the host check, which runs before the
  // lookup.
  EXPECT_EQ(build_agent_command(request, fake_resolver()).error(), "SSH host contains invalid characters");
  auto missing = [](std::string_view) -> Result<std::string> { return fail("nope"); };
  request.host = "box";
  // The resolver's own "nope" is replaced by the launcher's text. In tmux mode below, tmux is
  // looked up before the agent, so its message wins.
  EXPECT_EQ(build_agent_command(request, missing).error(), "ssh is not installed or not on PATH");
  request.execution = "tmux";
  EXPECT_EQ(build_agent_command(request, missing).error(), "tmux is not installed or not on PATH");
}

}  // namespace
}  // namespace carvix

namespace carvix {
namespace {

// The ssh mode's remote command line must survive a real login: cd into a path with a quote and a
// dollar sign, set the variables, exec the agent.
TEST_F(AgentLaunchTest, SshRunThroughARealServerPrintsTheAgentsOutput) {
  if (auto why = testing::SshdTestHost::unavailable()) GTEST_SKIP() << *why;
  auto dir = make_private_temp_dir("agent-ssh-");
  ASSERT_TRUE(dir) << dir.error();
  testing::SshdTestHost host;
  auto started = host.start(*dir);
  ASSERT_TRUE(started) << started.error();
  const std::filesystem::path odd = *dir / "it's $HOME";
  std::filesystem::create_directories(odd);

  AgentSpawnRequest request;
  request.workspace_id = "remote";
  request.binary = "sh";
  // $(pwd) and the variables must reach the inner sh untouched; if the login shell expanded them
  // first, the text would show its values instead.
  request.args = {"-c", "echo \"in:$(pwd) key:$AGENT_KEY term:$TERM_PROGRAM\""};
  request.cwd = odd.string();
  // The quote, the space and the dollar sign each change the value if one level of quoting is
  // missing.
  request.env = {{"AGENT_KEY", "v'1 $x"}};
  request.execution = "ssh";
  request.host = "127.0.0.1";
  const std::string wrapper = host.ssh_wrapper().string();
  auto resolve = [wrapper](std::string_view name) -> Result<std::string> {
    // Only ssh is redirected to the test server's wrapper; other names are looked up as usual.
    if (name == "ssh") return wrapper;
    return resolve_binary(name);
  };
  ASSERT_TRUE(agent_spawn(request, services_, resolve));
  ASSERT_TRUE(log_.wait_for_exit("remote", std::chrono::seconds(20)));
  EXPECT_NE(log_.output("remote").find("in:" + odd.string() + " key:v'1 $x term:carvix"), std::string::npos)
      << log_.output("remote");
  EXPECT_EQ(log_.events().back().second["code"], 0);
  // The error_code overload does not throw on a file system error, so a failed cleanup does not
  // fail the test.
  std::error_code ignored;
  std::filesystem::remove_all(*dir, ignored);
}

}  // namespace
}  // namespace carvix
