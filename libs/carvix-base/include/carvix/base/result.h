// Error values for every fallible operation: a result or a short English message.
// Commands answer Result<Json>; the texts are the messages the user or the page sees.
#pragma once

#include <expected>
#include <string>

namespace carvix {

template <class T>
using Result = std::expected<T, std::string>;

// Success or an error text.
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

// The system's message for an errno value followed by " (os error N)",
// for example "No such file or directory (os error 2)".
std::string os_error_text(int errno_value);

}  // namespace carvix
