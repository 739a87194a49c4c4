// The perfect-hash asset index and the brotli store.
#include "carvix/shell/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

namespace carvix::shell {
namespace {

// Checks the hash against published values first, since the index rests on it, then the index over
// many keys, then the store with whole and damaged streams. Fixture connects them: it compresses
// made-up contents, asks build_asset_index for a layout and places each entry in its slot.
TEST(SipHash13, MatchesTheReferenceVectors) {
  // SipHash-1-3 with 128-bit output over the empty message, key bytes 00..0f.
  auto empty = siphash13_128("", 0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL);
  EXPECT_EQ(empty.first, 0xbea58827b2bc7ee7ULL);
  EXPECT_EQ(empty.second, 0x013030dd6adb62fdULL);
}

std::string brotli(std::string_view text) {
  // size goes in as the capacity of out and comes back as the number of bytes written, which the
  // resize below relies on.
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// A store over keys laid out by build_asset_index, as the build step does.
struct Fixture {
  std::vector<std::string> keys, contents, packed;
  std::vector<AssetEntry> entries;
  BuiltIndex index;

  explicit Fixture(std::vector<std::string> names) : keys(std::move(names)) {
    for (const auto& key : keys) {
      // The 5000 extra characters push each content past the decoder's 4096-byte block, so reading
      // it back takes more than one round of output.
      contents.push_back("content of " + key + std::string(5000, 'x'));
      packed.push_back(brotli(contents.back()));
    }
    index = build_asset_index(keys);
    entries.resize(keys.size());
    // A second loop, because the entries point into the packed strings, which could move while
    // that vector was still growing.
    for (std::size_t i = 0; i < keys.size(); ++i)
      entries[index.slots[i]] = {keys[i],
                                 {reinterpret_cast<const std::uint8_t*>(packed[i].data()), packed[i].size()}};
  }
  AssetIndex asset_index() const { return {index.displacements, entries, index.seed}; }
};

TEST(AssetIndex, EveryKeyOnItsOwnSlotAndAbsentKeysRejected) {
  std::vector<std::string> keys{"/index.html"};
  for (int i = 0; i < 65; ++i) keys.push_back("/assets/chunk" + std::to_string(i) + "-abcdEF12.js");
  Fixture f(keys);
  AssetIndex index = f.asset_index();
  // 66 keys at five to a bucket, rounded up: (66 + 4) / 5 = 14.
  EXPECT_EQ(index.displacements.size(), 14u);
  for (const auto& key : keys) {
    const AssetEntry* entry = index.find(key);
    ASSERT_NE(entry, nullptr) << key;
    EXPECT_EQ(entry->key, key);
  }
  for (const char* absent : {"/Index.html", "/assets/missing.js", "", "/index.html/"})
    EXPECT_EQ(index.find(absent), nullptr) << absent;
  // A default index has no displacements; find must return early instead of dividing by zero.
  EXPECT_EQ(AssetIndex{}.find("/index.html"), nullptr);
}

TEST(AssetStore, DecompressesAndTreatsBrokenStreamsAsAbsent) {
  Fixture f({"/index.html", "/assets/a-12345678.js", "/assets/b-12345678.css"});
  const ScriptHash hashes[] = {{ScriptHash::Kind::script, "'sha256-x'"}};
  // The page index is empty, so the single hash expected below comes from the global list.
  AssetStore store(f.asset_index(), hashes, PageHashIndex{{}, {}, f.index.seed});
  EXPECT_EQ(store.get("/assets/a-12345678.js"), f.contents[1]);
  EXPECT_EQ(store.get("/nope"), std::nullopt);
  EXPECT_EQ(store.entries().size(), 3u);
  EXPECT_EQ(store.script_hashes("/index.html").size(), 1u);

  // The same entry with its stream cut short, or with garbage, yields nothing.
  Fixture broken({"/index.html"});
  // With one key the only slot is 0, so entries[0] is that key's entry.
  broken.entries[0].data = broken.entries[0].data.first(broken.entries[0].data.size() / 2);
  EXPECT_EQ(AssetStore(broken.asset_index(), {}, {}).get("/index.html"), std::nullopt);
  // Whether the decoder reports an error or runs out of input, the result must be nothing.
  const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff};
  broken.entries[0].data = garbage;
  EXPECT_EQ(AssetStore(broken.asset_index(), {}, {}).get("/index.html"), std::nullopt);
}

}  // namespace
}  // namespace carvix::shell
