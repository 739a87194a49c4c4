// The fixed capability rules for the shell's built-in commands: which built-ins every carvix
// window may call, and the scopes of the scoped ones (http fetch to the local model server, the
// keep-awake program). Built once at start-up, read-only afterwards.
#pragma once

#include <string>
#include <vector>

#include "carvix/shell/acl.h"

namespace carvix::config {

// The rule set: 103 allowed built-ins, each with one local grant for windows "main*" and
// "settings-*"; no denied commands; scopes for http and shell.
shell::BuiltinRules builtin_rules();

// The permission catalogue the rules were derived from, by extension name (13 entries).
std::vector<std::string> permission_catalogue_keys();

}  // namespace carvix::config
