// Reading command arguments from the page's JSON object, with the argument error texts.
#include "carvix/base/command_args.h"

namespace carvix {

namespace command_args_detail {

// Bytes come from a binary value, copied whole, or from an array of integers 0 to 255. The array
// is gathered in a local vector first, so a bad element leaves out unchanged.
Status read_arg(const Json& value, std::vector<std::uint8_t>& out) {
  if (value.is_binary()) {
    out = value.get_binary();
    return {};
  }
  if (!value.is_array()) return fail("invalid type: " + json_unexpected(value) + ", expected a sequence");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size());
  for (const Json& element : value) {
    // Plain byte values skip building a JsonNode; anything else, such as 256 or 1.5, goes through
    // read_json for the range check and its error text.
    if (element.is_number_unsigned() && element.get<std::uint64_t>() <= 255) {
      bytes.push_back(static_cast<std::uint8_t>(element.get<std::uint64_t>()));
      continue;
    }
    std::uint8_t byte = 0;
    if (auto status = read_json(json_node(element), byte); !status) return status;
    bytes.push_back(byte);
  }
  out = std::move(bytes);
  return {};
}

Status read_arg(const Json& value, Json& out) {
  out = value;
  return {};
}

}  // namespace command_args_detail

std::string CommandArgs::error(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
         "`: " + std::string(reason);
}

std::string CommandArgs::missing(std::string_view key) const {
  return error(key, "command " + std::string(command_) + " missing required key " + std::string(key));
}

// Null means the key is missing; a key whose value is null gives a pointer to that null, so the
// two cases stay distinct.
const Json* CommandArgs::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  const auto found = args_.find(key);
  return found == args_.end() ? nullptr : &*found;
}

}  // namespace carvix
