// The processes of a shell's terminal session (those whose session id is the shell's pid), so a
// closed pane can hang up jobs that started after its terminal was hung up. Call it while the
// shell is unreaped or just after: the kernel never gives the pid to a new session while members
// of the old one live. Safe from any thread.
#pragma once

#include <sys/types.h>

#include <vector>

namespace carvix {

// Members of session session_id other than the leader, read from /proc.
std::vector<pid_t> session_members(pid_t session_id);

// SIGHUP, then SIGCONT, to each member of the session.
void hang_up_session_members(pid_t session_id);

}  // namespace carvix
