/*
 * Holds the fixed list of commands, each with its thread class and granted states, and finds a
 * command by exact name. An index built at compile time maps each name length to its range of
 * rows, so a lookup compares only a small part of the list. The data is constant, so it needs no
 * lock or set-up call, and the pointers and the span handed out stay valid for the whole run. A
 * new command needs a row in its sorted place, a matching kCommandCount and a name length within
 * the bounds below.
 */
#include "core/command_table.h"

#include <array>

#include "core/command_context.h"

namespace carvix {
namespace {

// "open_url" is the shortest name. A shorter one would compile, but find_command would turn it
// away before looking, so this bound must follow the table.
constexpr std::size_t kMinNameLength = 8;
// "is_secure_keyboard_entry_active" is the longest name. The bound also sizes the index: a longer
// name would reach past the array while kBuckets is computed, which fails the build.
constexpr std::size_t kMaxNameLength = 31;

// Sorted by name length; within a length, alphabetically.
constexpr std::array<CommandInfo, kCommandCount> kCommands{{
    {"open_url", CommandThread::task, kNoState},
    {"close_pty", CommandThread::task, kAppState},
    {"gh_status", CommandThread::task, kNoState},
    {"write_pty", CommandThread::task, kAppState},
    {"agent_kill", CommandThread::task, kAppState},
    {"create_pty", CommandThread::task, kAppState},
    {"gh_pr_view", CommandThread::task, kNoState},
    {"mcp_answer", CommandThread::ui, kMcpBridgeState},
    {"resize_pty", CommandThread::task, kAppState},
    {"agent_spawn", CommandThread::task, kAppState},
    {"agent_write", CommandThread::task, kAppState},
    {"editor_info", CommandThread::task, kEditorState},
    {"editor_open", CommandThread::task, kEditorState},
    {"editor_redo", CommandThread::task, kEditorState},
    {"editor_save", CommandThread::task, kEditorState},
    {"editor_undo", CommandThread::task, kEditorState},
    {"load_config", CommandThread::task, kNoState},
    {"mcp_connect", CommandThread::task, kMcpManagerState},
    {"notify_user", CommandThread::task, kNoState},
    {"restart_app", CommandThread::ui, kNoState},
    {"save_config", CommandThread::task, kNoState},
    {"editor_apply", CommandThread::task, kEditorState},
    {"editor_close", CommandThread::task, kEditorState},
    {"get_data_key", CommandThread::ui, kNoState},
    {"get_man_page", CommandThread::task, kNoState},
    {"gh_pr_create", CommandThread::task, kNoState},
    {"quarn_agents", CommandThread::task, kNoState},
    {"quarn_status", CommandThread::task, kNoState},
    {"git_init_repo", CommandThread::task, kNoState},
    {"git_repo_root", CommandThread::task, kNoState},
    {"mcp_call_tool", CommandThread::task, kMcpManagerState},
    {"platform_info", CommandThread::task, kNoState},
    {"git_commit_all", CommandThread::task, kNoState},
    {"install_update", CommandThread::task, kNoState},
    {"mcp_disconnect", CommandThread::task, kMcpManagerState},
    {"mcp_list_tools", CommandThread::task, kMcpManagerState},
    {"open_in_editor", CommandThread::task, kNoState},
    {"read_file_text", CommandThread::task, kNoState},
    {"editor_list_dir", CommandThread::task, kNoState},
    {"editor_viewport", CommandThread::task, kEditorState},
    {"get_session_cwd", CommandThread::task, kAppState},
    {"git_push_branch", CommandThread::task, kNoState},
    {"git_remote_info", CommandThread::task, kNoState},
    {"mcp_config_path", CommandThread::task, kNoState},
    {"agent_is_running", CommandThread::task, kAppState},
    {"get_command_help", CommandThread::task, kNoState},
    {"gh_cli_available", CommandThread::task, kNoState},
    {"git_worktree_add", CommandThread::task, kNoState},
    {"mcp_list_servers", CommandThread::task, kMcpManagerState},
    {"check_for_updates", CommandThread::task, kNoState},
    {"editor_list_files", CommandThread::task, kNoState},
    {"editor_text_range", CommandThread::task, kEditorState},
    {"git_worktree_diff", CommandThread::task, kNoState},
    {"git_worktree_list", CommandThread::task, kNoState},
    {"mcp_config_create", CommandThread::task, kNoState},
    {"mcp_read_resource", CommandThread::task, kMcpManagerState},
    {"run_context_probe", CommandThread::task, kNoState},
    {"save_pasted_image", CommandThread::task, kNoState},
    {"editor_delete_path", CommandThread::task, kNoState},
    {"editor_rename_path", CommandThread::task, kNoState},
    {"editor_resolve_dir", CommandThread::task, kNoState},
    {"get_api_key_secret", CommandThread::ui, kNoState},
    {"get_updater_status", CommandThread::task, kNoState},
    {"load_carvix_config", CommandThread::task, kNoState},
    {"mcp_list_resources", CommandThread::task, kMcpManagerState},
    {"project_cache_read", CommandThread::task, kNoState},
    {"read_image_preview", CommandThread::task, kNoState},
    {"set_api_key_secret", CommandThread::ui, kNoState},
    {"tmux_session_alive", CommandThread::task, kNoState},
    {"update_session_cwd", CommandThread::task, kAppState},
    {"agent_bootstrap_run", CommandThread::task, kNoState},
    {"editor_create_entry", CommandThread::task, kNoState},
    {"git_abort_operation", CommandThread::task, kNoState},
    {"git_discard_changes", CommandThread::task, kNoState},
    {"git_merge_into_base", CommandThread::task, kNoState},
    {"git_worktree_remove", CommandThread::task, kNoState},
    {"git_worktree_status", CommandThread::task, kNoState},
    {"mcp_agent_injection", CommandThread::task, kNoState},
    {"project_cache_clear", CommandThread::task, kNoState},
    {"project_cache_write", CommandThread::task, kNoState},
    {"agent_runtime_detect", CommandThread::task, kNoState},
    {"agent_workspace_list", CommandThread::task, kAppState},
    {"application_log_path", CommandThread::ui, kAppLogState},
    {"application_log_tail", CommandThread::ui, kAppLogState},
    {"git_rebase_onto_base", CommandThread::task, kNoState},
    {"list_monospace_fonts", CommandThread::task, kNoState},
    {"open_settings_window", CommandThread::ui, kNoState},
    {"save_session_handoff", CommandThread::task, kNoState},
    {"agent_transcript_load", CommandThread::task, kNoState},
    {"agent_workspace_patch", CommandThread::task, kAppState},
    {"application_heartbeat", CommandThread::ui, kAppLogState | kWatchdogState},
    {"application_log_write", CommandThread::ui, kAppLogState},
    {"apply_window_vibrancy", CommandThread::ui, kNoState},
    {"close_settings_window", CommandThread::ui, kNoState},
    {"editor_duplicate_path", CommandThread::task, kNoState},
    {"editor_workspace_root", CommandThread::task, kNoState},
    {"agent_bootstrap_detect", CommandThread::task, kNoState},
    {"agent_transcript_clear", CommandThread::task, kNoState},
    {"agent_workspace_delete", CommandThread::task, kAppState},
    {"agent_workspace_upsert", CommandThread::task, kAppState},
    {"dev_preview_inject_key", CommandThread::task, kNoState},
    {"editor_changed_on_disk", CommandThread::task, kEditorState},
    {"git_continue_operation", CommandThread::task, kNoState},
    {"git_worktree_operation", CommandThread::task, kNoState},
    {"git_default_base_branch", CommandThread::task, kNoState},
    {"dev_preview_capabilities", CommandThread::ui, kNoState},
    {"dev_preview_list_windows", CommandThread::task, kAppState},
    {"set_secure_keyboard_entry", CommandThread::ui, kNoState},
    {"dev_preview_capture_window", CommandThread::task, kNoState},
    {"dev_preview_inject_pointer", CommandThread::task, kNoState},
    {"git_squash_merge_into_base", CommandThread::task, kNoState},
    {"open_notification_settings", CommandThread::task, kNoState},
    {"agent_default_worktree_root", CommandThread::task, kNoState},
    {"is_secure_keyboard_entry_active", CommandThread::ui, kNoState},
}};

// For each length, the index range [first, last) of its names in kCommands.
struct Bucket {
  // Equal values mean an empty range, which is how each bucket starts.
  std::size_t first = 0;
  // One past the last row: the 9-character names in rows 1 to 3 give first 1 and last 4.
  std::size_t last = 0;
};

// One pass over the rows records where each length starts and ends, so lengths 8, 9 and 10 get [0,
// 1), [1, 4) and [4, 9). A row out of order would still be found, but its bucket would stretch
// over rows of other lengths and lookups would compare more names.
constexpr std::array<Bucket, kMaxNameLength + 1> make_buckets() {
  std::array<Bucket, kMaxNameLength + 1> buckets{};
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    // The length itself is the index, so the array has 32 slots and those for 0 to 7 stay empty.
    Bucket& bucket = buckets[kCommands[i].name.size()];
    // Only the first row of a length sets first. After that last is greater than first, even for
    // row 0, where last becomes 1.
    if (bucket.first == bucket.last) bucket.first = i;
    bucket.last = i + 1;
  }
  return buckets;
}

// As a constexpr value this is ready before any code runs, so a lookup made during static
// initialisation works too.
constexpr auto kBuckets = make_buckets();

}  // namespace

// A view of the table itself, not a copy. Rows come by name length, so the sequence as a whole is
// not alphabetical.
std::span<const CommandInfo> command_table() { return kCommands; }

// Returns null for an unknown name, and letter case counts. "write_pty" has 9 characters, so rows
// 1 to 3 are compared and row 3 matches. If a name stood in the table twice, the earlier row would
// win. The result points into the static table, so the caller does not own it.
const CommandInfo* find_command(std::string_view name) {
  // The upper check keeps a long name from indexing past kBuckets; the lower one also turns away
  // the empty name.
  if (name.size() < kMinNameLength || name.size() > kMaxNameLength) return nullptr;
  const Bucket& bucket = kBuckets[name.size()];
  // No command has a name of 28 to 30 characters, so for those lengths the range is empty, the
  // loop is skipped and the answer is null.
  for (std::size_t i = bucket.first; i < bucket.last; ++i) {
    if (kCommands[i].name == name) return &kCommands[i];
  }
  return nullptr;
}

}  // namespace carvix
