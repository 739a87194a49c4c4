/*
 * Runs a child on a pseudo-terminal. Pty::open creates the master, the slave and an eventfd for
 * waking; spawn forks, makes the slave the child's controlling terminal and reports an exec
 * failure through a pipe. read and write_all then poll the master together with the eventfd, so
 * close_master can end them from another thread through closed_ and wake_. mutex_ covers reaping
 * and signalling, so that a signal is not sent to a pid that has been given up.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "carvix/base/pty.h"

extern char** environ;

namespace carvix {
namespace {

constexpr const char* kNulByte = "nul byte found in provided data";

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool is_folder(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Folders usually carry the execute bit too, so the test for a regular file is what rules them
// out.
bool is_executable_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The path execve gets for program: as given with a slash, else the first executable regular file
// on the PATH of the child's environment (ours when it has none).
Result<std::string> find_program(const std::string& program, const std::map<std::string, std::string>& env) {
  if (program.empty()) return fail(os_error_text(ENOENT));
  // A path with a slash is not checked here; execve reports what is wrong with it.
  if (program.find('/') != std::string::npos) return program;
  std::string search;
  if (auto it = env.find("PATH"); it != env.end())
    search = it->second;
  else if (const char* ours = ::getenv("PATH"))
    search = ours;
  else
    search = "/usr/local/bin:/usr/bin:/bin";
  bool found_unusable = false;
  std::size_t start = 0;
  // The <= lets a trailing colon count as one more, empty entry, which means the current folder:
  // "/bin:" yields /bin and then "." at start 5. An empty PATH yields just ".".
  while (start <= search.size()) {
    std::size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    std::string folder = search.substr(start, end - start);
    std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
    if (is_executable_file(candidate)) return candidate;
    // A match that exists but cannot be run does not stop the search; it only turns the final
    // error from "not found" into "permission denied".
    if (::access(candidate.c_str(), F_OK) == 0) found_unusable = true;
    start = end + 1;
  }
  return fail(os_error_text(found_unusable ? EACCES : ENOENT));
}

// The pointers refer to the strings' own storage, so the vector must stay alive and unchanged
// until execve has used them.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// After fork: only async-signal-safe calls until execve. Reports errno on error_fd and exits.
[[noreturn]] void exec_child(int slave, int error_fd, const char* path, char* const* argv, char* const* envp,
                             const char* cwd) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  // Exec resets handlers by itself but keeps ignored signals ignored, hence the explicit reset.
  // The calls for SIGKILL and SIGSTOP fail, which does no harm.
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  int err = 0;
  // Only a session leader can take a controlling terminal, so setsid comes first. It also makes
  // the child's pid its group id, which signal_group depends on.
  if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) < 0)
    err = errno;
  else {
    for (int target = 0; target < 3 && !err; ++target)
      if (::dup2(slave, target) < 0) err = errno;
  }
  // The others are marked close-on-exec and not closed, because error_fd must still work if execve
  // fails.
  if (!err) {
    // Descriptors opened without O_CLOEXEC elsewhere in the process stay out of the child.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    if (cwd) (void)!::chdir(cwd);
    ::execve(path, argv, envp);
    // Reached only if execve failed, as it does not return on success.
    err = errno;
  }
  (void)!::write(error_fd, &err, sizeof err);
  ::_exit(127);
}

}  // namespace

// Starts from a copy of our environment, which later changes do not affect. Entries without a name
// are skipped, and emplace keeps the first of two equal names.
PtyCommand command_builder_new(std::string program) {
  PtyCommand command;
  command.argv.push_back(std::move(program));
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    command.env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return command;
}

// Replaces an inherited value. Setting PATH this way also changes where spawn looks for the
// program.
void command_builder_env(PtyCommand& command, const std::string& key, const std::string& value) {
  command.env[key] = value;
}

Result<std::unique_ptr<Pty>> Pty::open(PtySize size) {
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of our own process.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return fail(os_error_text(errno));
  int slave = -1, wake = -1;
  // Takes the error as an argument because the closes may overwrite errno.
  auto give_up = [&](int err) {
    close_fd(master);
    close_fd(slave);
    close_fd(wake);
    return fail(os_error_text(err));
  };
  if (::grantpt(master) < 0 || ::unlockpt(master) < 0) return give_up(errno);
  // Opens the slave directly from the master, without going through a path; if the ioctl is
  // refused, the device name is used instead.
  slave = ::ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0) return give_up(errno);
    slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) return give_up(errno);
  }
  winsize ws{size.rows, size.cols, size.pixel_width, size.pixel_height};
  if (::ioctl(master, TIOCSWINSZ, &ws) < 0) return give_up(errno);
  // With a non-blocking master all waiting happens in poll, where wake_ can interrupt it.
  if (::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) < 0) return give_up(errno);
  wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return give_up(errno);
  return std::unique_ptr<Pty>(new Pty(master, slave, wake));
}

// Only closes descriptors; collecting the child's status is left to wait or try_wait.
Pty::~Pty() {
  close_fd(master_);
  close_fd(slave_);
  close_fd(wake_);
}

Status Pty::spawn(const PtyCommand& command) {
  // A Pty runs one child: success sets pid_ and closes the slave. After a failed attempt the slave
  // is still open, so spawn may be called again.
  if (pid_ > 0 || slave_ < 0) return fail(os_error_text(EBUSY));
  if (command.argv.empty()) return fail(os_error_text(EINVAL));
  for (const auto& word : command.argv)
    if (has_nul(word)) return fail(kNulByte);
  for (const auto& [key, value] : command.env)
    if (has_nul(key) || has_nul(value)) return fail(kNulByte);
  if (command.cwd && has_nul(command.cwd->native())) return fail(kNulByte);

  auto path = find_program(command.argv[0], command.env);
  if (!path) return fail(path.error());

  // A requested folder that does not exist falls back to HOME from the child's environment. If
  // that is no folder either, or none was requested, the child starts in ours.
  std::optional<std::string> cwd;
  if (command.cwd && is_folder(command.cwd->native())) {
    cwd = command.cwd->native();
  } else if (auto home = command.env.find("HOME");
             command.cwd && home != command.env.end() && is_folder(home->second)) {
    cwd = home->second;
  }

  // Everything the child needs is built before fork: it may not allocate afterwards.
  std::vector<std::string> argv_texts = command.argv;
  std::vector<std::string> env_texts;
  env_texts.reserve(command.env.size());
  for (const auto& [key, value] : command.env) env_texts.push_back(key + "=" + value);
  auto argv = pointers(argv_texts);
  auto envp = pointers(env_texts);

  int error_pipe[2];
  // Both ends are close-on-exec, so a successful execve closes the child's end and the read below
  // returns 0, while a failure delivers one int with the errno.
  if (::pipe2(error_pipe, O_CLOEXEC) < 0) return fail(os_error_text(errno));

  // Signals stay blocked across fork so no handler of ours runs in the child before exec.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t pid = ::fork();
  if (pid == 0)
    exec_child(slave_, error_pipe[1], path->c_str(), argv.data(), envp.data(), cwd ? cwd->c_str() : nullptr);
  // Saved at once, since the calls that follow may change errno.
  int fork_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(error_pipe[1]);
  if (pid < 0) {
    ::close(error_pipe[0]);
    return fail(os_error_text(fork_errno));
  }

  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(error_pipe[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  ::close(error_pipe[0]);
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    int status;
    // The failed child is reaped here because pid_ is never set for it, so no later call could do
    // it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return fail(os_error_text(child_errno));
  }

  pid_ = pid;
  // As long as we kept the slave open, the master would not report that the child's side is gone.
  close_fd(slave_);
  return {};
}

// Blocks until there is output. A result of 0 means the end of the terminal's output, a call to
// close_master or an empty buffer.
Result<std::size_t> Pty::read(std::span<char> buffer) {
  if (buffer.empty()) return 0;
  for (;;) {
    if (closed_.load()) return 0;
    pollfd fds[2] = {{master_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    // Checked before the data, so closing wins over output still waiting. Nothing reads the
    // eventfd back, so it stays readable and wakes later calls as well.
    if (fds[1].revents || closed_.load()) return 0;
    if (!fds[0].revents) continue;
    ssize_t n = ::read(master_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EIO) return 0;  // the slave side has no more openers
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {
      // Nothing to read together with a hang-up is the end; without one it was a false alarm and
      // the wait goes on.
      if (fds[0].revents & (POLLHUP | POLLERR)) return 0;
      continue;
    }
    return fail(os_error_text(errno));
  }
}

Status Pty::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    if (closed_.load()) return fail(os_error_text(EBADF));
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return fail(os_error_text(errno));
    // wake_ is polled only to end the wait; the check of closed_ at the top of the loop then
    // returns the error.
    pollfd fds[2] = {{master_, POLLOUT, 0}, {wake_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return fail(os_error_text(errno));
  }
  return {};
}

Status Pty::resize(PtySize size) {
  if (closed_.load()) return fail(os_error_text(EBADF));
  winsize ws{size.rows, size.cols, size.pixel_width, size.pixel_height};
  // The kernel sends SIGWINCH to the terminal's foreground group when the size changes, so no
  // signal is needed here.
  if (::ioctl(master_, TIOCSWINSZ, &ws) < 0) return fail(os_error_text(errno));
  return {};
}

// The caller must hold mutex_, or the child could be reaped between the check and the signal.
void Pty::signal_group(int signal_number) {
  // The child leads its own session and process group; a reaped pid may belong to someone else.
  if (pid_ > 1 && !reaped_) ::kill(-pid_, signal_number);
}

void Pty::hang_up() {
  std::lock_guard lock(mutex_);
  signal_group(SIGHUP);
  // A stopped child acts on the hang-up only once it runs again.
  signal_group(SIGCONT);
}

void Pty::kill(int signal_number) {
  std::lock_guard lock(mutex_);
  signal_group(signal_number);
}

Result<ExitStatus> Pty::wait() {
  if (pid_ <= 0) return fail(os_error_text(ECHILD));
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      // try_wait sets reaped_ and status_ under the same lock, so a reaped child has a status to
      // return.
      if (reaped_) return *status_;
    }
    // Wait without reaping, so the pid stays ours while signal_group may still use it.
    siginfo_t info{};
    // Runs without the lock, so hang_up and kill keep working while another thread waits here.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      // Another thread may have reaped the child in the meantime, which makes waitid fail although
      // the status is known.
      std::lock_guard lock(mutex_);
      if (reaped_) return *status_;
      return fail(os_error_text(err));
    }
    if (auto status = try_wait()) return *status;
  }
}

// Does not block. The result is empty while the child is running or if none was started, and once
// reaped the stored status is returned each time.
std::optional<ExitStatus> Pty::try_wait() {
  std::lock_guard lock(mutex_);
  if (reaped_ || pid_ <= 0) return status_;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    // Set under the lock that the signalling methods take, so no signal follows once the pid has
    // been released.
    reaped_ = true;
    status_ = exit_status_from_wait(status);
  }
  return status_;
}

void Pty::close_master() {
  // The exchange lets only the first call go on. The flag is also set before the wake-up, so a
  // woken thread finds it.
  if (closed_.exchange(true)) return;
  // An eventfd accepts only writes of a full 8-byte integer.
  std::uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  // Replace the master by /dev/null instead of closing it: the pty is released (hanging up the
  // child's session) while the number stays taken, so a racing read or write cannot reach a new file.
  int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd >= 0) {
    ::dup3(null_fd, master_, O_CLOEXEC);
    ::close(null_fd);
  }
}

}  // namespace carvix
