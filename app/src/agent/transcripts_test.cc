/*
 * Checks transcript ids and the append, load and clear calls against real files in a temporary
 * folder. The fixture gives a test its own folder and the path for workspace ws-1. Appends go in
 * with or without a key, and the outcome is read back raw through file() or decoded through
 * load().
 */
#include "agent/transcripts.h"

#include <fstream>

#include <gtest/gtest.h>

#include "carvix/base/data_key.h"

namespace carvix {
namespace {

namespace fs = std::filesystem;

const std::string kKey(32, '\x05');

class TranscriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep overlapping runs out of each other's folder.
    dir_ = fs::temp_directory_path() / ("carvix-transcripts-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    path_ = *transcript_path("ws-1", dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string file() {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The key travels in a callback, as transcript_load expects; passing another key provokes a
  // decryption failure.
  Result<std::string> load(std::string key = kKey) {
    return transcript_load(path_, [key]() -> Result<std::string> { return key; });
  }
  fs::path dir_, path_;
};

// Lengths 128 and 129 test the limit from both sides. Letters outside ASCII pass, while slashes,
// dots and spaces do not.
TEST(TranscriptId, Rules) {
  const struct {
    std::string id;
    bool ok;
  } cases[] = {
      {"ws-1_A", true},           {std::string(128, 'a'), true}, {"\xce\xb1\xce\xb2", true},  // Greek
      {"", false},                {std::string(129, 'a'), false}, {"a/b", false},
      {"a.b", false},             {"a b", false},                 {"..", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_transcript_id(c.id), c.ok) << c.id;
  EXPECT_EQ(transcript_path("a/b").error(), "Invalid workspace id");
}

TEST_F(TranscriptTest, PlainAppendAndTrimAtTheCap) {
  const std::string base(2'097'000, 'a');
  transcript_append(path_, base, std::nullopt);
  transcript_append(path_, std::string(152, 'b'), std::nullopt);  // exactly at the cap: kept whole
  EXPECT_EQ(file().size(), 2'097'152u);

  fs::remove(path_);
  transcript_append(path_, base, std::nullopt);
  // 2,097,000 + 200 is 48 bytes over the cap, so the old text shrinks to its last 1,048,576 bytes
  // behind the marker and the new text follows whole.
  transcript_append(path_, std::string(200, 'c'), std::nullopt);
  const std::string expected = std::string(kTranscriptTrimMarker) + base.substr(base.size() - 1'048'576) +
                               std::string(200, 'c');
  EXPECT_EQ(file(), expected);
}

TEST_F(TranscriptTest, SealedAppendTrimsAndLoadsBack) {
  transcript_append(path_, std::string(2'097'000, 'a'), kKey);
  transcript_append(path_, std::string(196, 'x') + "tail", kKey);
  EXPECT_EQ(file().substr(0, 4), "CXE1");
  auto text = load();
  ASSERT_TRUE(text) << text.error();
  // The trim works on decrypted text: the marker, 1,048,576 old bytes, then 196 + 4 = 200 new
  // ones.
  EXPECT_EQ(text->size(), kTranscriptTrimMarker.size() + 1'048'576 + 200);
  EXPECT_EQ(text->substr(0, kTranscriptTrimMarker.size()), kTranscriptTrimMarker);
  EXPECT_EQ(text->substr(text->size() - 4), "tail");
}

TEST_F(TranscriptTest, PlainAppendLeavesASealedFileAlone) {
  transcript_append(path_, "secret", kKey);
  const std::string sealed = file();
  transcript_append(path_, "plain", std::nullopt);
  EXPECT_EQ(file(), sealed);
  EXPECT_EQ(*load(), "secret");
}

TEST_F(TranscriptTest, SealedAppendKeepsAnUndecryptableFileAside) {
  transcript_append(path_, "old", std::string(32, '\x09'));
  transcript_append(path_, "new", kKey);
  EXPECT_EQ(*load(), "new");
  int aside = 0;
  for (const auto& entry : fs::directory_iterator(path_.parent_path())) {
    // The file sealed with the other key is renamed, not overwritten, so its content survives.
    if (entry.path().filename().string().starts_with("ws-1.log.undecryptable-")) ++aside;
  }
  EXPECT_EQ(aside, 1);
}

TEST_F(TranscriptTest, LoadAndClear) {
  // A transcript that does not exist loads as empty text, and clearing it succeeds.
  EXPECT_EQ(*load(), "");
  EXPECT_TRUE(transcript_clear(path_));
  transcript_append(path_, "x\xff", std::nullopt);
  // The byte 0xFF is not valid UTF-8 and comes back as U+FFFD, encoded as EF BF BD.
  EXPECT_EQ(*load(), "x\xef\xbf\xbd");
  EXPECT_TRUE(transcript_clear(path_));
  EXPECT_FALSE(fs::exists(path_));

  transcript_append(path_, "sealed", kKey);
  auto wrong = load(std::string(32, '\x01'));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "Decrypt transcript error: decrypt: aead error");
}

}  // namespace
}  // namespace carvix
