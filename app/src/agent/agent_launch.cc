/*
 * Builds the command line for a launch request and runs it in a pseudo-terminal that two threads
 * follow. agent_spawn refuses a workspace that already has an entry, starts the child, puts a
 * writer and a killer into the running-agent table and hands the terminal to the threads. The pump
 * copies output to the transcript and to events; the waiter reaps the child, joins the pump, sends
 * the exit event and removes the entry. The threads share the terminal and one flag by shared_ptr,
 * so both outlive the call that made them.
 */
#include "agent/agent_launch.h"

#include <poll.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "agent/transcripts.h"
#include "carvix/base/host.h"
#include "carvix/base/text.h"

namespace carvix {
namespace {

constexpr PtySize kAgentPtySize{40, 120, 0, 0};
constexpr std::size_t kReadChunk = 8192;
// After the agent has ended, output still buffered is drained; a descendant that keeps the terminal
// open must not hold the exit event back for longer than this quiet period.
constexpr int kDrainQuietMillis = 200;

// Keys go unquoted into the remote shell line, so only ASCII letters, digits and "_" pass: API_KEY
// is kept, BAD-KEY and the empty key are not.
bool is_env_key_for_remote(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Each word is quoted on its own, so the shell that parses the line gets back the same argument
// list, spaces and quotes included.
std::string quoted_words(const std::string& first, const std::vector<std::string>& rest) {
  std::string line = shell_quote(first);
  for (const auto& word : rest) line += " " + shell_quote(word);
  return line;
}

void apply_environment(PtyCommand& command, const AgentSpawnRequest& request) {
  command_builder_env(command, "TERM", "xterm-256color");
  command_builder_env(command, "COLORTERM", "truecolor");
  command_builder_env(command, "TERM_PROGRAM", "carvix");
  command_builder_env(command, "TERM_PROGRAM_VERSION", "0.6.2");
  const char* lang = std::getenv("LANG");
  // The test looks at the bytes of LANG, not at the locale it names: LANG=C is kept, and only an
  // unset or undecodable value is replaced.
  if (lang == nullptr || !is_valid_utf8(lang)) command_builder_env(command, "LANG", "en_US.UTF-8");
  for (const auto& [key, value] : request.env) command_builder_env(command, key, value);
}

OrderedJson output_payload(const std::string& id, std::string text) {
  OrderedJson payload = OrderedJson::object();
  payload["workspaceId"] = id;
  payload["stream"] = "stdout";
  payload["data"] = std::move(text);
  return payload;
}

// Set by exit_waiter once the child is reaped and read by output_pump, which starts counting quiet
// time only from then on.
struct PumpState {
  std::atomic<bool> child_ended{false};
};

void output_pump(std::shared_ptr<Pty> pty, std::shared_ptr<PumpState> state, AgentServices services,
                 std::string id, std::optional<std::filesystem::path> transcript, std::optional<std::string> key) {
  std::string buffer(kReadChunk, '\0');
  int quiet_millis = 0;
  for (;;) {
    pollfd fd{pty->master_fd(), POLLIN, 0};
    // The 50 ms limit makes the pump wake without output, so it can notice that the child has
    // ended.
    int ready = ::poll(&fd, 1, 50);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) {
      // Four empty polls in a row after the child's end (4 x 50 = 200) stop the pump; while the
      // child lives, the left side is false and nothing is counted.
      if (state->child_ended.load() && (quiet_millis += 50) >= kDrainQuietMillis) break;
      continue;
    }
    quiet_millis = 0;
    auto n = pty->read(std::span<char>(buffer.data(), buffer.size()));
    // On Linux a master whose other side is fully closed reports an error rather than end of file,
    // so a failed read is also a normal end of output.
    if (!n || *n == 0) break;
    std::string_view chunk(buffer.data(), *n);
    // The transcript gets the raw bytes, while the event carries JSON text and so needs valid
    // UTF-8.
    if (transcript) transcript_append(*transcript, chunk, key);
    services.emit("agent:output", output_payload(id, utf8_lossy(chunk)));
  }
}

}  // namespace

bool is_valid_tmux_session_name(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  // tmux reads ":" and "." in a target as separators between session, window and pane, so a name
  // holding them could not be addressed. The limit above counts bytes, not characters.
  for (char32_t c : utf8_to_u32(name)) {
    if (is_white_space(c) || c == U'.' || c == U':') return false;
  }
  return true;
}

Result<PtyCommand> build_agent_command(const AgentSpawnRequest& request, const BinaryResolver& resolve) {
  const std::string execution = request.execution.value_or("local");
  PtyCommand command;
  if (execution == "tmux") {
    auto tmux = resolve("tmux");
    if (!tmux) return fail("tmux is not installed or not on PATH");
    // The agent runs on this machine in tmux mode, so its program is looked up here, unlike in ssh
    // mode.
    auto path = resolve(request.binary);
    if (!path) return fail(path.error());
    const std::string session = request.tmux_session.value_or("carvix-" + request.workspace_id);
    if (!is_valid_tmux_session_name(session)) return fail("Invalid tmux session name");
    command = command_builder_new(*tmux);
    // With -A tmux attaches to a session of that name if there is one and creates it otherwise.
    // The 120 columns and 40 rows match kAgentPtySize.
    command.argv.insert(command.argv.end(),
                        {"new-session", "-A", "-s", session, "-x", "120", "-y", "40", "-c", request.cwd});
    // The agent's own variables go through tmux too, so they reach it when a server already runs.
    for (const auto& [key, value] : request.env) {
      command.argv.push_back("-e");
      command.argv.push_back(key + "=" + value);
    }
    // tmux hands a single command argument to a shell, hence the quoting; exec lets the agent take
    // that shell's place.
    command.argv.push_back("exec " + quoted_words(*path, request.args));
    command.cwd = request.cwd;
  } else if (execution == "ssh") {
    if (!request.host) return fail("SSH host is required for ssh execution");
    if (auto valid = validate_ssh_host(*request.host); !valid) return fail(valid.error());
    auto ssh = resolve("ssh");
    if (!ssh) return fail("ssh is not installed or not on PATH");
    std::string env_text(kRemoteEnvPrefix);
    for (const auto& [key, value] : request.env) {
      if (is_env_key_for_remote(key)) env_text += " " + key + "=" + shell_quote(value);
    }
    // The && keeps the agent from starting in the wrong directory when cd fails. The program name
    // is passed as given, so the remote PATH decides which one runs.
    std::string remote = "cd " + shell_quote(request.cwd) + " && exec env " + env_text + " " +
                         quoted_words(request.binary, request.args);
    command = command_builder_new(*ssh);
    // -tt forces a remote terminal, and -- ends the options so that the host is not read as one.
    // command.cwd stays unset because request.cwd is a path on the remote side.
    command.argv.insert(command.argv.end(), {"-tt", "--", *request.host, remote});
  } else {
    auto path = resolve(request.binary);
    if (!path) return fail(path.error());
    command = command_builder_new(*path);
    command.argv.insert(command.argv.end(), request.args.begin(), request.args.end());
    command.cwd = request.cwd;
  }
  apply_environment(command, request);
  return command;
}

namespace {

// One of code and error is null in each payload: exit 7 gives code 7, SIGKILL gives 128 + 9 = 137,
// and a failed wait gives only the error text.
OrderedJson exit_payload(const std::string& id, const Result<ExitStatus>& status) {
  OrderedJson payload = OrderedJson::object();
  payload["workspaceId"] = id;
  if (status) {
    // A run ended by a signal reports the shell's convention, 128 + the signal number.
    int code = status->code ? *status->code : 128 + status->signal.value_or(0);
    payload["code"] = code;
    payload["error"] = nullptr;
  } else {
    payload["code"] = nullptr;
    payload["error"] = "wait: " + status.error();
  }
  return payload;
}

void exit_waiter(std::shared_ptr<Pty> pty, std::shared_ptr<PumpState> state, std::thread pump,
                 AgentServices services, std::string id) {
  Result<ExitStatus> status = pty->wait();
  // Must come before the join: the pump leaves a silent but still open terminal only after it sees
  // this flag.
  state->child_ended = true;
  pump.join();
  // Closed only after the pump has ended, since the pump polls this descriptor. The entry goes
  // last, so a new launch for the workspace is refused until the old run's exit event has been
  // sent.
  pty->close_master();
  services.emit("agent:exit", exit_payload(id, status));
  services.agents->remove(id);
}

}  // namespace

Status agent_spawn(const AgentSpawnRequest& request, const AgentServices& services, const BinaryResolver& resolve) {
  std::optional<std::string> key;
  if (request.encrypt_transcripts) {
    auto found = services.data_key();
    if (found) {
      key = *found;
    } else if (services.warn) {
      // Never fall back to a plain transcript when sealing was asked for: keep none.
      services.warn("no transcript for workspace " + request.workspace_id +
                    ": the data key is unavailable: " + found.error());
    }
  }
  const std::string& id = request.workspace_id;
  // An early answer before any process starts. It does not reserve the id; the insert below
  // decides between two launches that both get past this point.
  if (services.agents->contains(id)) {
    return fail("An agent is already running for workspace " + id + ". Stop it before launching a new one.");
  }
  auto opened = Pty::open(kAgentPtySize);
  if (!opened) return fail("openpty: " + opened.error());
  std::shared_ptr<Pty> pty = std::move(*opened);

  auto command = build_agent_command(request, resolve);
  if (!command) return fail(command.error());
  if (auto spawned = pty->spawn(*command); !spawned) return fail("Failed to spawn agent: " + spawned.error());

  AgentHandle handle;
  handle.writer = std::make_shared<AgentWriter>([pty](std::string_view bytes) { return pty->write_all(bytes); });
  handle.killer = [pty]() -> Status {
    pty->kill(SIGKILL);
    return {};
  };
  if (!services.agents->insert(id, std::move(handle))) {
    // This launch lost the race for the id, so its child is killed and then waited for, which
    // keeps it from staying behind as a zombie.
    pty->kill(SIGKILL);
    (void)pty->wait();
    return fail("An agent is already running for workspace " + id + ".");
  }

  std::optional<std::filesystem::path> transcript;
  // Plain when sealing is off, sealed when it is on and the key was found, and none when it is on
  // without a key. A failing transcript_path also means no transcript, but the agent still runs.
  const bool keep_transcript = !request.encrypt_transcripts || key.has_value();
  if (keep_transcript) {
    if (auto path = services.transcript_path(id)) transcript = *path;
  }
  auto state = std::make_shared<PumpState>();
  std::thread pump(output_pump, pty, state, services, id, transcript, key);
  // The waiter takes over the pump thread because it has to join it. std::thread copies services
  // and id, so the detached thread does not depend on the caller's references.
  std::thread(exit_waiter, pty, state, std::move(pump), services, id).detach();
  return {};
}

}  // namespace carvix
