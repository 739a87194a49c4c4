/*
 * Finds the processes of a terminal session by scanning /proc and signals them one by one.
 * session_members compares the session field of each process with the given id, and
 * hang_up_session_members works on the resulting list.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "terminal/session_members.h"

namespace carvix {
namespace {

// The session id field of /proc/PID/stat, or -1 when the process is gone.
pid_t session_of(const char* pid_text) {
  std::string path = std::string("/proc/") + pid_text + "/stat";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buffer[512];
  // One byte is kept back for the terminator that strrchr and sscanf need.
  ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (n <= 0) return -1;
  buffer[n] = '\0';
  // The command name may hold spaces and parentheses: fields resume after the last ')'.
  char* rest = std::strrchr(buffer, ')');
  if (rest == nullptr) return -1;
  char state = 0;
  int ppid = 0, pgrp = 0, session = -1;
  if (std::sscanf(rest + 1, " %c %d %d %d", &state, &ppid, &pgrp, &session) != 4) return -1;
  return session;
}

}  // namespace

std::vector<pid_t> session_members(pid_t session_id) {
  std::vector<pid_t> members;
  // Id 0 or below names no shell, and 1 belongs to init, so neither is ever matched.
  if (session_id <= 1) return members;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return members;
  while (dirent* entry = ::readdir(proc)) {
    const char* name = entry->d_name;
    // Entries that do not begin with a digit are not processes.
    if (name[0] < '0' || name[0] > '9') continue;
    pid_t pid = static_cast<pid_t>(std::atoi(name));
    if (pid != session_id && session_of(name) == session_id) members.push_back(pid);
  }
  ::closedir(proc);
  return members;
}

void hang_up_session_members(pid_t session_id) {
  // A stopped process cannot act on the hang-up until it is continued, which is why SIGCONT
  // follows.
  for (pid_t pid : session_members(session_id)) {
    ::kill(pid, SIGHUP);
    ::kill(pid, SIGCONT);
  }
}

}  // namespace carvix
