// File helpers: atomic replacement, bounded reads of regular files, the application's known
// folders (Linux forms of the data, log, home and configuration folders) and private temp folders.
// Functions are safe from any thread; none caches a folder (callers remember what they need).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "carvix/base/result.h"

namespace carvix {

namespace fs = std::filesystem;

// Replaces target with data: writes a unique hidden sibling temporary file opened
// O_CREAT|O_EXCL|O_NOFOLLOW with the given mode (less the umask), fsyncs it, renames it over target
// and fsyncs the folder. On a failure up to the rename the temporary file is removed and target is
// unchanged; a failed folder sync is still reported although target then holds the new data.
// A link at target is replaced, not followed. Errors are os_error_text texts.
Status write_file_atomic(const fs::path& target, std::string_view data, mode_t mode = 0644);

struct FileReadError {
  int code = 0;              // errno; 0 when the path is not a regular file
  bool not_regular = false;  // path exists but is a folder, device, fifo...
  std::string text() const;  // os_error_text(code), or "not a regular file"
};

struct BoundedRead {
  std::string data;        // at most limit bytes
  bool over_limit = false; // the file holds more than limit bytes (limit + 1 were readable)
};

// Reads at most limit bytes of a regular file (following links), reading limit + 1 to tell
// whether the file is larger. Fifos and devices are refused without being opened for reading.
std::expected<BoundedRead, FileReadError> read_regular_file(const fs::path& path, std::size_t limit);

// Environment lookups used by the folder resolvers; empty values count as unset. The XDG_*
// variables count as unset unless they hold an absolute path.
std::optional<std::string> env_var(const char* name);

std::optional<fs::path> home_dir();          // HOME
std::optional<fs::path> app_data_root();     // XDG_DATA_HOME, else HOME/.local/share
std::optional<fs::path> app_data_dir();      // app_data_root()/com.carvix.app

// The data folder (dir when given, else app_data_dir()), created 0700 with its parents when missing.
// Errors: "App data dir error: neither XDG_DATA_HOME nor HOME names a folder",
// "Create app data dir error: " + os_error_text.
Result<fs::path> ensure_app_data_dir(const std::optional<fs::path>& dir = std::nullopt);
std::optional<fs::path> log_dir();           // XDG_STATE_HOME, else HOME/.local/state; + /carvix
std::optional<fs::path> user_config_dir();   // HOME/.config/carvix

// The per-user private temporary folder: ${TMPDIR:-/tmp}/carvix-<uid>, created 0700 when missing;
// refused when it is a link, not a folder, not owned by the user or not exactly 0700, with texts
// "Temporary folder PATH is a symbolic link" / "is not a folder" / "is not owned by the current
// user" / "is open to other users", or "Temporary folder PATH: " + os_error_text.
Result<fs::path> user_temp_dir();

// Creates parent/name as a new 0700 folder (whatever the umask); fails when it already exists
// (never reused). name must be one path component: else "Invalid folder name: " + name.
Result<fs::path> create_private_dir(const fs::path& parent, std::string_view name);

// Creates a new uniquely named 0700 folder prefix + 16 hex characters inside user_temp_dir().
Result<fs::path> make_private_temp_dir(std::string_view prefix);

// Writes a new file with O_CREAT|O_EXCL|O_NOFOLLOW and the given mode (less the umask); fails when
// the path exists, even as a dangling link. A failed write removes the file.
Status write_new_file(const fs::path& path, std::string_view data, mode_t mode = 0600);

}  // namespace carvix
