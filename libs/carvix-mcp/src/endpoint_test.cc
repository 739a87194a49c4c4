/*
 * Exercises the endpoint record through real files in temporary directories, and the data
 * directory lookup under a controlled environment. A written record is checked byte for byte, for
 * its permission bits and for the absence of the temporary, then read back. Refused content must
 * give code 0 with a text, while a missing file must give ENOENT. Environment changes are undone
 * by scope guards, so their nesting decides what each lookup sees.
 */
#include "carvix/mcp/endpoint.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "temp_dir_test_util.h"

namespace carvix {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets or unsets an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied at once, because a later setenv or unsetenv may invalidate the
    // pointer getenv returned.
    if (const char* old = getenv(name)) old_ = old;
    // Null removes the variable while "" sets it to empty, two states the data directory test
    // needs to tell apart.
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the guard; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DataDir, OverrideThenApplicationFolderThenNone) {
  ScopedEnv xdg("XDG_DATA_HOME", "/xdg/data");
  ScopedEnv home("HOME", "/home/u");
  {
    ScopedEnv override_dir("CARVIX_DATA_DIR", "/tmp/here");
    EXPECT_EQ(data_dir(), fs::path("/tmp/here"));
  }
  {
    ScopedEnv empty("CARVIX_DATA_DIR", "");
    EXPECT_EQ(data_dir(), fs::path("/xdg/data/com.carvix.app"));
  }
  {
    ScopedEnv invalid("CARVIX_DATA_DIR", "/tmp/\xff");
    EXPECT_EQ(data_dir(), fs::path("/xdg/data/com.carvix.app"));
  }
  ScopedEnv none("CARVIX_DATA_DIR", nullptr);
  // A second guard on the same name saves "/xdg/data" and is destroyed before the first one, which
  // then puts back the value from before the test.
  ScopedEnv no_xdg("XDG_DATA_HOME", nullptr);
  ScopedEnv no_home("HOME", nullptr);
  EXPECT_EQ(data_dir(), std::nullopt);
}

TEST(EndpointToken, SixtyFourLowercaseHexCharacters) {
  // Fifty tokens hold 1600 bytes, about 100 of them below 0x10, so a lost leading zero would show
  // up as a short token.
  for (int i = 0; i < 50; ++i) {
    std::string token = new_endpoint_token();
    ASSERT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
  }
}

TEST(EndpointFile, WrittenPrivatelyInKeyOrderAndReadBack) {
  TempDir temp;
  // Both levels are missing at first, so the write succeeds only if it creates the parents too.
  fs::path dir = temp.path / "nested" / "data";
  Endpoint endpoint;
  endpoint.port = 40123;
  endpoint.token = std::string(64, 'a');
  endpoint.pid = 4242;
  ASSERT_TRUE(write_endpoint_file(dir, endpoint));

  EXPECT_EQ(read_text(dir / "mcp-endpoint.json"),
            "{\n  \"transport\": \"tcp\",\n  \"port\": 40123,\n  \"token\": \"" + endpoint.token +
                "\",\n  \"pid\": 4242\n}");
  struct stat info {};
  ASSERT_EQ(::stat((dir / "mcp-endpoint.json").c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(dir / "mcp-endpoint.json.tmp"));

  auto back = read_endpoint(dir);
  ASSERT_TRUE(back) << back.error().text;
  EXPECT_EQ(back->transport, Endpoint::Transport::tcp);
  EXPECT_EQ(back->port, 40123);
  EXPECT_EQ(back->token, endpoint.token);
  EXPECT_EQ(back->pid, 4242u);
}

TEST(EndpointFile, FailedWriteLeavesTheEarlierFile) {
  TempDir temp;
  Endpoint endpoint;
  endpoint.token = "old";
  ASSERT_TRUE(write_endpoint_file(temp.path, endpoint));
  // A directory in the way makes the open fail even for root, whom permission bits would not stop.
  fs::create_directory(temp.path / "mcp-endpoint.json.tmp");  // the temporary cannot be opened
  endpoint.token = "new";
  EXPECT_FALSE(write_endpoint_file(temp.path, endpoint));
  EXPECT_EQ(read_endpoint(temp.path)->token, "old");
}

TEST(EndpointFile, ReadingAcceptsAndRefuses) {
  struct Case {
    std::string text;
    bool ok;
  };
  // The accepted cases cover an unknown member, a different member order and surrounding blanks.
  // The refused ones include a port above 65535, a negative pid, a member given twice and text
  // after the object.
  const Case cases[] = {
      {R"({"pid":1,"token":"t","extra":[1],"port":9,"transport":"tcp"})", true},
      {R"( {"transport":"unix","path":"/run/mcp.sock","token":"t","pid":1} )", true},
      {R"({"transport":"tcp","port":9,"pid":1})", false},
      {R"({"transport":"tcp","port":70000,"token":"t","pid":1})", false},
      {R"({"transport":"tcp","port":9,"token":"t","pid":-1})", false},
      {R"({"transport":"tcp","token":"t","pid":1})", false},
      {R"({"transport":"pipe","port":9,"token":"t","pid":1})", false},
      {R"({"transport":"tcp","port":9,"token":"t","pid":1} x)", false},
      {R"({"transport":"tcp","port":9,"port":10,"token":"t","pid":1})", false},
      {R"([1])", false},
      {"{\"transport\":\"tcp\",\"port\":9,\"token\":\"\xff\",\"pid\":1}", false},
  };
  TempDir temp;
  for (const Case& c : cases) {
    write_text(temp.path / "mcp-endpoint.json", c.text);
    auto read = read_endpoint(temp.path);
    EXPECT_EQ(read.has_value(), c.ok) << c.text;
    if (!read) {
      // Code 0 shows that the content was refused, not that a system call failed.
      EXPECT_EQ(read.error().code, 0) << c.text;
      EXPECT_FALSE(read.error().text.empty());
    }
  }
  // A bare number is valid JSON but no object; the error must name the record that was expected.
  write_text(temp.path / "mcp-endpoint.json", "5");
  EXPECT_NE(read_endpoint(temp.path).error().text.find("struct Endpoint"), std::string::npos);
}

TEST(EndpointFile, MissingFileIsNotFoundAndRemovingNeverFails) {
  TempDir temp;
  EXPECT_EQ(read_endpoint(temp.path).error().code, ENOENT);
  // A missing directory reports the same code as a missing file, so a caller can treat both as no
  // endpoint recorded.
  EXPECT_EQ(read_endpoint(temp.path / "no-such-dir").error().code, ENOENT);
  remove_endpoint_file(temp.path);
  remove_endpoint_file(temp.path / "no-such-dir");
  Endpoint endpoint;
  ASSERT_TRUE(write_endpoint_file(temp.path, endpoint));
  remove_endpoint_file(temp.path);
  EXPECT_FALSE(fs::exists(temp.path / "mcp-endpoint.json"));
}

}  // namespace
}  // namespace carvix
