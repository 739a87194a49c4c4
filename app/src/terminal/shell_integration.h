// Start-up files that make zsh, bash and fish report prompts, commands, exit codes, titles, the
// current folder and slow-command durations as escape sequences. Each session gets its own new
// 0700 folder "carvix-<shell>-<id>" in the per-user temporary folder; the caller owns the folder
// from then on and removes it with the session. Safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "carvix/base/result.h"

namespace carvix {

// What the shell needs to read the files: extra arguments and variables, and the folder to remove.
struct ShellIntegration {
  std::filesystem::path folder;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
};

// The user's zsh dot-folder: ZDOTDIR, else HOME (each when set and valid UTF-8), else "~".
std::string user_zsh_dot_folder();

// The file texts, for the shells' own tests.
std::string zshenv_text(std::string_view user_dot_folder);
std::string zsh_forward_text(std::string_view file_name);  // .zprofile, .zlogin, .zlogout
std::string zshrc_text();
std::string bashrc_text();
std::string init_fish_text();

// A word for fish: single-quoted, with \ and ' escaped as fish reads them inside single quotes.
std::string fish_quote(std::string_view word);

// Writes the integration for a shell with this file stem ("zsh", "bash", "fish") into a new
// folder under parent (normally user_temp_dir()). nullopt for any other stem. Errors are the
// session's texts ("Failed to create bash integration dir: ...", "Failed to write zshrc: ..."); on
// an error the folder is already removed.
Result<std::optional<ShellIntegration>> write_shell_integration(std::string_view stem,
                                                                std::string_view session_id,
                                                                const std::filesystem::path& parent);

}  // namespace carvix
