/*
 * Linux file helpers: whole-file writes, bounded reads, the application's standard folders and
 * private temporary folders. The internal helpers return 0 or an errno value, which the public
 * functions turn into error text or a FileReadError. Descriptors are held by a small owner class,
 * so early returns do not leak them. Files and folders that must be new are created with calls
 * that fail when the name is taken, and random names are tried again only for that reason.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "carvix/base/files.h"
#include "carvix/base/random.h"

namespace carvix {
namespace {

// Closes a descriptor on every path out of a function.
class Fd {
 public:
  // Takes over the descriptor. A negative value from a failed open is allowed and is simply not
  // closed.
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same number twice, and by then it could belong to another file.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the close error (which can be a deferred write error).
  int close() {
    const int result = ::close(fd_);
    // Cleared even when close fails, so the destructor does not close the number again.
    fd_ = -1;
    return result < 0 ? errno : 0;
  }

 private:
  int fd_;
};

// Returns 0 or errno. A write may take only part of the data, so the written front is cut off and
// the loop goes on with the rest; an interrupted call is repeated.
int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

int fsync_retrying(int fd) {
  while (::fsync(fd) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// A path from an environment variable; relative values are ignored as the XDG rules ask.
std::optional<fs::path> absolute_env_path(const char* name) {
  auto value = env_var(name);
  // front() is valid because env_var reports an empty value as unset.
  if (!value || value->front() != '/') return std::nullopt;
  return fs::path(*value);
}

// Accepts a single path component only, so joining it to a parent cannot lead elsewhere. A NUL is
// refused because it would cut the name short in system calls.
bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// mkdir of a new 0700 folder; answers 0 or errno (EEXIST when the name is taken).
int make_private_dir(const fs::path& path) {
  if (::mkdir(path.c_str(), 0700) < 0) return errno;
  // The umask may have taken bits away; the folder must be exactly 0700.
  Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0 || ::fchmod(fd.get(), 0700) < 0) {
    // Saved first, since rmdir may overwrite errno.
    const int error = errno;
    ::rmdir(path.c_str());
    return error;
  }
  return 0;
}

}  // namespace

// Writes a temporary file beside the target and renames it over the target, so a reader sees the
// old content or the new, never a mixture. The same folder matters because rename cannot cross
// file systems. An error from the folder sync at the end comes after the rename: the target has
// then already been replaced.
Status write_file_atomic(const fs::path& target, std::string_view data, mode_t mode) {
  // A bare name such as "notes.txt" has no parent, so the current folder is used.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  fs::path temp;
  int fd_value = -1;
  for (int attempt = 0; attempt < 16 && fd_value < 0; ++attempt) {
    temp = folder / ("." + target.filename().string() + "." + random_hex(6) + ".tmp");
    fd_value = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // Only a taken name is worth another try; other errors would come back with any name.
    if (fd_value < 0 && errno != EEXIST) return fail(os_error_text(errno));
  }
  if (fd_value < 0) return fail(os_error_text(EEXIST));

  Fd fd(fd_value);
  int error = write_all(fd.get(), data);
  // Must come before the rename, or a crash could leave the target's name on a file whose data
  // never reached the disk.
  if (error == 0) error = fsync_retrying(fd.get());
  if (error == 0) error = fd.close();
  if (error == 0 && ::rename(temp.c_str(), target.c_str()) < 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return fail(os_error_text(error));
  }

  // Make the rename itself durable.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return fail(os_error_text(errno));
  error = fsync_retrying(dir.get());
  // EINVAL means that this file system cannot sync a folder, which is not counted as a failure.
  if (error != 0 && error != EINVAL) return fail(os_error_text(error));
  return {};
}

std::string FileReadError::text() const { return not_regular ? "not a regular file" : os_error_text(code); }

// Returns at most limit bytes and sets over_limit if the file holds more, so a caller can tell a
// file of exactly the limit from a longer one. Symbolic links are followed. The error says either
// that the path is no regular file, with code 0, or which errno stopped the read.
std::expected<BoundedRead, FileReadError> read_regular_file(const fs::path& path, std::size_t limit) {
  // Checked before opening: opening a fifo or a device can block or have side effects.
  struct stat info {};
  if (::stat(path.c_str(), &info) < 0) return std::unexpected(FileReadError{errno, false});
  if (!S_ISREG(info.st_mode)) return std::unexpected(FileReadError{0, true});

  // O_NONBLOCK keeps a path swapped for a fifo since the check from blocking the open.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(FileReadError{errno, false});
  // Checks again on the open descriptor, because the path may have come to name something else
  // since the first check.
  if (::fstat(fd.get(), &info) < 0) return std::unexpected(FileReadError{errno, false});
  if (!S_ISREG(info.st_mode)) return std::unexpected(FileReadError{0, true});

  // One byte beyond the limit shows that there is more: limit 32 reads up to 33. SIZE_MAX is kept
  // as it is because adding 1 would wrap to 0.
  const std::size_t want = limit == SIZE_MAX ? limit : limit + 1;
  BoundedRead result;
  const auto size_hint = static_cast<std::size_t>(info.st_size);
  // The size only guides the reservation. The loop reads to the end of the file, which may have
  // grown or shrunk meanwhile.
  result.data.reserve(std::min(want, size_hint + 1));
  char buffer[65536];
  while (result.data.size() < want) {
    const std::size_t chunk = std::min(sizeof buffer, want - result.data.size());
    const ssize_t got = ::read(fd.get(), buffer, chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(FileReadError{errno, false});
    }
    if (got == 0) break;
    result.data.append(buffer, static_cast<std::size_t>(got));
  }
  if (result.data.size() > limit) {
    result.data.resize(limit);
    result.over_limit = true;
  }
  return result;
}

// An empty variable counts as unset, so callers never get an empty string.
std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<fs::path> home_dir() {
  auto home = env_var("HOME");
  if (!home) return std::nullopt;
  return fs::path(*home);
}

std::optional<fs::path> app_data_root() {
  if (auto root = absolute_env_path("XDG_DATA_HOME")) return root;
  if (auto home = home_dir()) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<fs::path> app_data_dir() {
  if (auto root = app_data_root()) return *root / "com.carvix.app";
  return std::nullopt;
}

// A given folder takes precedence over the default one. A folder that already exists is returned
// with its permissions untouched; 0700 is set only after creating it.
Result<fs::path> ensure_app_data_dir(const std::optional<fs::path>& dir) {
  std::optional<fs::path> folder = dir ? dir : app_data_dir();
  if (!folder) return fail("App data dir error: neither XDG_DATA_HOME nor HOME names a folder");
  std::error_code error;
  if (fs::is_directory(*folder, error)) return *folder;
  fs::create_directories(*folder, error);
  if (error) return fail("Create app data dir error: " + os_error_text(error.value()));
  ::chmod(folder->c_str(), 0700);
  return *folder;
}

std::optional<fs::path> log_dir() {
  if (auto state = absolute_env_path("XDG_STATE_HOME")) return *state / "carvix";
  if (auto home = home_dir()) return *home / ".local" / "state" / "carvix";
  return std::nullopt;
}

std::optional<fs::path> user_config_dir() {
  if (auto home = home_dir()) return *home / ".config" / "carvix";
  return std::nullopt;
}

// Gives one folder per user, such as /tmp/carvix-1000 for user id 1000. The name is predictable
// and the parent is usually writable by everyone, so a folder found there is accepted only if it
// is a real folder, owned by this user, with mode exactly 0700.
Result<fs::path> user_temp_dir() {
  const fs::path base = env_var("TMPDIR").value_or("/tmp");
  const fs::path path = base / ("carvix-" + std::to_string(::geteuid()));
  const std::string shown = "Temporary folder " + path.string();

  bool created = false;
  // Whether this call made the folder decides what happens to a wrong mode below: a new folder is
  // corrected, an existing one refused.
  if (::mkdir(path.c_str(), 0700) == 0) {
    created = true;
  } else if (errno != EEXIST) {
    return fail(shown + ": " + os_error_text(errno));
  }

  struct stat info {};
  // lstat looks at the link itself; stat would follow it and hide it from the next check.
  if (::lstat(path.c_str(), &info) < 0) return fail(shown + ": " + os_error_text(errno));
  if (S_ISLNK(info.st_mode)) return fail(shown + " is a symbolic link");
  if (!S_ISDIR(info.st_mode)) return fail(shown + " is not a folder");
  if (info.st_uid != ::geteuid()) return fail(shown + " is not owned by the current user");
  // 07777 takes in the setuid, setgid and sticky bits too, so any of those also counts as a
  // difference.
  if (created && (info.st_mode & 07777) != 0700) {
    // Only the umask can have changed a folder we just made.
    Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0 || ::fchmod(fd.get(), 0700) < 0) return fail(shown + ": " + os_error_text(errno));
  } else if ((info.st_mode & 07777) != 0700) {
    return fail(shown + " is open to other users");
  }
  return path;
}

// The parent must exist, and a name already taken is an error, so on success the folder is new and
// empty.
Result<fs::path> create_private_dir(const fs::path& parent, std::string_view name) {
  if (!is_plain_name(name)) return fail("Invalid folder name: " + std::string(name));
  const fs::path path = parent / name;
  if (const int error = make_private_dir(path); error != 0) return fail(os_error_text(error));
  return path;
}

Result<fs::path> make_private_temp_dir(std::string_view prefix) {
  // An empty prefix or one made of dots is fine here, because random characters always follow it.
  if (prefix.find('/') != std::string_view::npos || prefix.find('\0') != std::string_view::npos) {
    return fail("Invalid folder name: " + std::string(prefix));
  }
  auto base = user_temp_dir();
  if (!base) return fail(base.error());
  // Starting with EEXIST lets the loop run the first time. After that only a name clash repeats
  // it, and 16 clashes in a row return that error.
  int error = EEXIST;
  for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
    const fs::path path = *base / (std::string(prefix) + random_hex(8));
    error = make_private_dir(path);
    if (error == 0) return path;
  }
  return fail(os_error_text(error));
}

// Creates the file and never replaces one: an existing path, even a dangling link, fails at open.
// The unlink below is therefore reached only for a file that this call created.
Status write_new_file(const fs::path& path, std::string_view data, mode_t mode) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd.get() < 0) return fail(os_error_text(errno));
  int error = write_all(fd.get(), data);
  if (error == 0) error = fd.close();
  if (error != 0) {
    ::unlink(path.c_str());
    return fail(os_error_text(error));
  }
  return {};
}

}  // namespace carvix
