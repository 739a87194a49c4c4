/*
 * Tests the blob format and the life of the data key: creation, reuse, import from a credential
 * store and refusal of a damaged file. The blob tests need only a fixed key, while the key tests
 * run in a fixture with a folder of its own. Because the key cache belongs to the whole process, a
 * test must reset it whenever it wants the next call to look at the file or store again. The last
 * test opens fixture blobs to hold the format to what the page uses.
 */
#include "carvix/base/data_key.h"

#include <sys/stat.h>

#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "carvix/base/encoding.h"
#include "carvix/base/files.h"
#include "carvix/base/json.h"

namespace carvix {
namespace {

const std::string kKey(32, '\x07');

// The folder name joins the process id and the test name, so tests running side by side do not
// share a key file. The cache is cleared before and after, or a key from one test would answer in
// the next.
class DataKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("carvix-data-key-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    TEST_reset_data_key_cache();
  }
  void TearDown() override {
    TEST_reset_data_key_cache();
    fs::remove_all(dir_);
  }
  void write_key_file(const std::string& bytes) { std::ofstream(dir_ / "data_key.bin", std::ios::binary) << bytes; }
  // A missing file reads as an empty string, which no comparison with a 32-byte key can match.
  std::string read_key_file() {
    std::ifstream in(dir_ / "data_key.bin", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

// Returns the same text for any entry name and keeps only the last secret stored, as
// "entry=secret". With text unset it acts like an empty store.
class RecordingStore final : public CredentialStore {
 public:
  std::optional<std::string> read(std::string_view, std::string_view) override { return text; }
  Status store(std::string_view, std::string_view entry, std::string_view secret) override {
    stored = std::string(entry) + "=" + std::string(secret);
    return {};
  }
  Status remove(std::string_view, std::string_view) override { return {}; }
  std::optional<std::string> text;
  std::string stored;
};

TEST(DataKeyBlob, SealsAndOpens) {
  for (std::string plain : {std::string(), std::string("hello"), std::string(70000, 'x')}) {
    auto blob = data_key_encrypt(kKey, plain);
    ASSERT_TRUE(blob) << blob.error();
    // The overhead is fixed at 4 bytes of magic, 12 of nonce and 16 of tag, so even an empty text
    // gives a 32-byte blob.
    EXPECT_EQ(blob->size(), plain.size() + 32);
    EXPECT_EQ(blob->substr(0, 4), "CXE1");
    auto opened = data_key_decrypt(kKey, *blob);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(*opened, plain);
  }
  // Equal texts must give different blobs, since each call draws its own nonce.
  EXPECT_NE(*data_key_encrypt(kKey, "same"), *data_key_encrypt(kKey, "same"));
}

TEST(DataKeyBlob, DecryptEdgeCases) {
  // When ok is false, plain is not looked at; the error text is checked instead, and it is the
  // same for short blobs and bad tags.
  struct Case {
    std::string data;
    bool ok;
    std::string plain;
  };
  const std::vector<Case> cases = {
      {"", true, ""},
      {"plain text, no magic", true, "plain text, no magic"},
      {"CXE", true, "CXE"},
      {"CXE1", false, ""},
      {"CXE1" + std::string(11, 'a'), false, ""},  // 15 bytes starting with the magic
      {"CXE1" + std::string(27, 'a'), false, ""},  // 31 bytes
      {"CXE1" + std::string(28, 'a'), false, ""},  // blob-sized, bad tag
  };
  for (const auto& c : cases) {
    auto result = data_key_decrypt(kKey, c.data);
    EXPECT_EQ(result.has_value(), c.ok) << c.data.size();
    if (c.ok && result) {
      EXPECT_EQ(*result, c.plain);
    }
    if (!c.ok && !result) {
      EXPECT_EQ(result.error(), "decrypt: aead error");
    }
  }
}

TEST(DataKeyBlob, AnyChangedByteFails) {
  const std::string blob = *data_key_encrypt(kKey, "secret text");
  // Starts after the magic. A change in the first 4 bytes would make the data count as plain text,
  // and decrypting would succeed.
  for (std::size_t i = 4; i < blob.size(); ++i) {
    std::string damaged = blob;
    damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
    EXPECT_FALSE(data_key_decrypt(kKey, damaged)) << "byte " << i;
  }
  EXPECT_FALSE(data_key_decrypt(std::string(32, '\x08'), blob));
}

TEST_F(DataKeyTest, NewKeyIsWrittenPrivatelyAndReused) {
  auto key = get_or_create_data_key(dir_);
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key->size(), 32u);
  EXPECT_EQ(read_key_file(), *key);
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "data_key.bin").c_str(), &st), 0);
  // The mask drops the file type bits, leaving only the permissions to compare.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  TEST_reset_data_key_cache();
  EXPECT_EQ(*get_or_create_data_key(dir_), *key);  // same key after a "restart"
}

TEST_F(DataKeyTest, ExistingFileIsTheKey) {
  write_key_file(kKey);
  EXPECT_EQ(*get_or_create_data_key(dir_), kKey);
}

TEST_F(DataKeyTest, WrongSizedFileIsAnErrorAndKept) {
  // An empty file and sizes one below and one above 32. The reader stops at 32 bytes, so the
  // 33-byte file is caught by over_limit, not by its length.
  for (std::size_t size : {0u, 31u, 33u}) {
    TEST_reset_data_key_cache();
    write_key_file(std::string(size, 'k'));
    auto key = get_or_create_data_key(dir_);
    ASSERT_FALSE(key);
    EXPECT_NE(key.error().find("does not hold a 32-byte key"), std::string::npos);
    EXPECT_EQ(read_key_file(), std::string(size, 'k'));
  }
}

TEST_F(DataKeyTest, StoreEntryIsCopiedIntoTheFile) {
  RecordingStore store;
  // The white space around the entry must be trimmed before decoding, or the entry would be
  // ignored and a new key made.
  store.text = "  " + base64_encode(kKey) + "\n";
  EXPECT_EQ(*get_or_create_data_key(dir_, store), kKey);
  EXPECT_EQ(read_key_file(), kKey);

  TEST_reset_data_key_cache();
  // Both the cache and the file have to go, because either one would answer before the store is
  // asked.
  fs::remove(dir_ / "data_key.bin");
  store.text = base64_encode(std::string(16, 'x'));  // wrong size: ignored, a new key is made
  auto key = get_or_create_data_key(dir_, store);
  ASSERT_TRUE(key);
  EXPECT_NE(*key, kKey);
  // A newly made key is also copied to the store, replacing the entry that could not be used.
  EXPECT_EQ(store.stored, "data-key-v1=" + base64_encode(*key));
}

TEST_F(DataKeyTest, ConcurrentFirstCallersShareOneKey) {
  std::vector<std::string> keys(8);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, and the vector is never resized, so the slots need no
  // lock. Whichever thread gets the mutex first makes the key; the others find it cached.
  for (auto& slot : keys) threads.emplace_back([&] { slot = *get_or_create_data_key(dir_); });
  for (auto& t : threads) t.join();
  for (const auto& k : keys) EXPECT_EQ(k, keys[0]);
  EXPECT_EQ(read_key_file(), keys[0]);
}

}  // namespace
}  // namespace carvix

namespace carvix {
namespace {

// The page seals stored values with WebCrypto in the same layout; both sides must open each other's.
TEST(DataKeyBlob, OpensBlobsMadeByThePage) {
  for (const char* name : {"blob-from-page.json", "blob-from-native.json"}) {
    std::ifstream in(std::string(CARVIX_SOURCE_DIR) + "/frontend/src/storage/fixtures/" + name);
    ASSERT_TRUE(in) << name;
    Json fixture = Json::parse(in);
    // Key and blob are base64 in the fixture; the plaintext is compared as it stands.
    auto key = base64_decode(fixture["key"].get<std::string>());
    auto blob = base64_decode(fixture["blob"].get<std::string>());
    ASSERT_TRUE(key && blob) << name;
    auto plain = data_key_decrypt(*key, *blob);
    ASSERT_TRUE(plain) << name;
    EXPECT_EQ(*plain, fixture["plaintext"].get<std::string>()) << name;
  }
}

}  // namespace
}  // namespace carvix
