// Starting one coding-agent program per workspace in a 40x120 pseudo-terminal, locally, inside tmux
// or over ssh, and following it: an output pump thread streams "agent:output" events and appends to
// the transcript, an exit waiter thread sends one "agent:exit" after all output and then removes the
// running-agent entry. agent_spawn blocks its caller for the program lookups and the start only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/running_agents.h"
#include "carvix/base/host.h"
#include "carvix/base/json.h"
#include "carvix/base/pty.h"
#include "carvix/base/result.h"

namespace carvix {

struct AgentSpawnRequest {
  std::string workspace_id;
  std::string binary;
  std::vector<std::string> args;
  std::string cwd;
  std::vector<std::pair<std::string, std::string>> env;  // extra variables, in the order given
  bool encrypt_transcripts = false;
  std::optional<std::string> execution;  // "local" (default), "tmux" or "ssh"; others mean local
  std::optional<std::string> host;
  std::optional<std::string> tmux_session;
};

// What a running agent needs from the application: where its events go, the running-agent table,
// the data key (for sealed transcripts) and where its transcript lives.
struct AgentServices {
  std::shared_ptr<RunningAgents> agents;
  std::function<void(std::string_view event, const OrderedJson& payload)> emit;  // to every window
  std::function<Result<std::string>()> data_key;
  std::function<Result<std::filesystem::path>(std::string_view workspace_id)> transcript_path;
  std::function<void(const std::string& message)> warn;  // a warning for the application log
};

inline constexpr std::string_view kRemoteEnvPrefix =
    "TERM=xterm-256color COLORTERM=truecolor TERM_PROGRAM=carvix TERM_PROGRAM_VERSION=0.6.2";

// Finds a program on this machine: resolve_binary, or a stand-in in tests.
using BinaryResolver = std::function<Result<std::string>(std::string_view name)>;

// The pseudo-terminal command for a request (program lookups included), or the launch error text.
Result<PtyCommand> build_agent_command(const AgentSpawnRequest& request, const BinaryResolver& resolve);

// Starts the agent and its two threads. Errors are the texts the launcher shows.
Status agent_spawn(const AgentSpawnRequest& request, const AgentServices& services,
                   const BinaryResolver& resolve = resolve_binary);

// True when name may be given to tmux as a session: 1..128 bytes, no White_Space, "." or ":".
bool is_valid_tmux_session_name(std::string_view name);

}  // namespace carvix
