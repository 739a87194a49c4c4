// Test doubles for terminal sessions: a channel that keeps every message and lets a test wait for
// output or the exit message, and a real session of a given shell whose reader runs on a thread
// the fixture joins, so a finished test leaves no thread, process or folder behind.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "carvix/base/json.h"
#include "core/app_handle.h"
#include "terminal/pty_session.h"

namespace carvix {

class CollectingChannel final : public ChannelSink {
 public:
  void send(std::string json_text) override {
    Json message = Json::parse(json_text);
    std::lock_guard lock(mutex_);
    if (message.contains("data")) {
      for (const Json& byte : message["data"]) bytes_ += static_cast<char>(byte.get<int>());
      sizes_.push_back(message["data"].size());
    } else {
      exits_.push_back(message);
    }
    if (!exits_.empty() && message.contains("data")) data_after_exit_ = true;
    changed_.notify_all();
  }

  // Waits until needle appears at or after offset; returns the offset just after it, or npos.
  std::size_t wait_for(std::string_view needle, std::size_t offset = 0,
                       std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    std::size_t found = std::string::npos;
    changed_.wait_for(lock, limit, [&] {
      found = offset <= bytes_.size() ? bytes_.find(needle, offset) : std::string::npos;
      return found != std::string::npos || !exits_.empty();
    });
    if (found == std::string::npos) found = bytes_.find(needle, std::min(offset, bytes_.size()));
    return found == std::string::npos ? found : found + needle.size();
  }
  bool wait_for_exit(std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return !exits_.empty(); });
  }
  std::string bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
  }
  std::vector<Json> exits() {
    std::lock_guard lock(mutex_);
    return exits_;
  }
  std::vector<std::size_t> sizes() {
    std::lock_guard lock(mutex_);
    return sizes_;
  }
  bool data_after_exit() {
    std::lock_guard lock(mutex_);
    return data_after_exit_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string bytes_;
  std::vector<std::size_t> sizes_;
  std::vector<Json> exits_;
  bool data_after_exit_ = false;
};

// A temporary folder removed with its contents at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "carvix-terminal-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets environment variables for one test and puts the old values back afterwards.
class EnvironmentGuard {
 public:
  void set(const char* name, const char* value) {
    remember(name);
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvironmentGuard() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  void remember(const char* name) {
    const char* old = ::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Sessions made through create_pty with readers on joinable threads; every session is closed and
// every reader joined when the fixture ends.
class SessionFixture : public ::testing::Test {
 protected:
  SessionFixture() {
    std::filesystem::create_directories(home_.path() / "home");
    std::filesystem::create_directories(home_.path() / "tmp");
    env_.set("HOME", (home_.path() / "home").c_str());
    env_.set("TMPDIR", (home_.path() / "tmp").c_str());
    env_.set("SHELL", nullptr);
    env_.set("LANG", nullptr);
    for (const char* name :
         {"ZDOTDIR", "PROMPT_COMMAND", "ENV", "BASH_ENV", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      env_.set(name, nullptr);
    }
    services_.temp_parent = home_.path() / "tmp";
    services_.run_reader = [this](std::function<void()> reader) { readers_.emplace_back(std::move(reader)); };
  }
  ~SessionFixture() override {
    for (const std::string& id : ids_) close_pty(sessions_, id);
    for (std::thread& reader : readers_) reader.join();
  }

  // Starts a session of shell; fails the test when create_pty does.
  std::string start(const std::string& shell, CreatePtyRequest request = {}) {
    env_.set("SHELL", shell.c_str());
    auto id = create_pty(sessions_, request, channel_, services_);
    EXPECT_TRUE(id.has_value()) << (id ? "" : id.error());
    if (!id) return "";
    ids_.push_back(*id);
    return *id;
  }
  void type(const std::string& id, std::string_view text) {
    Status written = write_pty(sessions_, id, text);
    EXPECT_TRUE(written.has_value()) << (written ? "" : written.error());
  }
  // Joins the readers; after this every reader has sent its exit message and let go of its pty.
  void join_readers() {
    for (std::thread& reader : readers_) reader.join();
    readers_.clear();
  }

  EnvironmentGuard env_;
  ScratchDir home_;
  PtySessionTable sessions_;
  SessionServices services_;
  std::shared_ptr<CollectingChannel> channel_ = std::make_shared<CollectingChannel>();
  std::vector<std::string> ids_;
  std::vector<std::thread> readers_;
};

}  // namespace carvix
