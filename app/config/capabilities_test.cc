// The capability gate over the real rule set: labels, origins and names, then the scopes.
#include "config/capabilities.h"

#include <gtest/gtest.h>

namespace carvix::config {
namespace {

using shell::CallerOrigin;

struct GateCase {
  const char* name;
  const char* window;
  bool local;
  const char* expected_error;  // nullptr: admitted
};

TEST(CapabilityGate, DecidesByLabelOriginAndName) {
  const auto rules = builtin_rules();
  const GateCase cases[] = {
      {"plugin:window|start_dragging", "main", true, nullptr},
      {"plugin:window|start_dragging", "main-1-0", true, nullptr},
      {"plugin:window|start_dragging", "main-1", true, nullptr},
      {"plugin:window|start_dragging", "settings-window", true, nullptr},
      {"plugin:window|start_dragging", "Main", true,
       "Command plugin:window|start_dragging not allowed by ACL"},
      {"plugin:window|start_dragging", "settings", true,
       "Command plugin:window|start_dragging not allowed by ACL"},
      {"plugin:window|start_dragging", "editor", true,
       "Command plugin:window|start_dragging not allowed by ACL"},
      {"plugin:window|start_dragging", "main", false,
       "Command plugin:window|start_dragging not allowed by ACL"},
      {"plugin:window|internal_toggle_maximize", "main", true, nullptr},
      {"plugin:window|toggle_maximize", "main", true,
       "Command plugin:window|toggle_maximize not allowed by ACL"},
      {"plugin:window|minimize", "main", true, "Command plugin:window|minimize not allowed by ACL"},
      {"plugin:window|set_title", "settings-window", true,
       "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:updater|check", "settings-window", true, "Command plugin:updater|check not allowed by ACL"},
      {"plugin:updater|download_and_install", "main", true,
       "Command plugin:updater|download_and_install not allowed by ACL"},
      {"plugin:shell|stdin_write", "main", true, "Command plugin:shell|stdin_write not allowed by ACL"},
      {"plugin:shell|spawn", "main", true, nullptr},
      {"plugin:http|fetch", "settings-window", true, nullptr},
      {"plugin:http|fetch", "main", false, "Command plugin:http|fetch not allowed by ACL"},
      {"plugin:nothing|here", "main", true, "Command plugin:nothing|here not allowed by ACL"},
  };
  for (const auto& c : cases) {
    CallerOrigin origin{c.local, c.local ? "" : "https://example.com/"};
    auto result = shell::check_builtin_call(rules, c.name, c.window, c.window, origin);
    SCOPED_TRACE(std::string(c.name) + " in " + c.window);
    if (c.expected_error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.expected_error);
    } else {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(result->size(), 1u);
    }
  }
}

TEST(CapabilityGate, HoldsTheListedBuiltinsAndNoDenials) {
  const auto rules = builtin_rules();
  EXPECT_EQ(rules.allowed.size(), 103u);
  EXPECT_TRUE(rules.denied.empty());
  EXPECT_TRUE(rules.plugin_scopes.empty());
  EXPECT_EQ(permission_catalogue_keys().size(), 13u);
}

shell::ScopeLists scope_of(const char* command) {
  const auto rules = builtin_rules();
  auto grants = shell::check_builtin_call(rules, command, "main", "main", CallerOrigin{});
  EXPECT_TRUE(grants);
  auto parts = shell::split_builtin_name(command);
  return shell::granted_scope(rules, *grants, parts->first);
}

TEST(CapabilityScopes, HttpReachesOnlyTheLocalModelServer) {
  const auto scope = scope_of("plugin:http|fetch");
  const std::pair<const char*, bool> cases[] = {
      {"http://localhost:11434/api/tags", true},
      {"http://127.0.0.1:11434/api/tags", true},
      {"http://127.0.0.1:11434/", true},
      {"http://localhost:11435/api/tags", false},
      {"https://localhost:11434/api/tags", false},
      {"http://[::1]:11434/api/tags", false},
      {"http://localhost/api/tags", false},
      {"http://localhost:11434@example.com/api/tags", false},
      {"http://example.com/?u=http://localhost:11434/", false},
      {"not a url", false},
  };
  for (const auto& [url, admitted] : cases) EXPECT_EQ(shell::url_in_scope(scope, url), admitted) << url;
  for (const char* command :
       {"plugin:http|fetch_send", "plugin:http|fetch_read_body", "plugin:http|fetch_cancel"})
    EXPECT_TRUE(shell::url_in_scope(scope_of(command), "http://localhost:11434/api/tags")) << command;
}

TEST(CapabilityScopes, ShellRunsOnlyTheKeepAwakeProgram) {
  const auto scope = scope_of("plugin:shell|spawn");
  auto program = shell::program_in_scope(scope, "caffeinate");
  ASSERT_TRUE(program);
  EXPECT_EQ(program->cmd, "caffeinate");
  EXPECT_EQ(program->args, std::vector<std::string>{"-dis"});
  EXPECT_FALSE(shell::program_in_scope(scope, "sh"));
  EXPECT_FALSE(shell::program_in_scope(scope, "/usr/bin/caffeinate"));
  EXPECT_TRUE(shell::program_in_scope(scope_of("plugin:shell|execute"), "caffeinate"));
}

TEST(CapabilityScopes, OpenAdmitsWebAndMailAddresses) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com", true}, {"http://ab", true},       {"mailto:me@example.com", true},
      {"mailto:ab", true},           {"https://a", false},      {"mailto:a", false},
      {"file:///etc/passwd", false}, {"https://-x.com", false}, {"tel:12345", false},
      {"https://a b", false},        {"https://ab\ncd", false}, {"javascript:alert(1)", false},
  };
  for (const auto& [target, admitted] : cases)
    EXPECT_EQ(shell::open_target_allowed(target), admitted) << target;
}

}  // namespace
}  // namespace carvix::config
