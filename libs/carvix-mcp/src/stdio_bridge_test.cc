/*
 * Runs the bridge as a separate program and checks its exit code, output and error text.
 * FakeApplication plays the other end: its constructor opens a listener and writes the endpoint
 * file, and its thread accepts one connection, records the token line and hands over to the test's
 * script. The bridge finds it through CARVIX_DATA_DIR, so the fake must be built before the bridge
 * starts. Closing the socket after the script is what lets a relaying bridge finish.
 */
#include "carvix/mcp/stdio_bridge.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include "carvix/base/process.h"
#include "carvix/mcp/endpoint.h"
#include "carvix/mcp/server.h"
#include "temp_dir_test_util.h"

namespace carvix {
namespace {

// Runs the bridge program with the given data directory (none: no folder can be worked out).
ProcessOutput run_bridge(const std::optional<std::filesystem::path>& dir, std::string input = "") {
  ProcessSpec options;
  options.program = CARVIX_MCP_BRIDGE_PEER;
  options.stdin_data = std::move(input);
  options.timeout = std::chrono::seconds(20);
  if (dir) {
    options.env_set = {{"CARVIX_DATA_DIR", dir->string()}};
  } else {
    // HOME and XDG_DATA_HOME go too, so that no inherited value can lead to a folder.
    options.env_unset = {"CARVIX_DATA_DIR", "HOME", "XDG_DATA_HOME"};
  }
  auto output = run_process(options);
  EXPECT_TRUE(output) << output.error();
  // An empty result after a failed run lets the caller's own checks still report.
  return output.value_or(ProcessOutput{});
}

// A one-connection stand-in for the application: after the token line, script runs with the
// accepted socket and then the connection is closed.
class FakeApplication {
 public:
  explicit FakeApplication(const std::filesystem::path& dir, std::function<void(int fd)> script) {
    auto listener = open_mcp_listener();
    EXPECT_TRUE(listener);
    listener_ = listener->fd;
    Endpoint endpoint;
    endpoint.port = listener->port;
    endpoint.token = "secret-token";
    // The listener is already open when the file appears, so a bridge that reads it can connect
    // even before the thread reaches accept4.
    EXPECT_TRUE(write_endpoint_file(dir, endpoint));
    thread_ = std::thread([this, script = std::move(script)] {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      // A duplicate, so that the reader and the close of fd below do not share one descriptor.
      LineReader reader(::dup(fd));
      std::string line;
      while (reader.read_line(line).value_or(false)) {
        received.push_back(std::string(strip_line_end(line)));
        line.clear();
        // The reader may already have buffered bytes past the token line, so scripts read on
        // through script_reader and not from fd.
        if (received.size() == 1) break;  // the token line; the script reads the rest
      }
      // Points at a local of this thread, so it may be used only while the script runs.
      script_reader = &reader;
      script(fd);
      ::close(fd);
    });
  }
  ~FakeApplication() {
    ::shutdown(listener_, SHUT_RDWR);
    // The shutdown above wakes an accept4 still waiting when no bridge ever connected; without it
    // this join would hang.
    thread_.join();
    ::close(listener_);
  }
  // Reads the bridge's lines until it shuts down its sending direction.
  void read_until_end() {
    std::string line;
    while (script_reader->read_line(line).value_or(false)) {
      // Stored with the line end, unlike the token line, so a test can see exactly what the bridge
      // sent.
      received.push_back(line);
      line.clear();
    }
  }

  std::vector<std::string> received;

 private:
  int listener_ = -1;
  LineReader* script_reader = nullptr;
  std::thread thread_;
};

TEST(StdioBridge, MessagesAndExitCodesWhenItCannotConnect) {
  TempDir temp;
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string error;
  };
  auto write_file = [&](const std::string& text) {
    // text is captured by value because the returned step runs after write_file has returned. The
    // temporary stream closes at the end of the statement, so the file is complete before the
    // bridge starts.
    return [&, text] { std::ofstream(temp.path / "mcp-endpoint.json") << text; };
  };
  auto listener = open_mcp_listener();
  ASSERT_TRUE(listener);
  // Opening and closing a listener yields a port number on which nobody listens any more, so
  // connecting is refused.
  const std::uint16_t stale_port = listener->port;
  ::close(listener->fd);
  const std::string unreachable_tail = "); it may have exited without cleaning up\n";
  const Case cases[] = {
      {"no file", [] {}, "carvix mcp: carvix is not running, so there is nothing to connect to\n"},
      {"stale port",
       write_file(R"({"transport":"tcp","port":)" + std::to_string(stale_port) + R"(,"token":"t","pid":1})"),
       "carvix mcp: could not reach carvix at its endpoint (Connection refused (os error 111)" +
           unreachable_tail},
      {"unix socket", write_file(R"({"transport":"unix","path":"/x.sock","token":"t","pid":1})"),
       "carvix mcp: could not reach carvix at its endpoint (this endpoint names a Unix socket, which this "
       "platform "
       "cannot open" +
           unreachable_tail},
      {"missing token", write_file(R"({"transport":"tcp","port":1,"pid":1})"),
       "carvix mcp: could not read carvix's endpoint file: missing field `token` at line 1 column 36\n"},
  };
  // Order matters: the cases share one folder, so "no file" must come first, and the later ones
  // overwrite the file. In the last case, column 36 is the closing brace of a 36-character text.
  for (const Case& c : cases) {
    c.prepare();
    ProcessOutput output = run_bridge(temp.path);
    EXPECT_EQ(output.status.code, 1) << c.what;
    EXPECT_EQ(output.stdout_data, "") << c.what;
    EXPECT_EQ(output.stderr_data, c.error) << c.what;
  }
  ProcessOutput no_dir = run_bridge(std::nullopt);
  EXPECT_EQ(no_dir.status.code, 1);
  EXPECT_EQ(no_dir.stderr_data, "carvix mcp: could not work out where carvix keeps its data\n");
}

TEST(StdioBridge, RelaysLinesBothWaysAndEndsCleanly) {
  TempDir temp;
  // The script needs the object whose constructor is still taking it, so it goes through a
  // pointer. That is set before the bridge runs, and the script waits for the bridge's token line.
  FakeApplication* app_ptr = nullptr;
  FakeApplication app(temp.path, [&](int fd) {
    app_ptr->read_until_end();  // the pump shut down its side once stdin ended
    (void)write_all(fd, "a\r\n   \t\n  b \n\nc");
  });
  app_ptr = &app;
  ProcessOutput output = run_bridge(temp.path, "x\r\n\n   \t\n y \n{\"id\":1}\nz");
  EXPECT_EQ(output.status.code, 0);
  EXPECT_EQ(output.stderr_data, "");
  // "a\r\n" loses its carriage return, the two blank lines vanish, "  b " keeps its spaces and the
  // unfinished "c" gains a line end.
  EXPECT_EQ(output.stdout_data, "a\n  b \nc\n");
  EXPECT_EQ(app.received, (std::vector<std::string>{"secret-token", "x\n", " y \n", "{\"id\":1}\n", "z\n"}));
}

TEST(StdioBridge, InvalidUtf8FromTheApplicationEndsWithMessageSix) {
  TempDir temp;
  // The byte 0xFF never occurs in UTF-8, so the second line stops the relay: "ok" has already been
  // written and "later" is not passed on.
  FakeApplication app(temp.path, [](int fd) { (void)write_all(fd, "ok\n\xff\xfe\nlater\n"); });
  ProcessOutput output = run_bridge(temp.path);
  EXPECT_EQ(output.status.code, 1);
  EXPECT_EQ(output.stdout_data, "ok\n");
  EXPECT_EQ(output.stderr_data,
            "carvix mcp: the connection to carvix ended: stream did not contain valid UTF-8\n");
}

TEST(StdioBridge, ClosedStandardOutputIsAQuietExit) {
  TempDir temp;
  FakeApplication app(temp.path, [](int fd) {
    // Early lines may still fit into the pipe before the test closes its reading end, so the
    // script keeps sending until a write fails or 100 are sent.
    for (int i = 0; i < 100 && write_all(fd, "{\"id\":1,\"result\":{}}\n"); ++i) {
      std::this_thread::yield();
    }
  });
  PipedSpec options;
  options.program = CARVIX_MCP_BRIDGE_PEER;
  options.env_set = {{"CARVIX_DATA_DIR", temp.path.string()}};
  auto child = spawn_piped(options);
  ASSERT_TRUE(child) << child.error();
  ::close(child->stdout_fd);  // nobody reads the bridge's output
  std::string errors;
  char buffer[512];
  // Reads until the child's error output closes, before waiting for it. The child's standard input
  // stays open meanwhile, so the exit does not come from input ending.
  for (ssize_t got; (got = ::read(child->stderr_fd, buffer, sizeof buffer)) > 0;) errors.append(buffer, got);
  auto status = wait_child(child->pid);
  ::close(child->stdin_fd);
  ::close(child->stderr_fd);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(errors, "");
}

}  // namespace
}  // namespace carvix
