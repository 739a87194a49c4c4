#include "agent/agent_commands.h"

#include <map>
#include <mutex>

#include "agent/agent_control.h"
#include "agent/agent_launch.h"
#include "agent/transcripts.h"
#include "agent/workspaces.h"
#include "carvix/base/data_key.h"
#include "core/app_log.h"
#include "core/command_context.h"

namespace carvix {
namespace {

#define CARVIX_READ(var, expr) \
  auto var = (expr);           \
  if (!var) return fail(var.error())

AgentServices services_for(CommandContext& context) {
  AgentServices services;
  services.agents = context.app_state().agents;
  std::shared_ptr<AppHandle> app = context.app_shared();
  services.emit = [app](std::string_view event, const OrderedJson& payload) { (void)app->emit_all(event, payload); };
  services.data_key = [] { return get_or_create_data_key(); };
  services.transcript_path = [](std::string_view id) { return transcript_path(id); };
  services.warn = [log = context.warning_log()](const std::string& message) {
    (void)app_log_write(log, "warn", "agent.transcript", message);
  };
  return services;
}

CommandResult agent_spawn_command(const CommandArgs& args, CommandContext& context) {
  AgentSpawnRequest request;
  CARVIX_READ(id, args.required<std::string>("workspaceId"));
  CARVIX_READ(binary, args.required<std::string>("binary"));
  CARVIX_READ(argv, args.required<std::vector<std::string>>("args"));
  CARVIX_READ(cwd, args.required<std::string>("cwd"));
  CARVIX_READ(env, (args.optional<std::map<std::string, std::string>>("env")));
  CARVIX_READ(encrypt, args.optional<bool>("encryptTranscripts"));
  CARVIX_READ(execution, args.optional<std::string>("execution"));
  CARVIX_READ(host, args.optional<std::string>("host"));
  CARVIX_READ(tmux_session, args.optional<std::string>("tmuxSession"));
  request.workspace_id = *id;
  request.binary = *binary;
  request.args = *argv;
  request.cwd = *cwd;
  if (*env) request.env.assign((*env)->begin(), (*env)->end());
  request.encrypt_transcripts = encrypt->value_or(false);
  request.execution = *execution;
  request.host = *host;
  request.tmux_session = *tmux_session;
  if (auto started = agent_spawn(request, services_for(context)); !started) return fail(started.error());
  return OrderedJson(nullptr);
}

CommandResult agent_write_command(const CommandArgs& args, CommandContext& context) {
  CARVIX_READ(id, args.required<std::string>("workspaceId"));
  CARVIX_READ(data, args.required<std::vector<std::uint8_t>>("data"));
  std::string bytes(data->begin(), data->end());
  if (auto written = agent_write(*context.app_state().agents, *id, bytes); !written) return fail(written.error());
  return OrderedJson(nullptr);
}

CommandResult agent_kill_command(const CommandArgs& args, CommandContext& context) {
  CARVIX_READ(id, args.required<std::string>("workspaceId"));
  if (auto killed = agent_kill(*context.app_state().agents, *id); !killed) return fail(killed.error());
  return OrderedJson(nullptr);
}

CommandResult agent_is_running_command(const CommandArgs& args, CommandContext& context) {
  CARVIX_READ(id, args.required<std::string>("workspaceId"));
  return OrderedJson(agent_is_running(*context.app_state().agents, *id));
}

CommandResult tmux_session_alive_command(const CommandArgs& args, CommandContext&) {
  CARVIX_READ(session, args.required<std::string>("session"));
  CARVIX_READ(alive, tmux_session_alive(*session));
  return OrderedJson(*alive);
}

CommandResult agent_runtime_detect_command(const CommandArgs& args, CommandContext&) {
  CARVIX_READ(binary, args.required<std::string>("binary"));
  CARVIX_READ(host, args.optional<std::string>("host"));
  CARVIX_READ(found, agent_runtime_detect(*binary, *host));
  return OrderedJson(*found);
}

CommandResult open_in_editor_command(const CommandArgs& args, CommandContext&) {
  CARVIX_READ(path, args.required<std::string>("path"));
  CARVIX_READ(editor, open_in_editor(*path));
  return OrderedJson(*editor);
}

CommandResult agent_transcript_load_command(const CommandArgs& args, CommandContext&) {
  CARVIX_READ(id, args.required<std::string>("workspaceId"));
  CARVIX_READ(path, transcript_path(*id));
  CARVIX_READ(text, transcript_load(*path, [] { return get_or_create_data_key(); }));
  return OrderedJson(*text);
}

CommandResult agent_transcript_clear_command(const CommandArgs& args, CommandContext&) {
  CARVIX_READ(id, args.required<std::string>("workspaceId"));
  CARVIX_READ(path, transcript_path(*id));
  if (auto cleared = transcript_clear(*path); !cleared) return fail(cleared.error());
  return OrderedJson(nullptr);
}

CommandResult agent_workspace_list_command(const CommandArgs&, CommandContext& context) {
  std::lock_guard lock(*context.app_state().workspaces_lock);
  CARVIX_READ(records, workspace_list(std::nullopt));
  OrderedJson answer = OrderedJson::array();
  for (const auto& record : *records) answer.push_back(workspace_to_json(record));
  return answer;
}

CommandResult agent_workspace_upsert_command(const CommandArgs& args, CommandContext& context) {
  CARVIX_READ(value, args.required<Json>("workspace"));
  auto record = workspace_from_json(*value);
  if (!record) return fail(args.error("workspace", record.error()));
  std::lock_guard lock(*context.app_state().workspaces_lock);
  if (auto saved = workspace_upsert(*record, std::nullopt); !saved) return fail(saved.error());
  return OrderedJson(nullptr);
}

CommandResult agent_workspace_patch_command(const CommandArgs& args, CommandContext& context) {
  CARVIX_READ(id, args.required<std::string>("id"));
  CARVIX_READ(value, args.required<Json>("patch"));
  auto patch = workspace_patch_from_json(*value);
  if (!patch) return fail(args.error("patch", patch.error()));
  std::lock_guard lock(*context.app_state().workspaces_lock);
  CARVIX_READ(changed, workspace_patch(*id, *patch, std::nullopt));
  return workspace_to_json(*changed);
}

CommandResult agent_workspace_delete_command(const CommandArgs& args, CommandContext& context) {
  CARVIX_READ(id, args.required<std::string>("id"));
  std::lock_guard lock(*context.app_state().workspaces_lock);
  if (auto deleted = workspace_delete(*id, std::nullopt); !deleted) return fail(deleted.error());
  return OrderedJson(nullptr);
}

#undef CARVIX_READ

}  // namespace

std::vector<CommandSpec> agent_commands() {
  return {
      {"agent_spawn", CommandThread::task, agent_spawn_command},
      {"agent_write", CommandThread::task, agent_write_command},
      {"agent_kill", CommandThread::task, agent_kill_command},
      {"agent_is_running", CommandThread::task, agent_is_running_command},
      {"tmux_session_alive", CommandThread::task, tmux_session_alive_command},
      {"agent_runtime_detect", CommandThread::task, agent_runtime_detect_command},
      {"open_in_editor", CommandThread::task, open_in_editor_command},
      {"agent_transcript_load", CommandThread::task, agent_transcript_load_command},
      {"agent_transcript_clear", CommandThread::task, agent_transcript_clear_command},
      {"agent_workspace_list", CommandThread::task, agent_workspace_list_command},
      {"agent_workspace_upsert", CommandThread::task, agent_workspace_upsert_command},
      {"agent_workspace_patch", CommandThread::task, agent_workspace_patch_command},
      {"agent_workspace_delete", CommandThread::task, agent_workspace_delete_command},
  };
}

}  // namespace carvix
