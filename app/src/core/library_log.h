// The library-log facade: warnings and errors that GLib, GTK and WebKit report pass into the
// application log through one GLib log writer; records of lower levels are dropped. The writer
// is installed at most once per process and keeps its own AppLog copy.
#pragma once

#include <string>
#include <string_view>

#include "core/app_log.h"

namespace carvix {

enum class LibraryLogLevel { error, warn, info, debug, trace };

bool log_facade_enabled(LibraryLogLevel level);

// "dep." + the allowed characters of the target's first "::" segment (at most 56), or "log".
std::string log_facade_source(std::string_view target);

// Writes an error or warn record through app_log_write; other levels and failures are ignored.
void log_facade_record(const AppLog& log, LibraryLogLevel level, std::string_view target,
                       std::string_view message);

// Installs the GLib log writer. False when a facade is already installed (nothing changes).
bool install_library_log(const AppLog& log);

}  // namespace carvix
