/*
 * Two gates in front of a tool call, plus the shape a refusal takes. CallLimiter keeps the times
 * of accepted calls in a queue, oldest first, and answers a full window with the time left to
 * wait. validate_tool_arguments checks arguments against the part of JSON Schema it knows and
 * returns the first fault as text. call_tool runs the limiter before the validator and passes
 * either refusal to tool_error_result, which cleans the text on its way to the model. The limiter
 * takes no lock itself, so its caller must hold one.
 */
#include "carvix/mcp/guard.h"

#include <string>

#include "carvix/mcp/text_clean.h"

namespace carvix {

// A limit of 0 becomes 1. With 0, check_call would find the queue full while it is empty and read
// front() of an empty queue.
CallLimiter::CallLimiter(std::size_t limit, std::chrono::nanoseconds window)
    : limit_(limit < 1 ? 1 : limit), window_(window) {}

// Returns nothing when the call is accepted and recorded, or else the wait until the oldest
// recorded call leaves the window. With 60 calls per 10 s and the first at 0 ms, a 61st call at
// 900 ms waits 9100 ms. A refused call isn't recorded, so retrying doesn't lengthen the wait.
std::optional<std::chrono::nanoseconds> CallLimiter::check_call(Instant now) {
  auto elapsed_since = [&](Instant then) {
    // A now earlier than the recorded time counts as zero elapsed, which keeps the wait from
    // exceeding the window.
    return now > then ? std::chrono::nanoseconds(now - then) : std::chrono::nanoseconds(0);
  };
  while (!calls_.empty() && elapsed_since(calls_.front()) >= window_) calls_.pop_front();
  if (calls_.size() >= limit_) return window_ - elapsed_since(calls_.front());
  calls_.push_back(now);
  return std::nullopt;
}

namespace {

std::string quoted_name(std::string_view name) { return "`" + std::string(name) + "`"; }

// A null member counts as absent, so a required argument sent as null is missing and an optional
// one skips the type and enum checks.
bool has_member(const Json& arguments, const std::string& name) {
  if (!arguments.is_object() || arguments.empty()) return false;
  auto found = arguments.find(name);
  return found != arguments.end() && !found->is_null();
}

bool matches_type(std::string_view type, const Json& value) {
  if (type == "null") return false;  // null members never reach the type check
  if (type == "boolean") return value.is_boolean();
  if (type == "number") return value.is_number();
  // 1.0 is held as floating point and fails here, though its value is whole.
  if (type == "integer") return value.is_number_integer();
  if (type == "string") return value.is_string();
  if (type == "array") return value.is_array();
  if (type == "object") return value.is_object();
  return true;  // not a type this check knows
}

std::string describe(const Json& value) {
  if (value.is_boolean()) return "a boolean";
  if (value.is_number()) return "a number";
  if (value.is_string()) return "a string";
  if (value.is_array()) return "an array";
  if (value.is_object()) return "an object";
  return "null";
}

// JSON equality where integers and floating-point numbers never equal each other.
bool strictly_equal(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) {
    if (a.is_number_float() != b.is_number_float()) return false;
    if (a.is_number_float()) return a.get<double>() == b.get<double>();
    if (a.is_number_unsigned() && b.is_number_unsigned())
      return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    if (a.is_number_unsigned() || b.is_number_unsigned()) {
      const Json& u = a.is_number_unsigned() ? a : b;
      const Json& s = a.is_number_unsigned() ? b : a;
      // The sign is tested before the cast, because -1 cast to unsigned would become
      // 18446744073709551615 and could match.
      std::int64_t signed_value = s.get<std::int64_t>();
      return signed_value >= 0 && static_cast<std::uint64_t>(signed_value) == u.get<std::uint64_t>();
    }
    return a.get<std::int64_t>() == b.get<std::int64_t>();
  }
  // Numbers have already returned, so a signed 7 and an unsigned 7 are not told apart by type
  // here.
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!strictly_equal(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, member] : a.items()) {
      auto other = b.find(key);
      if (other == b.end() || !strictly_equal(member, *other)) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace

// Faults come out in a fixed order: required names in the schema's own order, then type and enum
// faults by property name, then unknown names. Without a properties object the first two steps are
// skipped. Nested values aren't checked.
Status validate_tool_arguments(const Json& schema, const Json& arguments) {
  const Json* properties = nullptr;
  if (schema.is_object()) {
    auto found = schema.find("properties");
    if (found != schema.end() && found->is_object()) properties = &*found;
  }

  if (properties) {
    auto required = schema.find("required");
    if (required != schema.end() && required->is_array()) {
      for (const Json& name : *required) {
        if (!name.is_string()) continue;
        const auto& text = name.get_ref<const std::string&>();
        if (!has_member(arguments, text)) return fail(quoted_name(text) + " is required");
      }
    }
    // Json keeps keys in ascending byte order, so this walks the properties sorted.
    for (const auto& [name, property] : properties->items()) {
      if (!has_member(arguments, name) || !property.is_object()) continue;
      const Json& value = arguments.at(name);
      auto type = property.find("type");
      if (type != property.end() && type->is_string()) {
        const auto& type_text = type->get_ref<const std::string&>();
        if (!matches_type(type_text, value)) {
          return fail(quoted_name(name) + " must be " + type_text + ", not " + describe(value));
        }
      }
      auto choices = property.find("enum");
      if (choices != property.end() && choices->is_array()) {
        bool found = false;
        std::string listed;
        for (const Json& choice : *choices) {
          if (strictly_equal(choice, value)) found = true;
          if (!listed.empty()) listed += ", ";
          listed += json_compact(choice);
        }
        if (!found) return fail(quoted_name(name) + " must be one of " + listed);
      }
    }
  }

  if (schema.is_object() && arguments.is_object() && !arguments.empty()) {
    auto extra = schema.find("additionalProperties");
    // Just a literal false closes the schema. With no properties object, a closed schema refuses
    // the first member it meets.
    if (extra != schema.end() && extra->is_boolean() && !extra->get<bool>()) {
      for (const auto& [name, value] : arguments.items()) {
        if (!properties || !properties->contains(name)) {
          return fail(quoted_name(name) + " is not an argument this tool takes");
        }
      }
    }
  }
  return {};
}

Json tool_error_result(std::string_view message) {
  return Json{{"resultType", "complete"},
              {"content", Json::array({Json{{"type", "text"}, {"text", clean_model_text(message)}}})},
              {"isError", true}};
}

}  // namespace carvix
