/*
 * Runs mcp_accept_loop on its own thread and talks to it through real loopback sockets. ServerTest
 * publishes an endpoint file, opens a listener and starts the loop; stop ends it by shutting the
 * listener down and joins the thread. Other tests call start_mcp_server with a changed environment
 * and captured standard error, or check token_line_matches directly.
 */
#include "carvix/mcp/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "carvix/mcp/endpoint.h"
#include "fake_window_test_util.h"
#include "temp_dir_test_util.h"

namespace carvix {
namespace {

using namespace std::chrono_literals;

// Its lower-case letters matter: a test changes them to upper case to show that the comparison is
// exact.
const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A connected test client; reads wait at most a few seconds so a fault fails instead of hanging.
class Client {
 public:
  explicit Client(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  ~Client() { ::close(fd_); }
  void send(std::string_view bytes) { EXPECT_TRUE(write_all(fd_, bytes)); }
  void end_sending() { ::shutdown(fd_, SHUT_WR); }
  // Everything up to the next LF (without it), or what came before the connection ended.
  std::string read_line() {
    std::string line;
    char c;
    while (wait_readable() && ::read(fd_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // True when the server closed the connection without sending anything.
  bool closed_silently() {
    // read must return 0, the end of the stream; a byte, an error or a wait of 5 seconds counts as
    // a failure.
    char c;
    return wait_readable() && ::read(fd_, &c, 1) == 0;
  }

 private:
  bool wait_readable() {
    pollfd waiting{fd_, POLLIN, 0};
    return ::poll(&waiting, 1, 5000) == 1;
  }
  int fd_;
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Written beforehand so that a test can check that the loop removes it when it stops.
    Endpoint endpoint;
    endpoint.token = kToken;
    ASSERT_TRUE(write_endpoint_file(temp.path, endpoint));
    auto listener = open_mcp_listener();
    ASSERT_TRUE(listener) << listener.error();
    port = listener->port;
    // The loop closes its own listener descriptor. The duplicate refers to the same socket, so
    // stop can shut it down without using a number that may already be closed.
    stopper = ::dup(listener->fd);
    AcceptOptions options;
    options.token_timeout = 300ms;
    options.error_line = [this](std::string_view line) {
      // The loop calls this from the accept thread, hence the lock.
      std::lock_guard lock(mutex);
      errors.emplace_back(line);
    };
    // The options are passed explicitly because a default argument is not applied when a function
    // is called through std::thread.
    accept_thread =
        std::thread(mcp_accept_loop, window.emitter(), kToken, temp.path, window.asks, listener->fd, options);
  }
  void TearDown() override { stop(); }

  void stop() {
    // A test may have called stop already, or SetUp may have failed before the thread began;
    // TearDown then has nothing to join.
    if (!accept_thread.joinable()) return;
    ::shutdown(stopper, SHUT_RDWR);  // the next accept fails for good
    accept_thread.join();
    ::close(stopper);
  }

  static std::string ping(int id) { return "{\"id\":" + std::to_string(id) + ",\"method\":\"ping\"}\n"; }
  // Has no LF, since read_line strips it, and its keys stand in the sorted order of the server's
  // output.
  static std::string pong(int id) {
    return "{\"id\":" + std::to_string(id) + ",\"jsonrpc\":\"2.0\",\"result\":{}}";
  }

  TempDir temp;
  FakeWindow window;
  std::uint16_t port = 0;
  int stopper = -1;
  std::thread accept_thread;
  std::mutex mutex;
  std::vector<std::string> errors;
};

// Bytes read past the token line must reach the serving thread, or the first ping would be lost.
// The second ping shows that the connection stays open.
TEST_F(ServerTest, GoodTokenWithTheFirstRequestInOnePacketIsServed) {
  Client client(port);
  client.send(kToken + "\r\n" + ping(1));
  EXPECT_EQ(client.read_line(), pong(1));
  client.send(ping(2));
  EXPECT_EQ(client.read_line(), pong(2));
}

TEST_F(ServerTest, BadTokenLinesAreClosedWithoutAByteAndTheNextClientIsServed) {
  std::string upper = kToken;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  // The lines break one rule each: a leading space, 63 or 65 characters instead of 64, upper case,
  // and invalid UTF-8. The last would match once its trailing spaces were trimmed, so the length
  // limit is what refuses it.
  const std::string bad_lines[] = {
      " " + kToken + "\n",    kToken.substr(1) + "\n",
      kToken + "0\n",         upper + "\n",
      "\xff" + kToken + "\n", kToken + std::string(2000, ' ') + "\n",  // longer than any token line
  };
  for (const std::string& line : bad_lines) {
    Client client(port);
    client.send(line + ping(1));
    EXPECT_TRUE(client.closed_silently()) << line;
  }
  {
    Client closes_at_once(port);
    closes_at_once.end_sending();
    EXPECT_TRUE(closes_at_once.closed_silently());
  }
  {
    // The fixture's 300 ms token limit runs out well within the 5 seconds the client waits.
    Client says_nothing(port);  // dropped after the token time limit
    EXPECT_TRUE(says_nothing.closed_silently());
  }
  Client good(port);
  good.send(kToken + "\n" + ping(3));
  EXPECT_EQ(good.read_line(), pong(3));
  EXPECT_TRUE(std::filesystem::exists(temp.path / "mcp-endpoint.json"));
}

TEST_F(ServerTest, ConsentGivenOnOneConnectionCountsOnEveryConnection) {
  window.add_pane("p1", "shell", "$ echo hi");
  Client first(port), second(port);
  first.send(kToken + "\n");
  second.send(kToken + "\n");
  first.send(R"({"id":1,"method":"tools/call","params":{"name":"pane.read","arguments":{"pane":"p1"},)"
             R"("inputResponses":{"pane_consent":{"action":"accept","content":{"allow":true}}}}})"
             "\n");
  // This answer has to arrive before the second client asks, because by then the consent is
  // stored.
  EXPECT_NE(first.read_line().find(R"("screen":"$ echo hi")"), std::string::npos);
  // No inputResponses and no elicitation capability are sent, so this read succeeds through the
  // shared consent alone.
  second.send(R"({"id":2,"method":"tools/call","params":{"name":"pane.read","arguments":{"pane":"p1"}}})"
              "\n");
  EXPECT_NE(second.read_line().find(R"("isError":false)"), std::string::npos);
}

TEST_F(ServerTest, StoppedListenerRemovesTheEndpointAndConnectedClientsGoOn) {
  Client client(port);
  client.send(kToken + "\n" + ping(1));
  ASSERT_EQ(client.read_line(), pong(1));
  stop();
  EXPECT_FALSE(std::filesystem::exists(temp.path / "mcp-endpoint.json"));
  // stop has joined the accept thread, so errors can be read without the lock.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("carvix: MCP listener stopped: ")) << errors[0];
  // The connection has its own thread and its own share of the context, so it outlives the loop
  // that accepted it.
  client.send(ping(2));
  EXPECT_EQ(client.read_line(), pong(2));
}

// Runs fn with standard error sent to a pipe and returns what it wrote.
std::string capture_stderr(const std::function<void()>& fn) {
  // Standard error must end up as the pipe's one write end, so that restoring it lets the read
  // loop below see the end. The pipe is read after fn returns, so the output has to fit in its
  // buffer.
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  int saved = ::dup(STDERR_FILENO);
  ::dup2(fds[1], STDERR_FILENO);
  ::close(fds[1]);
  fn();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  ::close(fds[0]);
  return text;
}

TEST(StartMcpServer, PublishesAReachableEndpointInANewDataDirectory) {
  TempDir temp;
  // Neither directory exists yet, so publishing the endpoint has to create both.
  const auto dir = temp.path / "new" / "data";
  ::setenv("CARVIX_DATA_DIR", dir.c_str(), 1);
  FakeWindow window;
  EXPECT_EQ(capture_stderr([&] { start_mcp_server(window.emitter(), window.asks); }), "");
  auto endpoint = read_endpoint(dir);
  ASSERT_TRUE(endpoint) << endpoint.error().text;
  EXPECT_NE(endpoint->port, 0);
  EXPECT_EQ(endpoint->pid, static_cast<std::uint32_t>(::getpid()));
  Client client(endpoint->port);
  client.send(endpoint->token + "\n{\"id\":1,\"method\":\"ping\"}\n");
  EXPECT_EQ(client.read_line(), R"({"id":1,"jsonrpc":"2.0","result":{}})");
}

TEST(StartMcpServer, NoDataDirectoryIsOneLineAndNoMcp) {
  ::unsetenv("CARVIX_DATA_DIR");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  // The null emitter and asks are not used, because the function returns before it opens a
  // listener.
  EXPECT_EQ(capture_stderr([] { start_mcp_server(nullptr, nullptr); }),
            "carvix: no data directory, so MCP is not being served\n");
}

TEST(TokenLine, TrailingWhiteSpaceOnlyAndExactBytes) {
  EXPECT_TRUE(token_line_matches("abc\r\n", "abc"));
  // The last three bytes are U+2028, the line separator, so trimming covers white space beyond
  // ASCII.
  EXPECT_TRUE(token_line_matches("abc \t\xe2\x80\xa8", "abc"));
  EXPECT_FALSE(token_line_matches(" abc", "abc"));
  EXPECT_FALSE(token_line_matches("abd", "abc"));
  EXPECT_FALSE(token_line_matches("ab", "abc"));
  EXPECT_FALSE(token_line_matches("", "abc"));
}

}  // namespace
}  // namespace carvix
