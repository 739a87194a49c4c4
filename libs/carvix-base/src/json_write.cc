// The JSON writers: compact and two-space pretty text, shortest float form, lossy UTF-8.
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "carvix/base/json.h"
#include "carvix/base/text.h"

namespace carvix {
namespace {

void write_string(std::string& out, std::string_view raw) {
  // The empty string doubles as the mark for input that was already valid, so valid text is viewed
  // in place without a copy. The view may point into lossy, which therefore has to live as long as
  // the loop below.
  const std::string lossy = is_valid_utf8(raw) ? std::string() : utf8_lossy(raw);
  const std::string_view text = lossy.empty() ? raw : std::string_view(lossy);
  static const char* kHex = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would pass
    // the test for control characters; the unsigned copy keeps them out of it.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Appends the whole document to one buffer by recursion. The depth passed to write is that of the
// value itself; members of a container sit one level deeper.
template <class J>
class Writer {
 public:
  explicit Writer(bool pretty) : pretty_(pretty) {}

  void write(const J& value, std::size_t depth) {
    switch (value.type()) {
      case J::value_t::null:
      case J::value_t::discarded:
        out += "null";
        break;
      case J::value_t::boolean:
        out += value.template get<bool>() ? "true" : "false";
        break;
      case J::value_t::number_integer:
        out += std::to_string(value.template get<std::int64_t>());
        break;
      case J::value_t::number_unsigned:
        out += std::to_string(value.template get<std::uint64_t>());
        break;
      case J::value_t::number_float: {
        const double number = value.template get<double>();
        // JSON has no literal for infinities or NaN, so they turn into null here and the words
        // json_float_text has for them stay out of documents.
        out += std::isfinite(number) ? json_float_text(number) : "null";
        break;
      }
      case J::value_t::string:
        write_string(out, value.template get_ref<const std::string&>());
        break;
      case J::value_t::binary: {
        // Bytes are rewritten as an array of numbers and sent back through write at the same
        // depth, so the layout matches a plain array: bytes 1 and 255 give [1,255] in compact
        // form.
        J bytes = J::array();
        for (const std::uint8_t byte : value.get_binary()) bytes.push_back(byte);
        write(bytes, depth);
        break;
      }
      case J::value_t::array: {
        out += '[';
        bool first = true;
        for (const J& item : value) {
          separate(first, depth + 1);
          write(item, depth + 1);
        }
        // If first is still true the loop never ran, which close takes as "empty".
        close(first, depth, ']');
        break;
      }
      case J::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.items()) {
          separate(first, depth + 1);
          write_string(out, key);
          out += pretty_ ? ": " : ":";
          write(item, depth + 1);
        }
        close(first, depth, '}');
        break;
      }
    }
  }

  std::string out;

 private:
  void separate(bool& first, std::size_t depth) {
    if (!first) out += ',';
    first = false;
    if (pretty_) {
      out += '\n';
      out.append(depth * 2, ' ');
    }
  }
  // An empty container stays on one line as [] or {} even in pretty mode; otherwise the bracket
  // goes on its own line at the container's depth, two spaces per level.
  void close(bool empty, std::size_t depth, char bracket) {
    if (pretty_ && !empty) {
      out += '\n';
      out.append(depth * 2, ' ');
    }
    out += bracket;
  }

  bool pretty_;
};

template <class J>
std::string write_json(const J& value, bool pretty) {
  Writer<J> writer(pretty);
  writer.write(value, 0);
  // A member is not moved implicitly on return, so without the move the full text would be copied.
  return std::move(writer.out);
}

}  // namespace

std::string json_float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Negative zero compares equal to zero, so only the sign bit tells the two apart.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  // Shortest round-trip digits and decimal exponent, then the layout: plain decimals for
  // magnitudes from 1e-5 to below 1e16, otherwise d.ddde±x.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  std::string sign;
  std::string_view rest = text;
  if (rest.front() == '-') {
    sign = "-";
    rest.remove_prefix(1);
  }
  const std::size_t e = rest.find('e');
  std::string digits;
  for (const char c : rest.substr(0, e)) {
    if (c != '.') digits += c;
  }
  // The exponent text has a sign and at least two digits, such as +20 or -05, which atoi accepts.
  const int exponent = std::atoi(std::string(rest.substr(e + 1)).c_str());
  const int length = static_cast<int>(digits.size());
  const int kk = exponent + 1;  // 10^(kk-1) <= |value| < 10^kk
  std::string out = sign;
  // Whole numbers are padded with zeros up to the point: 1500 has digits 15 and kk 4, giving
  // 1500.0.
  if (kk >= length && kk <= 16) {
    out += digits + std::string(static_cast<std::size_t>(kk - length), '0') + ".0";
  } else if (kk > 0 && kk <= 16) {
    // The point falls inside the digits: 1234.5 has digits 12345 and kk 4, giving 1234 and 5.
    out += digits.substr(0, static_cast<std::size_t>(kk)) + "." + digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // Zeros go between the point and the digits: 1.234e-05 has kk -4, giving 0.00001234.
    out += "0." + std::string(static_cast<std::size_t>(-kk), '0') + digits;
  } else if (length == 1) {
    // The exponent is printed without plus sign or padding, so 1e+16 (kk 17) becomes 1e16 and
    // 1e-06 becomes 1e-6.
    out += digits + "e" + std::to_string(kk - 1);
  } else {
    out += digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(kk - 1);
  }
  return out;
}

std::string json_compact(const Json& value) { return write_json(value, false); }
std::string json_compact(const OrderedJson& value) { return write_json(value, false); }
std::string json_pretty(const Json& value) { return write_json(value, true); }
std::string json_pretty(const OrderedJson& value) { return write_json(value, true); }

}  // namespace carvix
