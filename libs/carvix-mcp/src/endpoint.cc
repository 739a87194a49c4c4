#include "carvix/mcp/endpoint.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "carvix/base/files.h"
#include "carvix/base/json.h"
#include "carvix/base/random.h"
#include "carvix/base/text.h"

namespace carvix {

namespace {

constexpr std::size_t kEndpointReadLimit = 1 << 20;

IoError os_error(int code) { return IoError{code, os_error_text(code)}; }
IoError invalid_data(std::string text) { return IoError{0, std::move(text)}; }

std::string describe_value(const Json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
  if (value.is_number_unsigned()) return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
  if (value.is_number_integer()) return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
  if (value.is_number_float()) return "floating point `" + json_compact(value) + "`";
  if (value.is_string()) return "string " + json_compact(value);
  if (value.is_array()) return "sequence";
  return "map";
}

std::expected<std::uint64_t, IoError> read_unsigned(const Json& record, const char* key, std::uint64_t max,
                                                    const char* expected) {
  const Json& value = record.at(key);
  bool fits = value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
  if (!value.is_number_integer()) {
    return std::unexpected(invalid_data("invalid type: " + describe_value(value) + ", expected " + expected));
  }
  if (!fits || value.get<std::uint64_t>() > max) {
    return std::unexpected(
        invalid_data("invalid value: " + describe_value(value) + ", expected " + expected));
  }
  return value.get<std::uint64_t>();
}

std::expected<std::string, IoError> read_text(const Json& record, const char* key) {
  const Json& value = record.at(key);
  if (!value.is_string()) {
    return std::unexpected(invalid_data("invalid type: " + describe_value(value) + ", expected a string"));
  }
  return value.get<std::string>();
}

}  // namespace

std::optional<std::filesystem::path> data_dir() {
  if (const char* value = std::getenv("CARVIX_DATA_DIR"); value && *value && is_valid_utf8(value)) {
    return std::filesystem::path(value);
  }
  auto dir = app_data_dir();
  if (dir && is_valid_utf8(dir->native())) return dir;
  return std::nullopt;
}

std::string new_endpoint_token() { return random_hex(32); }

std::string endpoint_file_text(const Endpoint& endpoint) {
  OrderedJson record;
  if (endpoint.transport == Endpoint::Transport::tcp) {
    record["transport"] = "tcp";
    record["port"] = endpoint.port;
  } else {
    record["transport"] = "unix";
    record["path"] = endpoint.path;
  }
  record["token"] = endpoint.token;
  record["pid"] = endpoint.pid;
  return json_pretty(record);
}

std::expected<void, IoError> write_endpoint_file(const std::filesystem::path& dir, const Endpoint& endpoint) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return std::unexpected(os_error(error.value()));

  const std::filesystem::path target = dir / kEndpointFileName;
  const std::filesystem::path temporary = dir / (std::string(kEndpointFileName) + ".tmp");
  // The token is a secret: the file is private to the user whatever the umask.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(os_error(errno));
  auto written = ::fchmod(fd, 0600) == 0 ? write_all(fd, endpoint_file_text(endpoint))
                                         : std::expected<void, IoError>(std::unexpected(os_error(errno)));
  if (written && ::fsync(fd) != 0) written = std::unexpected(os_error(errno));
  if (::close(fd) != 0 && written) written = std::unexpected(os_error(errno));
  if (!written) return written;
  if (::rename(temporary.c_str(), target.c_str()) != 0) return std::unexpected(os_error(errno));
  return {};
}

std::expected<Endpoint, IoError> read_endpoint(const std::filesystem::path& dir) {
  auto read = read_regular_file(dir / kEndpointFileName, kEndpointReadLimit);
  if (!read) {
    if (read.error().not_regular) return std::unexpected(invalid_data(read.error().text()));
    return std::unexpected(os_error(read.error().code));
  }
  if (read->over_limit) return std::unexpected(invalid_data("the endpoint file is too large"));
  if (!is_valid_utf8(read->data)) return std::unexpected(invalid_utf8_error());

  auto parsed = parse_json(read->data);
  if (!parsed) return std::unexpected(invalid_data(parsed.error()));
  const Json& record = *parsed;
  if (!record.is_object()) {
    return std::unexpected(
        invalid_data("invalid type: " + describe_value(record) + ", expected struct Endpoint"));
  }
  for (const char* key : {"transport", "token", "pid"}) {
    if (!record.contains(key))
      return std::unexpected(invalid_data(std::string("missing field `") + key + "`"));
  }

  Endpoint endpoint;
  auto transport = read_text(record, "transport");
  if (!transport) return std::unexpected(transport.error());
  if (*transport == "tcp") {
    if (!record.contains("port")) return std::unexpected(invalid_data("missing field `port`"));
    auto port = read_unsigned(record, "port", 65535, "u16");
    if (!port) return std::unexpected(port.error());
    endpoint.port = static_cast<std::uint16_t>(*port);
  } else if (*transport == "unix") {
    if (!record.contains("path")) return std::unexpected(invalid_data("missing field `path`"));
    auto path = read_text(record, "path");
    if (!path) return std::unexpected(path.error());
    endpoint.transport = Endpoint::Transport::unix_socket;
    endpoint.path = std::move(*path);
  } else {
    return std::unexpected(invalid_data("unknown variant `" + *transport + "`, expected `tcp` or `unix`"));
  }
  auto token = read_text(record, "token");
  if (!token) return std::unexpected(token.error());
  endpoint.token = std::move(*token);
  auto pid = read_unsigned(record, "pid", 4294967295u, "u32");
  if (!pid) return std::unexpected(pid.error());
  endpoint.pid = static_cast<std::uint32_t>(*pid);
  return endpoint;
}

void remove_endpoint_file(const std::filesystem::path& dir) {
  std::error_code ignored;
  std::filesystem::remove(dir / kEndpointFileName, ignored);
}

}  // namespace carvix
