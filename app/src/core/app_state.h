// The terminal session table, the running-agent table and the workspaces lock shared by every
// command. Each member is a separately shared table with its own mutex, so a holder of one table
// (the watchdog, an agent's exit waiter) can lock it without touching the others. Mutexes are held
// only for a lookup, an insert or a removal (see each subsystem for its few longer holds).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "agent/running_agents.h"

namespace carvix {

// The terminal session, defined by the terminal subsystem.
struct PtySession;

// A map behind its own mutex; `entries` is guarded by `mutex`.
template <class Value>
struct LockedTable {
  std::mutex mutex;
  std::map<std::string, Value> entries;
};

using PtySessionTable = LockedTable<std::shared_ptr<PtySession>>;  // session id -> session

struct AppState {
  std::shared_ptr<PtySessionTable> sessions = std::make_shared<PtySessionTable>();
  std::shared_ptr<RunningAgents> agents = std::make_shared<RunningAgents>();  // workspace id -> agent
  // Serialises the read, change and rewrite of agents.json; guards no data.
  std::shared_ptr<std::mutex> workspaces_lock = std::make_shared<std::mutex>();
};

}  // namespace carvix
