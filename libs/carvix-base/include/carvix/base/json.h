// JSON values and the strict reader. Json keeps object keys sorted by bytes (the wire form);
// OrderedJson keeps insertion order (records written in a fixed key order). parse_json is strict:
// one value, no trailing text, duplicate keys refused, nesting limited, and error texts of the form
// "EOF while parsing a value at line 1 column 0" with lines and columns counted the same way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "carvix/base/result.h"

namespace carvix {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

inline constexpr std::size_t kJsonMaxDepth = 128;

Result<Json> parse_json(std::string_view text);
Result<OrderedJson> parse_json_ordered(std::string_view text);

// Compact and 2-space pretty writers; invalid UTF-8 in strings is written as U+FFFD, never thrown.
std::string json_compact(const Json& value);
std::string json_compact(const OrderedJson& value);
std::string json_pretty(const Json& value);
std::string json_pretty(const OrderedJson& value);

}  // namespace carvix
