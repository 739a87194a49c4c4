// Helpers for the git command tests: a private folder per test with its own HOME, git config and
// data folder; shell steps that must succeed; a work repository with a bare origin; programs
// placed first on PATH (recording ssh, fake gh). Everything made here is removed by the destructor.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "carvix/base/files.h"
#include "carvix/base/process.h"

namespace carvix::git::testing {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_text(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

class GitSandbox {
 public:
  GitSandbox() {
    auto dir = make_private_temp_dir("git-test-");
    EXPECT_TRUE(dir.has_value()) << dir.error();
    root_ = fs::weakly_canonical(*dir);
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "bin");
    write_text(root_ / "gitconfig",
               "[user]\n\tname = Tester\n\temail = tester@example.com\n"
               "[init]\n\tdefaultBranch = main\n"
               // An editor that fails: a git step that would wait for one fails instead.
               "[core]\n\teditor = false\n"
               "[advice]\n\tdetachedHead = false\n");
    if (const char* path = ::getenv("PATH")) old_path_ = path;
    set_env("HOME", (root_ / "home").string());
    set_env("GIT_CONFIG_GLOBAL", (root_ / "gitconfig").string());
    set_env("GIT_CONFIG_NOSYSTEM", "1");
    set_env("XDG_DATA_HOME", (root_ / "data").string());
    set_env("XDG_CONFIG_HOME", (root_ / "config").string());
    ::unsetenv("GIT_EDITOR");
    ::unsetenv("EDITOR");
    ::unsetenv("VISUAL");
    set_env("PATH", (root_ / "bin").string() + ":" + old_path_);
  }
  ~GitSandbox() {
    set_env("PATH", old_path_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  GitSandbox(const GitSandbox&) = delete;
  GitSandbox& operator=(const GitSandbox&) = delete;

  const fs::path& root() const { return root_; }
  fs::path bin() const { return root_ / "bin"; }

  // Runs a /bin/sh script in cwd and expects it to succeed; answers its stdout.
  std::string sh(const std::string& script, const fs::path& cwd) const {
    auto out = run_process({.program = "/bin/sh", .args = {"-c", script}, .cwd = cwd});
    EXPECT_TRUE(out.has_value()) << script;
    if (!out) return {};
    EXPECT_TRUE(out->status.success()) << script << "\n" << out->stderr_data;
    return out->stdout_data;
  }
  std::string sh(const std::string& script) const { return sh(script, root_); }

  // root/work on main with one commit (README), pushed to the bare root/origin.git with
  // origin/HEAD set.
  fs::path make_work_repo() const {
    sh("git init -q --bare origin.git && git init -q work && cd work && echo hello > README && "
       "git add README && git commit -qm first && git remote add origin ../origin.git && "
       "git push -q -u origin main && git remote set-head origin main");
    return root_ / "work";
  }

  // A commit of one file with the given content on the current branch of dir.
  std::string commit_file(const fs::path& dir, const std::string& file, const std::string& content,
                          const std::string& message) const {
    write_text(dir / file, content);
    sh("git add -A && git commit -qm '" + message + "'", dir);
    return head(dir);
  }

  std::string head(const fs::path& dir, const std::string& rev = "HEAD") const {
    std::string out = sh("git rev-parse " + rev, dir);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // An executable script in the folder first on PATH.
  void install_program(const std::string& name, const std::string& script) const {
    fs::path path = bin() / name;
    write_text(path, script);
    ::chmod(path.c_str(), 0755);
  }

  // An ssh on PATH that records its arguments (NUL-separated) and stdin in root/ssh-*, then answers
  // with the given stdout, stderr and exit code.
  void install_recording_ssh(const std::string& out = "", const std::string& err = "", int code = 0) const {
    write_text(root_ / "ssh-out", out);
    write_text(root_ / "ssh-err", err);
    const std::string r = root_.string();
    install_program("ssh", "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + r + "/ssh-args'\n/bin/cat > '" + r +
                               "/ssh-stdin'\n/bin/cat '" + r + "/ssh-out'\n/bin/cat '" + r +
                               "/ssh-err' >&2\nexit " + std::to_string(code) + "\n");
  }
  std::vector<std::string> ssh_args() const {
    std::vector<std::string> args;
    std::string all = read_text(root_ / "ssh-args");
    for (std::size_t start = 0, nul; (nul = all.find('\0', start)) != std::string::npos; start = nul + 1)
      args.push_back(all.substr(start, nul - start));
    return args;
  }

  // Login shells (sh -lc) of this test search only the fake-program folder.
  void login_path_only_bin() const {
    write_text(root_ / "home" / ".profile", "PATH='" + bin().string() + "'\nexport PATH\n");
  }

 private:
  static void set_env(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

  fs::path root_;
  std::string old_path_;
};

}  // namespace carvix::git::testing
