// The embedded front-end: a read-only table of brotli-compressed files keyed by URL path, found
// through a perfect-hash index (SipHash-1-3, displacement pairs), plus the SHA-256 hash sources of
// the scripts. Everything here is immutable after construction and safe to use from any thread;
// decompressed content belongs to the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace carvix::shell {

struct AssetEntry {
  std::string_view key;                // "/index.html", "/assets/index-AbC123_x.js", ...
  std::span<const std::uint8_t> data;  // one complete brotli stream
};

struct Displacement {
  std::uint32_t d1 = 0, d2 = 0;
};

// Exact-match lookup over entries stored in hash order. An index without displacement pairs finds
// nothing; a key that is absent lands on some slot and is rejected by the key comparison.
struct AssetIndex {
  std::span<const Displacement> displacements;
  std::span<const AssetEntry> entries;
  std::uint64_t seed = 0;

  const AssetEntry* find(std::string_view key) const;
};

// SipHash-1-3 with 128-bit output: {low word, high word}.
std::pair<std::uint64_t, std::uint64_t> siphash13_128(std::string_view data, std::uint64_t k0,
                                                      std::uint64_t k1);

// The slot a key lands on for a given seed and displacement table.
std::size_t asset_slot(std::string_view key, std::uint64_t seed, std::span<const Displacement> displacements,
                       std::size_t entry_count);

// What the build computes: the seed, the displacement pairs and, per input key (same order), its slot.
struct BuiltIndex {
  std::uint64_t seed = 0;
  std::vector<Displacement> displacements;
  std::vector<std::size_t> slots;
};
// Finds a perfect hash for distinct keys; tries seeds from first_seed on. Empty input gives an
// empty index.
BuiltIndex build_asset_index(const std::vector<std::string>& keys,
                             std::uint64_t first_seed = 0x9e3779b97f4a7c15ULL);

// Decompresses one brotli stream; nothing for a malformed or truncated stream.
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> data);

struct ScriptHash {
  enum class Kind { script, style };
  Kind kind = Kind::script;
  std::string_view text;  // 'sha256-<base64>'
};

// Where the shell's app scheme takes page content from.
class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // The decompressed file, or nothing when absent or undecodable.
  virtual std::optional<std::string> get(std::string_view key) const = 0;
  // Hash sources of the scripts a page may run.
  virtual std::vector<ScriptHash> script_hashes(std::string_view page_key) const = 0;
};

// Per-page hash lists, looked up with the same rule as the asset index.
struct PageHashes {
  std::string_view key;
  std::span<const ScriptHash> hashes;
};
struct PageHashIndex {
  std::span<const Displacement> displacements;
  std::span<const PageHashes> entries;
  std::uint64_t seed = 0;
};

class AssetStore final : public AssetSource {
 public:
  AssetStore(AssetIndex assets, std::span<const ScriptHash> global_hashes, PageHashIndex per_page)
      : assets_(assets), global_hashes_(global_hashes), per_page_(per_page) {}

  std::optional<std::string> get(std::string_view key) const override;
  std::vector<ScriptHash> script_hashes(std::string_view page_key) const override;
  // All entries in slot order, data still compressed.
  std::span<const AssetEntry> entries() const { return assets_.entries; }

 private:
  AssetIndex assets_;
  std::span<const ScriptHash> global_hashes_;
  PageHashIndex per_page_;
};

}  // namespace carvix::shell
