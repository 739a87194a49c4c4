/*
 * Turns a folder, local or on a host, into a git repository with a first commit and answers its
 * top-level directory. The folder is made first, since git runs inside it; a folder already within
 * a repository is answered at once, and only otherwise do init and the empty commit follow.
 */
#include "git/init_repo.h"

#include <filesystem>
#include <system_error>

namespace carvix::git {
namespace {

namespace fs = std::filesystem;

Status ensure_folder(const Host& host, std::string_view path) {
  if (host) {
    auto made = run_command(host_command(host, "mkdir", {"-p", std::string(path)}));
    if (!made) return fail("Failed to create remote directory: " + made.error());
    return {};  // a folder that was not made shows in git's error of the next step
  }
  std::error_code error;
  if (!fs::exists(fs::status(path, error))) {
    // Looking up a missing path may itself set the error, which must not pass for a failure to
    // create it.
    error.clear();
    fs::create_directories(path, error);
    if (error) return fail("Failed to create directory: " + os_error_text(error.value()));
  }
  if (!fs::is_directory(path, error)) return fail(std::string(path) + " is not a directory");
  return {};
}

}  // namespace

Result<std::string> git_init_repo(const Host& host, std::string_view path) {
  if (auto ready = ensure_folder(host, path); !ready) return fail(ready.error());
  // Success here also covers a subfolder: its enclosing repository is answered and no nested one
  // is made.
  if (auto top = run_git(host, path, {"rev-parse", "--show-toplevel"})) return trimmed(*top);
  if (auto made = run_git(host, path, {"init"}); !made) return fail(made.error());
  // The -c options hold for this one command, so it works without a configured identity and stores
  // none.
  auto commit = run_command(
      host_command(host, "git",
                   {"-C", std::string(path), "-c", "user.email=" + std::string(kInitCommitEmail), "-c",
                    "user.name=carvix", "commit", "--allow-empty", "-m", "Initial commit"}));
  if (!commit) return fail("Failed to run git: " + commit.error());
  if (!commit->status.success()) return fail(lossy_trimmed(commit->stderr_data));
  auto top = run_git(host, path, {"rev-parse", "--show-toplevel"});
  if (!top) return fail(top.error());
  return trimmed(*top);
}

}  // namespace carvix::git
