// The shell's built-in "plugin:EXT|CMD" commands, registered by extension. Each runs on the main
// thread with the calling window and its granted scope, and answers once through its reply
// (possibly later, from another thread).
#pragma once

#include <functional>
#include <map>
#include <string>

#include "carvix/shell/application.h"

namespace carvix::shell {

struct BuiltinCall {
  App& app;
  Window& window;  // the calling window
  const Json& args;
  ScopeLists scope;
  Reply reply;
};

using BuiltinFn = std::function<void(BuiltinCall& call)>;
using BuiltinTable = std::map<std::string, BuiltinFn>;  // keyed "EXT|CMD"

void add_path_builtins(BuiltinTable& table, const std::string& identifier);
void add_http_builtins(BuiltinTable& table);
void add_process_builtins(BuiltinTable& table);

// The folder a resolve_directory name stands for ("appData" is XDG_DATA_HOME/identifier, ...), or
// nothing for an unknown name or when the environment names no home.
std::optional<std::string> known_directory(std::string_view name, const std::string& identifier);

// Argument helpers for built-ins: the value at key, or the argument error text.
Result<std::string> builtin_string(const BuiltinCall& call, std::string_view key);

}  // namespace carvix::shell
