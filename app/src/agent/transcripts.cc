/*
 * Stores each workspace's agent output in one file, as plain bytes or as a single encrypted blob.
 * transcript_append takes the lock for the path and then goes one of two ways: plain output is
 * added at the end until the cap is reached, while sealed output is decrypted, extended, encrypted
 * again and written as a whole. transcript_load tells the two forms apart by the magic at the
 * start of the file.
 */
#include "agent/transcripts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "carvix/base/clock.h"
#include "carvix/base/data_key.h"
#include "carvix/base/files.h"
#include "carvix/base/text.h"

namespace carvix {
namespace {

// A transcript never grows much past the cap; this bounds what a damaged or foreign file costs.
constexpr std::size_t kReadLimit = 64 * 1024 * 1024;

std::shared_ptr<std::mutex> lock_for(const fs::path& path) {
  static std::mutex table_mutex;
  static std::map<std::string, std::weak_ptr<std::mutex>> table;
  std::lock_guard guard(table_mutex);
  auto& slot = table[path.string()];
  // The table holds weak references, so a mutex lives only while some append uses it; an expired
  // slot gets a new one. The key is the path's text, so callers must spell a path the same way.
  auto lock = slot.lock();
  if (!lock) {
    lock = std::make_shared<std::mutex>();
    slot = lock;
  }
  return lock;
}

bool is_sealed(std::string_view bytes) {
  return bytes.size() >= kBlobMagic.size() && bytes.substr(0, kBlobMagic.size()) == kBlobMagic;
}

// With 2,097,000 bytes stored and 8,192 arriving, the cap is passed: the last 1,048,576 stay
// behind the 24-byte marker, and the file ends up at 1,056,792 bytes.
std::string trimmed(std::string_view current) {
  std::string out(kTranscriptTrimMarker);
  out.append(current.size() > kTranscriptKeptTail ? current.substr(current.size() - kTranscriptKeptTail) : current);
  return out;
}

Status append_bytes(const fs::path& path, std::string_view bytes) {
  // O_NOFOLLOW makes the open fail if the path itself is a symbolic link. The mode 0600 applies
  // only when the file is created.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(os_error_text(errno));
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may change errno.
      int error = errno;
      ::close(fd);
      return fail(os_error_text(error));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
  return {};
}

void append_sealed(const fs::path& path, std::string_view bytes, const std::string& key) {
  std::string current;
  auto read = read_regular_file(path, kReadLimit);
  if (read) {
    auto opened = data_key_decrypt(key, read->data);
    if (opened) {
      current = std::move(*opened);
    } else {
      // Sealed under another key or damaged: keep it aside rather than overwrite it.
      fs::path aside = path;
      aside += ".undecryptable-" + std::to_string(system_clock().unix_millis());
      std::error_code error;
      fs::rename(path, aside, error);
      // The old file could not be moved, so the new bytes are dropped rather than written over it.
      if (error) return;
    }
  } else if (read.error().code != ENOENT) {
    return;  // unreadable: never replace what we could not read
  }
  // Only the stored part is cut; the new bytes are kept whole.
  if (current.size() + bytes.size() > kTranscriptCap) current = trimmed(current);
  current.append(bytes);
  auto blob = data_key_encrypt(key, current);
  if (!blob) return;
  (void)write_file_atomic(path, *blob, 0600);
}

void append_plain(const fs::path& path, std::string_view bytes) {
  auto read = read_regular_file(path, kReadLimit);
  if (read) {
    // Plain bytes after a sealed blob would damage it, so they are dropped.
    if (is_sealed(read->data)) return;
    if (read->data.size() + bytes.size() > kTranscriptCap) {
      std::string kept = trimmed(read->data);
      kept.append(bytes);
      (void)write_file_atomic(path, kept, 0600);
      return;
    }
  } else if (read.error().code != ENOENT) {
    return;
  }
  (void)append_bytes(path, bytes);
}

}  // namespace

bool is_valid_transcript_id(std::string_view id) {
  if (id.empty() || id.size() > 128 || !is_valid_utf8(id)) return false;
  for (char32_t c : utf8_to_u32(id)) {
    if (!(is_alphanumeric(c) || c == U'_' || c == U'-')) return false;
  }
  return true;
}

Result<fs::path> transcript_path(std::string_view workspace_id, const std::optional<fs::path>& data_dir) {
  // The id becomes a file name. The check lets no slash or dot through, so "../x" cannot lead out
  // of the folder.
  if (!is_valid_transcript_id(workspace_id)) return fail("Invalid workspace id");
  auto data = ensure_app_data_dir(data_dir);
  if (!data) return fail(data.error());
  const fs::path dir = *data / "agent-transcripts";
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) return fail("Create transcripts dir error: " + os_error_text(error.value()));
  return dir / (std::string(workspace_id) + ".log");
}

void transcript_append(const fs::path& path, std::string_view bytes, const std::optional<std::string>& key) {
  auto lock = lock_for(path);
  std::lock_guard guard(*lock);
  if (key) {
    append_sealed(path, bytes, *key);
  } else {
    append_plain(path, bytes);
  }
}

Result<std::string> transcript_load(const fs::path& path, const std::function<Result<std::string>()>& key_source) {
  auto read = read_regular_file(path, kReadLimit);
  if (!read) {
    if (read.error().code == ENOENT) return std::string();
    return fail("Read transcript error: " + read.error().text());
  }
  // Trimming cuts at a byte, so the kept tail may begin inside a character; the lossy conversion
  // still gives valid text.
  if (!is_sealed(read->data)) return utf8_lossy(read->data);
  auto key = key_source();
  if (!key) return fail("Read transcript error: " + key.error());
  auto plain = data_key_decrypt(*key, read->data);
  if (!plain) return fail("Decrypt transcript error: " + plain.error());
  return utf8_lossy(*plain);
}

Status transcript_clear(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return fail("Remove transcript error: " + os_error_text(errno));
  }
  return {};
}

}  // namespace carvix
