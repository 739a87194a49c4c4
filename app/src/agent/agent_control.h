// Commands that act on running agents and probe this machine or an ssh host: write to an agent,
// stop it, ask whether it runs, check a tmux session, detect an agent program, open a path in an
// external editor. Probes block the calling task until their process ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/running_agents.h"
#include "carvix/base/result.h"

namespace carvix {

Status agent_write(RunningAgents& agents, std::string_view workspace_id, std::string_view bytes);
Status agent_kill(RunningAgents& agents, std::string_view workspace_id);
bool agent_is_running(const RunningAgents& agents, std::string_view workspace_id);
Result<bool> tmux_session_alive(std::string_view session);
Result<bool> agent_runtime_detect(std::string_view binary, const std::optional<std::string>& host);
// The name of the editor that opened path ("cursor", "code", "zed" or "subl").
Result<std::string> open_in_editor(std::string_view path);

}  // namespace carvix
