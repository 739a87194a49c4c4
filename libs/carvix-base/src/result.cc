#include "carvix/base/result.h"

#include <cstring>

namespace carvix {

std::string os_error_text(int errno_value) {
  char buffer[256];
  // GNU strerror_r returns the message pointer (which may not be buffer).
  const char* message = strerror_r(errno_value, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(errno_value) + ")";
}

}  // namespace carvix
