/*
 * Adds and removes worktrees on this machine or on a host, and finds the default folder for them.
 * After a successful local add it writes an .mcp.json that names the running program, and then
 * lists that file in the repository's exclude file. This preparation is best effort: when a step
 * of it fails, the add still reports success. Arguments that git could read as options are refused
 * before git runs.
 */
#include "git/worktree_lifecycle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "carvix/base/files.h"
#include "carvix/base/json.h"
#include "carvix/base/text.h"

namespace carvix::git {
namespace {

// An exclude file above this size is left as it is, because the entry could not be looked for in
// all of it.
constexpr std::size_t kExcludeReadLimit = 4 * 1024 * 1024;

// Appends the exclude entry, so that lines another process adds meanwhile are kept.
void add_exclude_entry(std::string_view repo_path) {
  // Linked worktrees share info/exclude, which lies in the common git directory and not in their
  // own.
  auto common = run_git(std::nullopt, repo_path, {"rev-parse", "--git-common-dir"});
  if (!common) return;
  std::string common_dir = trimmed(*common);
  if (common_dir.empty()) return;
  // Git may answer with a path relative to where it ran: ".git" for /srv/r becomes /srv/r/.git.
  fs::path dir = common_dir.starts_with('/') ? fs::path(common_dir) : fs::path(repo_path) / common_dir;
  fs::path exclude = dir / "info" / "exclude";

  std::string prefix;
  auto old = read_regular_file(exclude, kExcludeReadLimit);
  if (old) {
    if (old->over_limit) return;
    for (std::string_view line : split_lines(old->data))
      if (trim_white_space(line) == ".mcp.json") return;
    // Without this line feed a last line "foo" would turn into "foo.mcp.json", which breaks both
    // entries.
    if (!old->data.empty() && !old->data.ends_with('\n')) prefix = "\n";
  } else if (old.error().code != ENOENT) {
    prefix = "\n";  // unreadable: never join the new entry to a last line we could not see
  }
  std::error_code ignored;
  // The error can be ignored because the open below then fails and ends the function.
  fs::create_directories(dir / "info", ignored);
  int fd = ::open(exclude.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)write_to_pipe(fd, prefix + ".mcp.json\n");
  ::close(fd);
}

}  // namespace

std::string agent_mcp_file_text(std::string_view executable) {
  // Built from the inside out, giving {"mcpServers":{"carvix":{"args":["mcp"],"command":...}}}.
  OrderedJson server = OrderedJson::object();
  server["args"] = OrderedJson::array({"mcp"});
  server["command"] = std::string(executable);
  OrderedJson servers = OrderedJson::object();
  servers["carvix"] = std::move(server);
  OrderedJson document = OrderedJson::object();
  document["mcpServers"] = std::move(servers);
  return json_pretty(document);
}

std::optional<std::string> current_executable() {
  std::error_code error;
  // This link leads to the running binary, whatever PATH or the working directory say.
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return utf8_lossy(exe.native());
}

void prepare_agent_worktree(std::string_view repo_path, std::string_view worktree_path) {
  auto exe = current_executable();
  if (!exe) return;
  // O_EXCL|O_NOFOLLOW: a committed file or link (dangling or not) at the path is left alone.
  if (!write_new_file(fs::path(worktree_path) / ".mcp.json", agent_mcp_file_text(*exe), 0644)) return;
  // Reached only when the file was newly written, so a repository that brings its own .mcp.json
  // gets no exclude entry.
  add_exclude_entry(repo_path);
}

Result<std::string> agent_default_worktree_root(const Host& host) {
  if (!host) {
    auto data = app_data_dir();
    if (!data) return fail("App data dir error: neither XDG_DATA_HOME nor HOME names a folder");
    fs::path root = *data / "agent-worktrees";
    std::error_code error;
    fs::create_directories(root, error);
    if (error) return fail("Create worktree root error: " + os_error_text(error.value()));
    return utf8_lossy(root.native());
  }
  // The tilde is left unquoted so that the remote shell expands it. The && chain makes pwd print
  // the absolute path only if the folder exists and could be entered.
  auto out = run_command(
      shell_command(host, "mkdir -p ~/.carvix/agent-worktrees && cd ~/.carvix/agent-worktrees && pwd"));
  if (!out) return fail("Failed to resolve remote worktree root: " + out.error());
  if (!out->status.success()) return fail(lossy_trimmed(out->stderr_data));
  std::string root = lossy_trimmed(out->stdout_data);
  if (root.empty()) return fail("Could not resolve remote worktree root");
  return root;
}

Status git_worktree_add(const Host& host, std::string_view repo_path, std::string_view worktree_path,
                        std::string_view branch, const std::optional<std::string>& base) {
  if (auto refused = refuse_option_like("worktree path", worktree_path); !refused) return refused;
  if (base)
    if (auto refused = refuse_option_like("base", *base); !refused) return refused;
  std::vector<std::string> words{"worktree", "add", "-b", std::string(branch), std::string(worktree_path)};
  if (base) words.push_back(*base);
  if (auto added = run_git(host, repo_path, words); !added) return fail(added.error());
  // Local only, since it uses this process's own executable path and writes through the local file
  // system.
  if (!host) prepare_agent_worktree(repo_path, worktree_path);
  return {};
}

Status git_worktree_remove(const Host& host, std::string_view repo_path, std::string_view worktree_path,
                           bool force) {
  if (auto refused = refuse_option_like("worktree path", worktree_path); !refused) return refused;
  std::vector<std::string> words{"worktree", "remove"};
  // Without this word git refuses to remove a worktree that has modified or untracked files.
  if (force) words.push_back("--force");
  words.emplace_back(worktree_path);
  if (auto removed = run_git(host, repo_path, words); !removed) return fail(removed.error());
  return {};
}

}  // namespace carvix::git
