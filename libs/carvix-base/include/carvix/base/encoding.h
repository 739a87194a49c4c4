// Byte encodings: lowercase hex and canonical standard base64 (with padding). Decoders refuse
// anything a canonical encoder would not produce (bad characters, bad padding, non-zero pad bits).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace carvix {

std::string hex_encode(std::string_view bytes);
std::optional<std::string> hex_decode(std::string_view text);  // either case accepted

std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace carvix
