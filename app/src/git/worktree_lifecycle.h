// Agent worktrees: the default root they go under (created when missing), adding one on a new
// branch (locally also writing the agent MCP file .mcp.json and excluding it in the repository's
// shared exclude file) and removing one. Stateless.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "git/runner.h"

namespace carvix::git {

// The .mcp.json text that starts `executable mcp` as the agent's MCP server (pretty, 10 lines).
std::string agent_mcp_file_text(std::string_view executable);

// The path of the running executable as text; none when it cannot be read.
std::optional<std::string> current_executable();

// Writes worktree/.mcp.json unless anything (even a dangling link) is there, then adds the line
// ".mcp.json" to the common git directory's info/exclude unless listed. Every failure is silent.
void prepare_agent_worktree(std::string_view repo_path, std::string_view worktree_path);

// Locally DATA_DIR/agent-worktrees; on a host ~/.carvix/agent-worktrees as the remote shell prints it.
Result<std::string> agent_default_worktree_root(const Host& host);

Status git_worktree_add(const Host& host, std::string_view repo_path, std::string_view worktree_path,
                        std::string_view branch, const std::optional<std::string>& base);
Status git_worktree_remove(const Host& host, std::string_view repo_path, std::string_view worktree_path,
                           bool force);

}  // namespace carvix::git
