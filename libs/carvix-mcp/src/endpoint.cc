/*
 * Builds, publishes and parses the small JSON record through which a bridge process finds the
 * running application. Writing goes to a temporary sibling that is renamed into place, so a reader
 * meets either the earlier record or the complete new one. Reading first fills a loose set of
 * fields and makes an Endpoint of them only once the members its transport needs are known to be
 * there. Failures travel as IoError: an errno for system calls, code 0 for content that cannot be
 * used.
 */
#include "carvix/mcp/endpoint.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "carvix/base/files.h"
#include "carvix/base/json.h"
#include "carvix/base/json_reader.h"
#include "carvix/base/random.h"
#include "carvix/base/text.h"

namespace carvix {

namespace {

constexpr std::size_t kEndpointReadLimit = 1 << 20;

IoError os_error(int code) { return IoError{code, os_error_text(code)}; }
IoError invalid_data(std::string text) { return IoError{0, std::move(text)}; }

// The position in this array is the number kept in EndpointFields::transport: 0 for tcp, 1 for
// unix. read_fields and read_endpoint test those numbers, so reordering the entries would swap the
// two kinds.
constexpr std::string_view kTransports[] = {"tcp", "unix"};

// The record as the file holds it; the transport decides which of port and path must be there.
struct EndpointFields {
  std::size_t transport = 0;
  // Optional, so that an absent member can be told from a recorded port 0.
  std::optional<std::uint16_t> port;
  std::optional<std::string> path;
  std::string token;
  std::uint32_t pid = 0;
};

Status read_fields(const JsonNode& node, EndpointFields& fields) {
  JsonRecordReader record("struct Endpoint");
  record.custom("transport", true, [&](const JsonNode& value) {
    return read_json_variant(value, kTransports, fields.transport);
  });
  record.custom("port", false, [&](const JsonNode& value) {
    std::uint16_t port = 0;
    if (auto read = read_json(value, port); !read) return read;
    fields.port = port;
    return Status{};
  });
  record.custom("path", false, [&](const JsonNode& value) {
    std::string path;
    if (auto read = read_json(value, path); !read) return read;
    fields.path = std::move(path);
    return Status{};
  });
  record.required("token", fields.token);
  record.required("pid", fields.pid);
  if (auto read = record.read(node); !read) return read;
  // Which member is needed depends on the transport, and members may come in any order, so this
  // waits until the whole object is read. A path beside "tcp" is still checked for its type, but
  // read_endpoint does not copy it.
  if (fields.transport == 0 && !fields.port) return fail(json_error_at(node.end, "missing field `port`"));
  if (fields.transport == 1 && !fields.path) return fail(json_error_at(node.end, "missing field `path`"));
  return {};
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
  // The mode given to open counts only when the file is created. fchmod also narrows a leftover
  // temporary before the token is written into it.
  auto written = ::fchmod(fd, 0600) == 0 ? write_all(fd, endpoint_file_text(endpoint))
                                         : std::expected<void, IoError>(std::unexpected(os_error(errno)));
  // The bytes must reach the disk before the rename; otherwise a crash could leave the final name
  // on an empty or partial record.
  if (written && ::fsync(fd) != 0) written = std::unexpected(os_error(errno));
  // Close runs even after a failed step so the descriptor is released, and its own error counts
  // only when nothing failed earlier.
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

  JsonTree tree = parse_json_tree(read->data);
  EndpointFields fields;
  if (auto status = read_fields(tree.root, fields); !status) return std::unexpected(invalid_data(status.error()));
  // Errors inside the record win over text after it: `{...} x` is refused here only when the
  // object itself was acceptable.
  if (!tree.trailing_error.empty()) return std::unexpected(invalid_data(tree.trailing_error));

  Endpoint endpoint;
  if (fields.transport == 0) {
    endpoint.port = *fields.port;
  } else {
    endpoint.transport = Endpoint::Transport::unix_socket;
    endpoint.path = std::move(*fields.path);
  }
  endpoint.token = std::move(fields.token);
  endpoint.pid = fields.pid;
  return endpoint;
}

void remove_endpoint_file(const std::filesystem::path& dir) {
  std::error_code ignored;
  std::filesystem::remove(dir / kEndpointFileName, ignored);
}

}  // namespace carvix
