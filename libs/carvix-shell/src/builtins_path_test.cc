// Known folders of plugin:path|resolve_directory, from the environment.
#include <gtest/gtest.h>

#include <cstdlib>

#include "builtins.h"

namespace carvix::shell {
namespace {

// Sets environment variables for one test and restores them afterwards.
class ScopedEnv {
 public:
  // Records the current value before changing it; a null value unsets the variable. The old text
  // is copied into a string because setenv may invalidate the pointer getenv returned.
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    // Newest first, so a variable set twice ends at its original value: the later HOME entry
    // restores "/home/u", then the first one restores what was there before the test.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }

 private:
  // One entry for each set call, in call order; nullopt means the variable did not exist.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(KnownDirectory, FollowsXdgThenHome) {
  ScopedEnv env;
  env.set("HOME", "/home/u");
  env.set("XDG_DATA_HOME", "/xdg/data");
  env.set("XDG_CONFIG_HOME", nullptr);
  // Empty rather than unset, so the appCache case shows that both lead to the HOME fallback.
  env.set("XDG_CACHE_HOME", "");
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"home", "/home/u"},
      {"appData", "/xdg/data/com.carvix.app"},
      {"appLocalData", "/xdg/data/com.carvix.app"},
      {"appConfig", "/home/u/.config/com.carvix.app"},
      {"appCache", "/home/u/.cache/com.carvix.app"},
      {"config", "/home/u/.config"},
      {"download", "/home/u/Downloads"},
      {"resource", std::nullopt},
      {"../etc", std::nullopt},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(known_directory(name, "com.carvix.app"), expected) << name;
  // XDG_CONFIG_HOME is still unset, so without HOME the configuration folder has no base left.
  env.set("HOME", nullptr);
  EXPECT_EQ(known_directory("appConfig", "com.carvix.app"), std::nullopt);
}

}  // namespace
}  // namespace carvix::shell
