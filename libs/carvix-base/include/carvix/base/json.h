// JSON values, the strict reader and the writers. Json keeps object keys sorted by bytes (the wire
// form); OrderedJson keeps insertion order (records written in a fixed key order). parse_json is
// strict: one value with white space around it, no trailing text, duplicate keys refused, nesting
// limited, and errors such as "EOF while parsing a value at line 1 column 0". Pure functions.
//
// Positions: lines count from 1; the column is the byte column (1-based) of the last character
// read on that line when the error was found, 0 before any. Numbers: non-negative integers become
// unsigned, negative ones signed, anything with a fraction or exponent (and "-0") a double.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "carvix/base/result.h"

namespace carvix {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Arrays and objects may nest kJsonMaxDepth - 1 levels, the outermost included; the next opening
// bracket fails with "recursion limit exceeded".
inline constexpr std::size_t kJsonMaxDepth = 128;

Result<Json> parse_json(std::string_view text);
Result<OrderedJson> parse_json_ordered(std::string_view text);

// Like parse_json, but a key given twice in one object keeps its last value (the reading of a
// generic value that peers such as MCP servers rely on) instead of failing.
Result<Json> parse_json_last_key_wins(std::string_view text);

// Compact (no white space) and pretty (two spaces per level, one member or element per line,
// ": " after keys, "[]" and "{}" for empty containers, no final line feed) writers. Strings escape
// quotation mark, backslash and control characters only; invalid UTF-8 in strings and keys is
// written as U+FFFD per maximal invalid subpart. Non-finite doubles are written as null. Floats
// are written in their shortest form ("1.5", "1.0", "1e20", "-0.0"). Never throw.
std::string json_compact(const Json& value);
std::string json_compact(const OrderedJson& value);
std::string json_pretty(const Json& value);
std::string json_pretty(const OrderedJson& value);

// The shortest text that reads back as the same double, in the writers' form ("1.5", "1e-7").
std::string json_float_text(double value);

}  // namespace carvix
