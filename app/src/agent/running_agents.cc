/*
 * Keeps the map from workspace id to agent handle. Each method locks for its own step only, so an
 * answer can be out of date once it returns; callers that need check and change in one step rely
 * on the result of insert or take_killer.
 */
#include "agent/running_agents.h"

namespace carvix {

bool RunningAgents::contains(std::string_view id) const {
  std::lock_guard lock(mutex_);
  return agents_.find(id) != agents_.end();
}

bool RunningAgents::insert(const std::string& id, AgentHandle handle) {
  std::lock_guard lock(mutex_);
  return agents_.emplace(id, std::move(handle)).second;
}

void RunningAgents::remove(std::string_view id) {
  AgentHandle removed;  // dropped after the lock is released
  {
    std::lock_guard lock(mutex_);
    auto it = agents_.find(id);
    if (it == agents_.end()) return;
    removed = std::move(it->second);
    agents_.erase(it);
  }
}

std::shared_ptr<AgentWriter> RunningAgents::writer(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto it = agents_.find(id);
  return it == agents_.end() ? nullptr : it->second.writer;
}

std::optional<std::function<Status()>> RunningAgents::take_killer(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto it = agents_.find(id);
  if (it == agents_.end() || !it->second.killer) return std::nullopt;
  auto killer = std::move(it->second.killer);
  // A moved-from optional still counts as set, so without the reset a second call would hand out
  // an empty function instead of nullopt.
  it->second.killer.reset();
  return killer;
}

std::size_t RunningAgents::size() const {
  std::lock_guard lock(mutex_);
  return agents_.size();
}

std::optional<std::size_t> RunningAgents::try_size() const {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return agents_.size();
}

}  // namespace carvix
