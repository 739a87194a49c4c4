/*
 * Resolves and creates the data folder outside the lock, then publishes it under the lock.
 */
#include "core/app_data_dir.h"

#include <mutex>

#include "carvix/base/files.h"

namespace carvix {
namespace {

std::mutex g_mutex;
std::optional<std::filesystem::path> g_dir;  // guarded by g_mutex
bool g_set = false;                          // guarded by g_mutex

}  // namespace

void remember_app_data_dir() {
  {
    std::lock_guard lock(g_mutex);
    if (g_set) return;
  }
  std::optional<std::filesystem::path> dir = app_data_dir();
  // Nothing is marked as set, so a later call tries again.
  if (!dir) return;
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  std::lock_guard lock(g_mutex);
  // Another thread may have finished meanwhile; the first result stands.
  if (g_set) return;
  g_dir = std::move(dir);
  g_set = true;
}

std::optional<std::filesystem::path> remembered_app_data_dir() {
  std::lock_guard lock(g_mutex);
  return g_dir;
}

}  // namespace carvix
