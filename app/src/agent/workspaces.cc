/*
 * Keeps workspace records in agents.json by reading the whole file, changing the records in memory
 * and writing the whole file back. The operations go through load_workspaces, and those that
 * change something end in save_workspaces. The second half holds the JSON readers, which
 * load_workspaces uses for the file and which also decode records and patches passed as JSON
 * values. Since an operation is a read followed by a write, two of them running at once could lose
 * a change.
 */
#include "agent/workspaces.h"

#include <cerrno>
#include <system_error>

#include "agent/transcripts.h"
#include "carvix/base/files.h"
#include "carvix/base/json_reader.h"
#include "carvix/base/text.h"

namespace carvix {
namespace {

// 268,435,456 bytes; a larger file is reported as an error and not parsed in part.
constexpr std::size_t kReadLimit = 256 * 1024 * 1024;

Result<fs::path> workspaces_path(const std::optional<fs::path>& data_dir) {
  auto dir = ensure_app_data_dir(data_dir);
  if (!dir) return fail(dir.error());
  return *dir / "agents.json";
}

// Only a missing file counts as an empty list. Every other failure is returned, so that an
// operation stops before it can replace a file it could not read.
Result<WorkspacesFile> load_workspaces(const std::optional<fs::path>& data_dir) {
  auto path = workspaces_path(data_dir);
  if (!path) return fail(path.error());
  auto read = read_regular_file(*path, kReadLimit);
  if (!read) {
    // The default record has version 0, which workspace_upsert raises to 1 before it saves.
    if (read.error().code == ENOENT) return WorkspacesFile{};
    return fail("Read error: " + read.error().text());
  }
  if (read->over_limit) return fail("Read error: " + os_error_text(EFBIG));
  if (!is_valid_utf8(read->data)) return fail("Read error: stream did not contain valid UTF-8");
  auto parsed = parse_workspaces_file(read->data);
  if (!parsed) return fail("Failed to parse agents.json: " + parsed.error());
  return parsed;
}

Status save_workspaces(const WorkspacesFile& file, const std::optional<fs::path>& data_dir) {
  auto path = workspaces_path(data_dir);
  if (!path) return fail(path.error());
  // Mode 0600 lets only the file's owner read and write it.
  if (auto written = write_file_atomic(*path, workspaces_file_text(file), 0600); !written) {
    return fail("Write error: " + written.error());
  }
  return {};
}

// An absent value adds no key at all, not a null. Reading the file back then leaves the field
// empty again.
template <class T>
void put_optional(OrderedJson& out, const char* key, const std::optional<T>& value) {
  if (value) out[key] = *value;
}

}  // namespace

// The keys must match those in read_json for AgentWorkspace, because the next operation parses
// what is written here. A new field needs a line in both.
OrderedJson workspace_to_json(const AgentWorkspace& w) {
  OrderedJson out = OrderedJson::object();
  out["id"] = w.id;
  out["repoPath"] = w.repo_path;
  out["worktreePath"] = w.worktree_path;
  out["branch"] = w.branch;
  out["runtime"] = w.runtime;
  out["task"] = w.task;
  out["status"] = w.status;
  out["createdAt"] = w.created_at;
  put_optional(out, "startedAt", w.started_at);
  put_optional(out, "completedAt", w.completed_at);
  put_optional(out, "exitCode", w.exit_code);
  put_optional(out, "sessionId", w.session_id);
  put_optional(out, "label", w.label);
  put_optional(out, "notes", w.notes);
  put_optional(out, "execution", w.execution);
  put_optional(out, "sshHost", w.ssh_host);
  put_optional(out, "tmuxSession", w.tmux_session);
  return out;
}

std::string workspaces_file_text(const WorkspacesFile& file) {
  OrderedJson out = OrderedJson::object();
  out["version"] = file.version;
  // Set before the loop so that an empty list is still written as an empty array.
  out["workspaces"] = OrderedJson::array();
  for (const auto& w : file.workspaces) out["workspaces"].push_back(workspace_to_json(w));
  return json_pretty(out);
}

Result<std::vector<AgentWorkspace>> workspace_list(const std::optional<fs::path>& data_dir) {
  auto file = load_workspaces(data_dir);
  if (!file) return fail(file.error());
  return std::move(file->workspaces);
}

// Replaces the whole record with the same id, or appends a new one. Nothing is merged: an optional
// field that is empty in the argument disappears from the file. The status must be one of
// kWorkspaceStatuses, as the reader refuses the file otherwise.
Status workspace_upsert(const AgentWorkspace& workspace, const std::optional<fs::path>& data_dir) {
  auto file = load_workspaces(data_dir);
  if (!file) return fail(file.error());
  // Lifts the 0 of a new or unversioned file to 1; a higher version, such as 7, is kept.
  if (file->version < 1) file->version = 1;
  bool replaced = false;
  for (auto& existing : file->workspaces) {
    if (existing.id == workspace.id) {
      // Assigning in place keeps the record's position in the list.
      existing = workspace;
      replaced = true;
      break;
    }
  }
  if (!replaced) file->workspaces.push_back(workspace);
  return save_workspaces(*file, data_dir);
}

// Copies only the fields present in the patch, so an empty one means unchanged and a patch cannot
// clear a stored value. The changed record is returned only once the file has been saved.
Result<AgentWorkspace> workspace_patch(std::string_view id, const AgentWorkspacePatch& patch,
                                       const std::optional<fs::path>& data_dir) {
  auto file = load_workspaces(data_dir);
  if (!file) return fail(file.error());
  // Points into the vector, so no records may be added or removed while it is in use.
  AgentWorkspace* target = nullptr;
  for (auto& existing : file->workspaces) {
    if (existing.id == id) {
      target = &existing;
      break;
    }
  }
  if (!target) return fail("Workspace " + std::string(id) + " not found");
  if (patch.status) target->status = *patch.status;
  if (patch.started_at) target->started_at = patch.started_at;
  if (patch.completed_at) target->completed_at = patch.completed_at;
  if (patch.exit_code) target->exit_code = patch.exit_code;
  if (patch.session_id) target->session_id = patch.session_id;
  if (patch.label) target->label = patch.label;
  if (patch.notes) target->notes = patch.notes;
  AgentWorkspace changed = *target;
  if (auto saved = save_workspaces(*file, data_dir); !saved) return fail(saved.error());
  return changed;
}

// An unknown id is no error: the list is written back with the same records and the call succeeds.
Status workspace_delete(std::string_view id, const std::optional<fs::path>& data_dir) {
  auto file = load_workspaces(data_dir);
  if (!file) return fail(file.error());
  std::erase_if(file->workspaces, [&](const AgentWorkspace& w) { return w.id == id; });
  if (auto saved = save_workspaces(*file, data_dir); !saved) return fail(saved.error());
  // Runs after the save, so a failed save leaves both the record and its transcript. An id that
  // transcript_path rejects skips this step.
  if (auto path = transcript_path(id, data_dir)) {
    // With an error_code argument, remove reports failure through it and does not throw.
    std::error_code ignored;
    fs::remove(*path, ignored);
  }
  return {};
}

}  // namespace carvix

namespace carvix {

Status read_json(const JsonNode& node, AgentWorkspace& w);
Status read_json(const JsonNode& node, WorkspacesFile& file);
Status read_json(const JsonNode& node, AgentWorkspacePatch& patch);

namespace {

// Registers the status key for both record types. The handler accepts only names in
// kWorkspaceStatuses and passes the matched one to store. It runs later, inside record.read, so it
// owns store and required, while the object that store writes to must live until then.
void status_field(JsonRecordReader& record, bool required, std::function<void(std::string)> store) {
  record.custom("status", required, [required, store = std::move(store)](const JsonNode& node) -> Status {
    // An optional status given as null leaves it unchanged.
    if (!required && node.kind == JsonNode::Kind::null) return {};
    std::size_t index = 0;
    // The index is meaningful only on success, so a failure returns before it is used.
    if (auto status = read_json_variant(node, kWorkspaceStatuses, index); !status) return status;
    store(std::string(kWorkspaceStatuses[index]));
    return {};
  });
}

}  // namespace

Status read_json(const JsonNode& node, AgentWorkspace& w) {
  // This name appears in the error when the JSON value is not an object, as in "expected struct
  // WorkspacesFile".
  JsonRecordReader record("struct AgentWorkspace");
  record.required("id", w.id);
  record.required("repoPath", w.repo_path);
  record.required("worktreePath", w.worktree_path);
  record.required("branch", w.branch);
  record.required("runtime", w.runtime);
  record.required("task", w.task);
  status_field(record, true, [&w](std::string value) { w.status = std::move(value); });
  record.required("createdAt", w.created_at);
  record.optional("startedAt", w.started_at);
  record.optional("completedAt", w.completed_at);
  record.optional("exitCode", w.exit_code);
  record.optional("sessionId", w.session_id);
  record.optional("label", w.label);
  record.optional("notes", w.notes);
  record.optional("execution", w.execution);
  record.optional("sshHost", w.ssh_host);
  record.optional("tmuxSession", w.tmux_session);
  return record.read(node);
}

// Both keys may be missing: {} gives version 0 and no workspaces. A null list is still an error.
Status read_json(const JsonNode& node, WorkspacesFile& file) {
  JsonRecordReader record("struct WorkspacesFile");
  record.defaulted("version", file.version);
  record.defaulted("workspaces", file.workspaces);
  return record.read(node);
}

// A null counts as absent here, and so as unchanged once workspace_patch applies the result. Keys
// not registered below, such as id, are ignored.
Status read_json(const JsonNode& node, AgentWorkspacePatch& patch) {
  JsonRecordReader record("struct AgentWorkspacePatch");
  status_field(record, false, [&patch](std::string value) { patch.status = std::move(value); });
  record.optional("startedAt", patch.started_at);
  record.optional("completedAt", patch.completed_at);
  record.optional("exitCode", patch.exit_code);
  record.optional("sessionId", patch.session_id);
  record.optional("label", patch.label);
  record.optional("notes", patch.notes);
  return record.read(node);
}

Result<WorkspacesFile> parse_workspaces_file(std::string_view text) { return read_json_text<WorkspacesFile>(text); }

Result<AgentWorkspace> workspace_from_json(const Json& value) { return read_json_value<AgentWorkspace>(value); }

Result<AgentWorkspacePatch> workspace_patch_from_json(const Json& value) {
  return read_json_value<AgentWorkspacePatch>(value);
}

}  // namespace carvix
