/*
 * Draws random bytes from the kernel and shapes them into binary strings, hex strings and version
 * 4 UUIDs. Everything goes through the span overload of random_bytes, which fills the whole buffer
 * or aborts the process, so callers have no error to check.
 */
#include "carvix/base/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "carvix/base/encoding.h"
#include "carvix/base/result.h"

namespace carvix {

void random_bytes(std::span<unsigned char> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    // getrandom may return fewer bytes than asked for, so each pass continues behind those already
    // filled.
    const ssize_t got = getrandom(buffer.data() + filled, buffer.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Without randomness no key, nonce or token can be made safely.
      std::fprintf(stderr, "carvix: the OS random source failed: %s\n", os_error_text(errno).c_str());
      std::abort();
    }
    filled += static_cast<std::size_t>(got);
  }
}

std::string random_bytes(std::size_t count) {
  std::string out(count, '\0');
  random_bytes(std::span(reinterpret_cast<unsigned char*>(out.data()), out.size()));
  return out;
}

std::string uuid_v4() {
  unsigned char bytes[16];
  random_bytes(bytes);
  // For example 0xB7 becomes 0x47: the low four bits stay random.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  const std::string hex = hex_encode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
  // The 32 digits are cut 8-4-4-4-12, which makes 36 characters with the hyphens.
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

std::string random_hex(std::size_t count) { return hex_encode(random_bytes(count)); }

}  // namespace carvix
