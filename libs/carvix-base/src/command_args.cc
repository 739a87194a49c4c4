// Reading command arguments from the page's JSON object, with the argument error texts.
#include "carvix/base/command_args.h"

#include "carvix/base/json_reader.h"

namespace carvix {
namespace {

template <class T>
Status read_arg(const Json& value, T& out) {
  return read_json(json_node(value), out);
}

Status read_arg(const Json& value, Json& out) {
  out = value;
  return {};
}

template <class T>
Status read_arg(const Json& value, std::vector<T>& out) {
  std::vector<T> values;
  if (value.is_binary()) {
    for (const std::uint8_t byte : value.get_binary()) {
      T item{};
      if (auto status = read_arg(Json(byte), item); !status) return status;
      values.push_back(std::move(item));
    }
  } else if (value.is_array()) {
    values.reserve(value.size());
    for (const Json& element : value) {
      T item{};
      if (auto status = read_arg(element, item); !status) return status;
      values.push_back(std::move(item));
    }
  } else {
    return fail("invalid type: " + json_unexpected(value) + ", expected a sequence");
  }
  out = std::move(values);
  return {};
}

}  // namespace

std::string CommandArgs::error(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
         "`: " + std::string(reason);
}

std::string CommandArgs::missing(std::string_view key) const {
  return error(key, "command " + std::string(command_) + " missing required key " + std::string(key));
}

const Json* CommandArgs::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  const auto found = args_.find(key);
  return found == args_.end() ? nullptr : &*found;
}

template <class T>
Result<T> CommandArgs::required(std::string_view key) const {
  const Json* value = find(key);
  if (value == nullptr) return fail(missing(key));
  T out{};
  if (auto status = read_arg(*value, out); !status) return fail(error(key, status.error()));
  return out;
}

template <class T>
Result<std::optional<T>> CommandArgs::optional(std::string_view key) const {
  const Json* found = find(key);
  if (found == nullptr || found->is_null()) return std::optional<T>();
  T out{};
  if (auto status = read_arg(*found, out); !status) return fail(error(key, status.error()));
  return std::optional<T>(std::move(out));
}

#define CARVIX_COMMAND_ARG(T)                                              \
  template Result<T> CommandArgs::required<T>(std::string_view key) const; \
  template Result<std::optional<T>> CommandArgs::optional<T>(std::string_view key) const;

CARVIX_COMMAND_ARG(std::string)
CARVIX_COMMAND_ARG(bool)
CARVIX_COMMAND_ARG(std::int64_t)
CARVIX_COMMAND_ARG(std::uint64_t)
CARVIX_COMMAND_ARG(std::int32_t)
CARVIX_COMMAND_ARG(std::uint32_t)
CARVIX_COMMAND_ARG(std::uint16_t)
CARVIX_COMMAND_ARG(double)
CARVIX_COMMAND_ARG(std::vector<std::string>)
CARVIX_COMMAND_ARG(std::vector<std::uint8_t>)
CARVIX_COMMAND_ARG(Json)

#undef CARVIX_COMMAND_ARG

}  // namespace carvix
