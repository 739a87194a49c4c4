// Test support: an sshd on a free port of 127.0.0.1 with throw-away host and user keys, and an "ssh"
// wrapper script that logs in with them, so code that runs a plain "ssh -- 127.0.0.1 ..." reaches it.
// Everything lives in the given folder; stop() (or the destructor) ends sshd. Needs root here.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "carvix/base/process.h"

namespace carvix::testing {

class SshdTestHost {
 public:
  // Why this machine cannot run the host (not root, no sshd), or nullopt.
  static std::optional<std::string> unavailable() {
    if (::geteuid() != 0) return "sshd needs root to log in as the current user here";
    if (!std::filesystem::exists("/usr/sbin/sshd") || !std::filesystem::exists("/usr/bin/ssh")) {
      return "sshd or ssh is not installed";
    }
    return std::nullopt;
  }

  // Starts sshd with keys under dir; extra_config lines are added to sshd_config and extra_options
  // to the client's options. The error says why it could not start.
  Result<int> start(const std::filesystem::path& dir, const std::string& extra_config = "",
                    const std::string& extra_options = "") {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::create_directories("/run/sshd", ignored);
    fs::create_directories(dir);
    auto keys = run_process({.program = "/bin/sh",
                             .args = {"-c", "ssh-keygen -q -t ed25519 -N '' -f host && "
                                            "ssh-keygen -q -t ed25519 -N '' -f user && cp user.pub auth"},
                             .cwd = dir});
    if (!keys || !keys->status.success()) return fail("ssh-keygen failed");
    port_ = free_port();
    write(dir / "sshd_config", "Port " + std::to_string(port_) + "\nListenAddress 127.0.0.1\nHostKey " +
                                   (dir / "host").string() + "\nAuthorizedKeysFile " + (dir / "auth").string() +
                                   "\nPasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n"
                                   "StrictModes no\nPermitRootLogin yes\nPidFile none\n" + extra_config);
    auto child = spawn_piped({.program = "/usr/sbin/sshd",
                              .args = {"-D", "-f", (dir / "sshd_config").string()},
                              .pipe_stdin = false,
                              .pipe_stdout = false,
                              .pipe_stderr = false});
    if (!child) return fail(child.error());
    pid_ = child->pid;
    for (int i = 0; i < 500 && !accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!accepts(port_)) return fail("sshd did not start");
    options_ = "-F /dev/null -o StrictHostKeyChecking=no -o UserKnownHostsFile=" + (dir / "known_hosts").string() +
               " -o BatchMode=yes -o LogLevel=ERROR " + (extra_options.empty() ? "" : extra_options + " ") + "-i " +
               (dir / "user").string() + " -p " + std::to_string(port_);
    wrapper_ = dir / "ssh";
    write(wrapper_, "#!/bin/sh\nexec /usr/bin/ssh " + options_ + " \"$@\"\n");
    ::chmod(wrapper_.c_str(), 0755);
    return port_;
  }

  void stop() {
    if (pid_ > 0) {
      kill_process_group(pid_, SIGTERM);
      (void)wait_child(pid_);
      pid_ = -1;
    }
  }
  ~SshdTestHost() { stop(); }

  // The "ssh" wrapper that logs in to this host, and the options it passes.
  const std::filesystem::path& ssh_wrapper() const { return wrapper_; }
  const std::string& ssh_options() const { return options_; }

 private:
  static void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  static int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
  }
  static bool accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
  }

  int port_ = 0;
  pid_t pid_ = -1;
  std::string options_;
  std::filesystem::path wrapper_;
};

}  // namespace carvix::testing
