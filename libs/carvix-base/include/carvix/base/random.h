// Randomness from the operating system (getrandom) and identifiers made from it.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace carvix {

// Fills buffer from the OS random source; aborts only if the kernel cannot supply randomness.
void random_bytes(std::span<unsigned char> buffer);
std::string random_bytes(std::size_t count);

// A random UUID version 4 in lowercase hyphenated form, e.g. "3f2b9c1e-...-4...".
std::string uuid_v4();

// count random bytes written as 2 * count lowercase hex characters.
std::string random_hex(std::size_t count);

}  // namespace carvix
