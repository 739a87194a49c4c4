// Asset index lookup (SipHash-1-3 perfect hash), its builder, and brotli decoding.
#include "carvix/shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace carvix::shell {
namespace {

// Finds embedded assets by key through a perfect hash and unpacks them with brotli. siphash13_128
// hashes the key, key_hashes cuts the result into three numbers, and slot_of combines them with a
// displacement pair into the one slot the key can occupy. build_asset_index searches for a seed
// and pairs that give each key its own slot, using the same helpers, so a change to the hashing
// invalidates every index already built. AssetStore puts lookup and decompression together and
// gathers script hashes for a page.
inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  // Each step uses values the steps before it have just written, so the order is part of the hash.
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};

// Building the number byte by byte gives the same hash on machines of either byte order and needs
// no alignment. n may be 0 to 8; 0 gives 0.
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
  std::uint64_t out = 0;
  for (std::size_t i = 0; i < n; ++i) out |= std::uint64_t(p[i]) << (8 * i);
  return out;
}

struct Hashes {
  std::uint32_t g, f1, f2;
};

// The seed is the second half of the SipHash key and the first half is fixed at 0. g picks the
// displacement pair; f1 and f2 place the key. The upper half of high is unused.
Hashes key_hashes(std::string_view key, std::uint64_t seed) {
  auto [low, high] = siphash13_128(key, 0, seed);
  return {std::uint32_t(low >> 32), std::uint32_t(low), std::uint32_t(high)};
}

// With f1 = 7, f2 = 3, the pair d1 = 2, d2 = 1 and 5 entries, the sum is 1 + 14 + 3 = 18 and the
// slot is 3. entries must not be 0.
std::size_t slot_of(const Hashes& h, Displacement d, std::size_t entries) {
  std::uint32_t mixed = d.d2 + h.f1 * d.d1 + h.f2;  // wraps modulo 2^32
  return mixed % entries;
}

}  // namespace

std::pair<std::uint64_t, std::uint64_t> siphash13_128(std::string_view data, std::uint64_t k0,
                                                      std::uint64_t k1) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  // The 0xee and 0xdd steps belong to the 128-bit form of SipHash, so the low word is not the
  // plain 64-bit hash of the same data.
  s.v1 ^= 0xee;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t n = data.size();
  std::size_t full = n & ~std::size_t(7);
  for (std::size_t i = 0; i < full; i += 8) {
    std::uint64_t m = load_le(p + i, 8);
    s.v3 ^= m;
    s.round();
    s.v0 ^= m;
  }
  // The final word always runs, even with no bytes left over. For 21 bytes, full is 16, the last
  // five bytes fill the low end and 21 sits in the top byte; at most seven bytes remain, so the
  // two never overlap.
  std::uint64_t last = (std::uint64_t(n & 0xff) << 56) | load_le(p + full, n - full);
  s.v3 ^= last;
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xee;
  s.round();
  s.round();
  s.round();
  std::uint64_t low = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  s.v1 ^= 0xdd;
  s.round();
  s.round();
  s.round();
  std::uint64_t high = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  return {low, high};
}

// Both displacements and entry_count must be non-empty, as each is a divisor here; the callers in
// this file check first.
std::size_t asset_slot(std::string_view key, std::uint64_t seed, std::span<const Displacement> displacements,
                       std::size_t entry_count) {
  Hashes h = key_hashes(key, seed);
  return slot_of(h, displacements[h.g % displacements.size()], entry_count);
}

const AssetEntry* AssetIndex::find(std::string_view key) const {
  if (displacements.empty() || entries.empty()) return nullptr;
  const AssetEntry& entry = entries[asset_slot(key, seed, displacements, entries.size())];
  // An absent key still hashes to some slot, so only this comparison tells a hit from a miss.
  return entry.key == key ? &entry : nullptr;
}

// slots[i] is the slot of keys[i], and the seed returned may differ from first_seed. The keys must
// be distinct: equal keys hash alike under every seed, so no layout would ever fit and the search
// would not end.
BuiltIndex build_asset_index(const std::vector<std::string>& keys, std::uint64_t first_seed) {
  BuiltIndex out;
  if (keys.empty()) return out;
  const std::size_t n = keys.size();
  const std::size_t buckets_count = (n + 4) / 5;  // about five keys per displacement pair
  for (std::uint64_t seed = first_seed;; seed = seed * 6364136223846793005ULL + 1442695040888963407ULL) {
    std::vector<Hashes> hashes;
    hashes.reserve(n);
    for (const auto& key : keys) hashes.push_back(key_hashes(key, seed));
    std::vector<std::vector<std::size_t>> buckets(buckets_count);
    for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % buckets_count].push_back(i);
    std::vector<std::size_t> order(buckets_count);
    std::iota(order.begin(), order.end(), 0);
    // The largest buckets go first, while most slots are still free. The stable sort fixes the
    // order of equal buckets, so the same keys and seed give the same layout.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });
    std::vector<bool> taken(n, false);
    std::vector<Displacement> displacements(buckets_count);
    std::vector<std::size_t> slots(n);
    bool ok = true;
    for (std::size_t b : order) {
      const auto& members = buckets[b];
      if (members.empty()) continue;
      bool placed = false;
      for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
        for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
          std::vector<std::size_t> tried;
          bool fits = true;
          for (std::size_t i : members) {
            std::size_t slot = slot_of(hashes[i], {d1, d2}, n);
            // A slot may clash with an earlier bucket or with another key of this same bucket,
            // which is not in taken yet.
            if (taken[slot] || std::find(tried.begin(), tried.end(), slot) != tried.end()) {
              fits = false;
              break;
            }
            tried.push_back(slot);
          }
          if (!fits) continue;
          // Slots are claimed only once the whole bucket fits, so a rejected pair leaves nothing
          // to undo.
          for (std::size_t k = 0; k < members.size(); ++k) {
            taken[tried[k]] = true;
            slots[members[k]] = tried[k];
          }
          displacements[b] = {d1, d2};
          placed = true;
        }
      }
      // One bucket that fits no pair discards the whole layout; the next seed changes all hashes
      // and starts afresh.
      if (!placed) {
        ok = false;
        break;
      }
    }
    if (ok) {
      out.seed = seed;
      out.displacements = std::move(displacements);
      out.slots = std::move(slots);
      return out;
    }
  }
}

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> data) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  out.reserve(data.size());
  const std::uint8_t* next_in = data.data();
  std::size_t total_in = data.size();
  std::uint8_t block[4096];
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  std::size_t offset = 0;
  while (true) {
    std::size_t chunk = std::min<std::size_t>(4096, total_in - offset);
    std::size_t avail_in = chunk;
    const std::uint8_t* in = next_in + offset;
    // One piece of input can expand to many blocks, so output is drained until the decoder stops
    // asking for room.
    do {
      std::size_t avail_out = sizeof block;
      std::uint8_t* next_out = block;
      result = BrotliDecoderDecompressStream(state, &avail_in, &in, &avail_out, &next_out, nullptr);
      out.append(reinterpret_cast<const char*>(block), sizeof block - avail_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    offset += chunk - avail_in;
    // A truncated stream leaves the loop still wanting input, with none left, and so fails the
    // success test below. Empty data ends the same way.
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT || offset >= total_in) break;
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

// Decompresses anew on each call. A damaged stream looks the same to the caller as a missing key.
std::optional<std::string> AssetStore::get(std::string_view key) const {
  const AssetEntry* entry = assets_.find(key);
  if (!entry) return std::nullopt;
  return brotli_decompress(entry->data);
}

std::vector<ScriptHash> AssetStore::script_hashes(std::string_view page_key) const {
  std::vector<ScriptHash> out(global_hashes_.begin(), global_hashes_.end());
  if (!per_page_.displacements.empty() && !per_page_.entries.empty()) {
    const PageHashes& page =
        per_page_
            .entries[asset_slot(page_key, per_page_.seed, per_page_.displacements, per_page_.entries.size())];
    // As in find, the slot may belong to another page, whose hashes must not be added.
    if (page.key == page_key) out.insert(out.end(), page.hashes.begin(), page.hashes.end());
  }
  return out;
}

}  // namespace carvix::shell
