// The running-agent table: workspace id to the handle of its running agent (input writer and an
// optional killer). One mutex guards the map; it is held only for a lookup, an insert, a removal or
// taking the killer, never across pseudo-terminal I/O or process starts. Shared (shared_ptr) with
// every agent's exit waiter, which removes its entry.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "carvix/base/result.h"

namespace carvix {

// The input side of an agent's pseudo-terminal, serialised by its own lock.
class AgentWriter {
 public:
  explicit AgentWriter(std::function<Status(std::string_view)> write) : write_(std::move(write)) {}
  Status write(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    return write_(bytes);
  }

 private:
  std::mutex mutex_;
  std::function<Status(std::string_view)> write_;
};

struct AgentHandle {
  std::shared_ptr<AgentWriter> writer;
  std::optional<std::function<Status()>> killer;
};

class RunningAgents {
 public:
  bool contains(std::string_view id) const;
  // Inserts when absent; false when an entry already exists.
  bool insert(const std::string& id, AgentHandle handle);
  void remove(std::string_view id);
  std::shared_ptr<AgentWriter> writer(std::string_view id) const;
  // Takes the killer out of the entry (leaving the entry); nullopt when none is left.
  std::optional<std::function<Status()>> take_killer(std::string_view id);
  std::size_t size() const;
  // Like size() but gives up at once when the table is busy (for the watchdog).
  std::optional<std::size_t> try_size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, AgentHandle, std::less<>> agents_;
};

}  // namespace carvix
