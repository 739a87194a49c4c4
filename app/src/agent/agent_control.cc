#include "agent/agent_control.h"

#include <sys/stat.h>

#include "agent/agent_launch.h"
#include "carvix/base/host.h"
#include "carvix/base/process.h"

namespace carvix {
namespace {

Result<ProcessOutput> run_sh(const std::string& script, bool capture) {
  ProcessSpec run;
  run.program = "/bin/sh";
  run.args = {"-lc", script};
  run.inherit_output = !capture;
  return run_process(run);
}

}  // namespace

Status agent_write(RunningAgents& agents, std::string_view workspace_id, std::string_view bytes) {
  auto writer = agents.writer(workspace_id);
  if (!writer) return fail("No active agent for " + std::string(workspace_id));
  if (auto written = writer->write(bytes); !written) return fail("Write error: " + written.error());
  return {};
}

Status agent_kill(RunningAgents& agents, std::string_view workspace_id) {
  auto killer = agents.take_killer(workspace_id);
  if (!killer) return {};
  if (auto killed = (*killer)(); !killed) return fail("kill: " + killed.error());
  return {};
}

bool agent_is_running(const RunningAgents& agents, std::string_view workspace_id) {
  return agents.contains(workspace_id);
}

Result<bool> tmux_session_alive(std::string_view session) {
  if (!is_valid_tmux_session_name(session)) return fail("Invalid tmux session name");
  auto ran = run_sh("tmux has-session -t " + shell_quote(session) + " 2>/dev/null", true);
  return ran && ran->status.success();
}

Result<bool> agent_runtime_detect(std::string_view binary, const std::optional<std::string>& host) {
  if (auto valid = validate_binary_name(binary); !valid) return fail(valid.error());
  HostCommand command = shell_command(normalize_host(host), "command -v " + shell_quote(binary));
  ProcessSpec run;
  run.program = command.program;
  run.args = command.args;
  auto ran = run_process(run);
  if (!ran) return fail("Failed to probe binary: " + ran.error());
  return ran->status.success() && !ran->stdout_data.empty();
}

Result<std::string> open_in_editor(std::string_view path) {
  struct stat st {};
  if (::stat(std::string(path).c_str(), &st) != 0) return fail("Path does not exist: " + std::string(path));
  const std::string quoted = shell_quote(path);
  for (const char* editor : {"cursor", "code", "zed", "subl"}) {
    auto probe = run_sh(std::string("command -v ") + editor, true);
    if (!probe || !probe->status.success() || probe->stdout_data.empty()) continue;
    auto launched = run_sh(std::string(editor) + " " + quoted, false);
    if (!launched) return fail(std::string(editor) + ": " + launched.error());
    if (launched->status.success()) return std::string(editor);
  }
  return fail("No editor found (tried cursor, code, zed, subl, open)");
}

}  // namespace carvix
