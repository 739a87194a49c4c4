// Reading one command's arguments from its JSON object of camelCase keys. Every failure is the
// argument error the page sees: "invalid args `KEY` for command `NAME`: REASON", where REASON is
// "command NAME missing required key KEY" for a missing key, or the JSON reader's type message
// (for example "invalid type: string \"x\", expected a boolean") for a value of the wrong type.
// Optional arguments accept a missing key and null as absent. Holds references only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "carvix/base/json.h"
#include "carvix/base/json_reader.h"
#include "carvix/base/result.h"

namespace carvix {

namespace command_args_detail {
// Byte arrays (JSON arrays of numbers 0..255) and whole values are read without a JsonNode copy.
Status read_arg(const Json& value, std::vector<std::uint8_t>& out);
Status read_arg(const Json& value, Json& out);
template <class T>
Status read_arg(const Json& value, T& out) {
  return read_json(json_node(value), out);
}
}  // namespace command_args_detail

class CommandArgs {
 public:
  // args is normally an object; anything else reads as an object with no keys. command and args
  // must outlive this reader.
  CommandArgs(std::string_view command, const Json& args) : command_(command), args_(args) {}

  // T is any type with a reader read_json(const JsonNode&, T&) (json_reader.h): std::string,
  // bool, the integer types (range-checked: "invalid value: integer `-1`, expected u32"), double,
  // vectors, maps, records; std::vector<std::uint8_t> for bytes; Json for any value.
  template <class T>
  Result<T> required(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) return fail(missing(key));
    T out{};
    if (auto status = command_args_detail::read_arg(*value, out); !status)
      return fail(error(key, status.error()));
    return out;
  }
  template <class T>
  Result<std::optional<T>> optional(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr || value->is_null()) return std::optional<T>();
    T out{};
    if (auto status = command_args_detail::read_arg(*value, out); !status)
      return fail(error(key, status.error()));
    return std::optional<T>(std::move(out));
  }

  // The value of key, or nullptr when args has no such key.
  const Json* find(std::string_view key) const;

  std::string_view command() const { return command_; }
  const Json& raw() const { return args_; }

  // The argument error for key with the given reason.
  std::string error(std::string_view key, std::string_view reason) const;
  // The argument error for a missing required key.
  std::string missing(std::string_view key) const;

 private:
  std::string_view command_;
  const Json& args_;
};

}  // namespace carvix
