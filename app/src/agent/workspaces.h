// Workspace records and agents.json: the AgentWorkspace record (keys written in a fixed order,
// absent optional fields left out), the whole-file record, partial updates, the strict reader with
// positioned error texts, and the four workspace operations. Callers hold the workspaces lock
// across each operation; the file is written atomically.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "carvix/base/json.h"
#include "carvix/base/result.h"

namespace carvix {

struct AgentWorkspace {
  std::string id;
  std::string repo_path;
  std::string worktree_path;
  std::string branch;
  std::string runtime;
  std::string task;
  std::string status;  // one of kWorkspaceStatuses
  std::int64_t created_at = 0;
  std::optional<std::int64_t> started_at;
  std::optional<std::int64_t> completed_at;
  std::optional<std::int32_t> exit_code;
  std::optional<std::string> session_id;
  std::optional<std::string> label;
  std::optional<std::string> notes;
  std::optional<std::string> execution;
  std::optional<std::string> ssh_host;
  std::optional<std::string> tmux_session;
  bool operator==(const AgentWorkspace&) const = default;
};

struct WorkspacesFile {
  std::uint32_t version = 0;
  std::vector<AgentWorkspace> workspaces;
};

struct AgentWorkspacePatch {
  std::optional<std::string> status;
  std::optional<std::int64_t> started_at;
  std::optional<std::int64_t> completed_at;
  std::optional<std::int32_t> exit_code;
  std::optional<std::string> session_id;
  std::optional<std::string> label;
  std::optional<std::string> notes;
};

inline constexpr std::string_view kWorkspaceStatuses[] = {"queued",    "running", "waiting-input", "completed",
                                                          "errored",   "paused",  "archived"};

// The record as a JSON object in the written key order, absent fields left out.
OrderedJson workspace_to_json(const AgentWorkspace& workspace);
// The file text: pretty-printed with two spaces, no final line feed.
std::string workspaces_file_text(const WorkspacesFile& file);

// Strict readers. Errors are the JSON reader's message with its position, e.g.
// "missing field `createdAt` at line 1 column 57".
Result<WorkspacesFile> parse_workspaces_file(std::string_view text);
// A record or patch given as a command argument (already parsed JSON; errors without position).
Result<AgentWorkspace> workspace_from_json(const Json& value);
Result<AgentWorkspacePatch> workspace_patch_from_json(const Json& value);

// The operations of the four workspace commands on data_dir/agents.json (data_dir absent: the
// default data folder). The caller holds the workspaces lock.
Result<std::vector<AgentWorkspace>> workspace_list(const std::optional<std::filesystem::path>& data_dir);
Status workspace_upsert(const AgentWorkspace& workspace, const std::optional<std::filesystem::path>& data_dir);
Result<AgentWorkspace> workspace_patch(std::string_view id, const AgentWorkspacePatch& patch,
                                       const std::optional<std::filesystem::path>& data_dir);
// Deletes the records with this id; then (ignoring failures) the workspace's transcript.
Status workspace_delete(std::string_view id, const std::optional<std::filesystem::path>& data_dir);

}  // namespace carvix
