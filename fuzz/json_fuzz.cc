// Fuzzes the strict JSON reader, the typed record reader and the writers: no input may crash them,
// the readers must agree with each other, and every value read must write and read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "carvix/base/json.h"
#include "carvix/base/json_reader.h"

namespace carvix {
namespace {

enum class Mode { a, b };
// Same order as Mode's enumerators; keep the two in step.
constexpr std::string_view kModes[] = {"a", "b"};

struct Probe {
  std::string name;
  Mode mode = Mode::a;
  std::optional<std::int32_t> code;
  std::vector<std::string> args;
  std::map<std::string, double> weights;
  Json any;
};

Status read_json(const JsonNode& node, Mode& mode) { return read_json_enum(node, kModes, mode); }

// Covers each kind of field: name and mode must be present, code may be absent, and the defaulted
// fields start from Probe's own initial values.
Status read_json(const JsonNode& node, Probe& probe) {
  JsonRecordReader reader("struct Probe");
  reader.required("name", probe.name);
  reader.required("mode", probe.mode);
  reader.optional("code", probe.code);
  reader.defaulted("args", probe.args);
  reader.defaulted("weights", probe.weights);
  reader.defaulted("any", probe.any);
  return reader.read(node);
}

// Calls abort() instead of using assert, so a failed check still stops the fuzzer in builds with
// NDEBUG.
void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace
}  // namespace carvix

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace carvix;
  // The input has no terminating zero and may contain zero bytes, so the length has to travel with
  // the pointer.
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto value = parse_json(text);
  const auto ordered = parse_json_ordered(text);
  const auto lenient = parse_json_last_key_wins(text);
  // Also guards the dereference of ordered below, which is tested only through value.
  check(value.has_value() == ordered.has_value());
  if (value) {
    // One direction only: {"a":1,"a":2} is refused by parse_json but accepted by the lenient
    // reader.
    check(lenient.has_value() && *lenient == *value);
    for (const std::string& written : {json_compact(*value), json_pretty(*value)}) {
      const auto back = parse_json(written);
      check(back.has_value() && *back == *value);
    }
    // OrderedJson equality includes key order, so this catches reordered keys that the sorted Json
    // cannot show.
    const auto back = parse_json_ordered(json_pretty(*ordered));
    check(back.has_value() && *back == *ordered);
    (void)read_json_value<Probe>(*value);
  } else {
    check(value.error() == ordered.error());
  }

  (void)read_json_text<Probe>(text);
  return 0;
}
