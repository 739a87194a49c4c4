// The capability gate for the shell's built-in "plugin:EXT|CMD" commands: which window may call
// which built-in, and the scope values handed to the scoped ones (URL patterns for http, program
// entries for shell). The rules are fixed at start-up and only read afterwards; the functions here
// are pure and safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "carvix/base/json.h"
#include "carvix/base/result.h"

namespace carvix::shell {

// Where a call comes from: a page of the app's own front-end (local), or any other page (remote).
struct CallerOrigin {
  bool local = true;
  std::string url;  // the page URL for a remote caller
};

struct BuiltinGrant {
  std::optional<std::string> remote_url_pattern;  // absent: local callers only
  std::vector<std::string> window_patterns;       // globs over the window label
  std::vector<std::string> webview_patterns;      // globs over the webview label
  std::optional<std::uint64_t> scope_id;
};

struct ScopeLists {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

struct BuiltinRules {
  std::map<std::string, std::vector<BuiltinGrant>> allowed;  // by full command name
  std::map<std::string, std::vector<BuiltinGrant>> denied;
  std::map<std::uint64_t, ScopeLists> command_scopes;
  std::map<std::string, ScopeLists> plugin_scopes;  // by extension name
};

// "*" matches any run of characters (none included); every other character matches itself;
// the whole text must match.
bool glob_match(std::string_view pattern, std::string_view text);

// The grants of rules that admit this caller for name, or "Command {name} not allowed by ACL".
Result<std::vector<const BuiltinGrant*>> check_builtin_call(const BuiltinRules& rules, std::string_view name,
                                                            std::string_view window_label,
                                                            std::string_view webview_label,
                                                            const CallerOrigin& origin);

// The scope values a granted call receives: those of each matched grant's scope id plus the
// extension-wide ones of its extension.
ScopeLists granted_scope(const BuiltinRules& rules, const std::vector<const BuiltinGrant*>& grants,
                         std::string_view extension);

// The extension and command of "plugin:EXT|CMD"; nothing for any other form.
std::optional<std::pair<std::string, std::string>> split_builtin_name(std::string_view name);

// http fetch: refused when a deny pattern matches, admitted when an allow pattern matches.
// Patterns are {"url": "scheme://host:port/path-glob"}; scheme, host and port must be equal.
bool url_in_scope(const ScopeLists& scope, std::string_view url);

// shell spawn/execute: the allow entry whose "name" equals program ({"name","cmd","args"}).
struct ScopedProgram {
  std::string cmd;
  std::vector<std::string> args;
};
std::optional<ScopedProgram> program_in_scope(const ScopeLists& scope, std::string_view program);

// shell open: the target expression, narrowed to web and mail addresses without control
// characters or spaces.
inline constexpr std::string_view kOpenExpression = "^((mailto:\\w+)|(https?://\\w+)).+";
bool open_target_allowed(std::string_view target);

}  // namespace carvix::shell
