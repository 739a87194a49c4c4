// Terminal sessions: create_pty starts the user's shell in a pseudo-terminal with the terminal
// environment and shell integration, streams its output through a reader on the blocking pool and
// records the session under a new id in AppState's session table; the other operations find it
// there. The table's mutex is held only for look-ups, inserts and removals, except across a resize
// and across close_pty's removal, hang-up and folder deletion.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "carvix/base/clock.h"
#include "carvix/base/pty.h"
#include "carvix/base/result.h"
#include "core/app_handle.h"
#include "core/app_state.h"

namespace carvix {

// Shared by a session and its reader task.
struct ReaderControl {
  std::atomic<bool> aborted{false};  // set by close_pty: a reader that has not started only reaps the shell
  std::atomic<bool> closing{false};  // set by close_pty: the shell gets a short grace, then SIGKILL
};

struct PtySession {
  std::optional<std::string> cwd;                        // as passed to create_pty or update_session_cwd
  std::optional<std::filesystem::path> integration_dir;  // removed by close_pty
  std::shared_ptr<Pty> master;                           // shared with the reader, which reads and waits
  std::shared_ptr<std::mutex> writer;                    // serialises writes of whole inputs
  std::shared_ptr<std::atomic<std::uint64_t>> suppress_until;  // unix ms; written by write_pty
  std::shared_ptr<ReaderControl> reader;
  std::uint32_t pid = 0;
};

struct CreatePtyRequest {
  PtySize size;
  std::optional<std::string> cwd;
  std::optional<double> command_duration_threshold;  // seconds
};

// Runs the reader task; blocking_pool() in the application.
using ReaderRunner = std::function<void(std::function<void()>)>;

// What create_pty depends on besides its request; the defaults are the application's.
struct SessionServices {
  ReaderRunner run_reader;                           // empty: blocking_pool()
  const Clock* clock = nullptr;                      // null: system_clock()
  std::optional<std::filesystem::path> temp_parent;  // folder for integration files; unset: user_temp_dir()
};

// Answers the new session id, or "Failed to open PTY: ...", "Failed to create zsh integration
// dir: ...", "Failed to spawn shell PATH: ..." and the other creation texts.
Result<std::string> create_pty(PtySessionTable& sessions, const CreatePtyRequest& request,
                               std::shared_ptr<ChannelSink> channel, const SessionServices& services = {});

// "Session not found: ID" or "Write error: ...". A 0x03 byte starts the output suppression.
Status write_pty(PtySessionTable& sessions, std::string_view session_id, std::string_view data,
                 const Clock& clock = system_clock());
// "Session not found: ID" or "Resize error: ...".
Status resize_pty(PtySessionTable& sessions, std::string_view session_id, PtySize size);
// Removes the session, hangs up its shell (SIGHUP to the process group), closes the
// pseudo-terminal and deletes its integration folder. An unknown id is no error.
void close_pty(PtySessionTable& sessions, std::string_view session_id);
std::optional<std::string> get_session_cwd(PtySessionTable& sessions, std::string_view session_id);
void update_session_cwd(PtySessionTable& sessions, std::string_view session_id, std::string cwd);

}  // namespace carvix
