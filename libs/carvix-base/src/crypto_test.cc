/*
 * Checks AES-256-GCM sealing and opening, the SHA-256 and BLAKE2b-512 digests and Ed25519
 * verification against fixed answers, then against damaged or wrong-sized input. Inputs and
 * expected values are written as hex and pass through the encoding helpers, so a fault in those
 * would show up here too. The sealing functions report failure as an error text that the tests
 * compare word for word, while signature checking answers only true or false.
 */
#include "carvix/base/crypto.h"

#include <gtest/gtest.h>

#include "carvix/base/encoding.h"

namespace carvix {
namespace {

// For literals only: value() throws on malformed hex, so a typing slip in a vector fails the test
// instead of feeding in shortened data.
std::string unhex(std::string_view text) { return hex_decode(text).value(); }

// The published AES-256 GCM test vectors (test cases 13 to 15).
TEST(Aes256Gcm, MatchesKnownVectors) {
  // All four fields are hex. The sealed form is the ciphertext followed by the 16-byte tag, so the
  // empty plaintext still seals to 32 hex digits.
  struct Case {
    const char *key, *nonce, *plain, *sealed;
  };
  const Case cases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
       "530f8afbc74536b9a963b4f1c4cb738b"},
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
       "00000000000000000000000000000000",
       "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16ae"
       "df5aa0de"
       "657ba637b391aafd255",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61"
       "e6393ba7a"
       "0abcc9f662898015adb094dac5d93471bdec1a502270e3cc6c"},
  };
  for (const auto& c : cases) {
    auto sealed = aes256gcm_seal(unhex(c.key), unhex(c.nonce), unhex(c.plain));
    ASSERT_TRUE(sealed) << sealed.error();
    EXPECT_EQ(hex_encode(*sealed), c.sealed);
    // Opens what was just sealed, so each vector covers both directions.
    auto opened = aes256gcm_open(unhex(c.key), unhex(c.nonce), *sealed);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(hex_encode(*opened), c.plain);
  }
}

TEST(Aes256Gcm, RefusesTamperingAndBadSizes) {
  const std::string key(32, 'k');
  const std::string nonce(12, 'n');
  const std::string sealed = aes256gcm_seal(key, nonce, "secret text").value();
  // Flips one bit in each byte in turn. The 11-byte text seals to 27 bytes, so the loop covers the
  // ciphertext and the whole tag.
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    std::string changed = sealed;
    changed[i] = static_cast<char>(changed[i] ^ 0x01);
    EXPECT_EQ(aes256gcm_open(key, nonce, changed).error(), "AES-256-GCM tag does not verify") << i;
  }
  EXPECT_EQ(aes256gcm_open(std::string(32, 'x'), nonce, sealed).error(), "AES-256-GCM tag does not verify");
  // 15 bytes is one less than a tag, so the length check must answer before any tag comparison.
  EXPECT_EQ(aes256gcm_open(key, nonce, sealed.substr(0, 15)).error(),
            "AES-256-GCM data is shorter than its tag");
  EXPECT_EQ(aes256gcm_seal(std::string(31, 'k'), nonce, "x").error(), "AES-256-GCM key must be 32 bytes");
  EXPECT_EQ(aes256gcm_open(key, std::string(16, 'n'), sealed).error(), "AES-256-GCM nonce must be 12 bytes");
}

TEST(Digests, MatchKnownVectors) {
  EXPECT_EQ(hex_encode(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex_encode(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex_encode(blake2b512("")),
            "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419d25e1031afee585313896444934eb04b"
            "903a685b1"
            "448b755d56f701afe9be2ce");
  EXPECT_EQ(hex_encode(blake2b512("abc")),
            "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4533cc95"
            "18d38aa8db"
            "f1925ab92386edd4009923");
}

// RFC 8032 section 7.1, test 1 (empty message).
TEST(Ed25519, VerifiesTheRfcVectorAndRefusesChanges) {
  const std::string key = unhex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  const std::string signature = unhex(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5"
      "f0595bbe"
      "24655141438e7a100b");
  EXPECT_TRUE(ed25519_verify(key, "", signature));
  EXPECT_FALSE(ed25519_verify(key, "x", signature));
  std::string changed = signature;
  changed[0] = static_cast<char>(changed[0] ^ 0x01);
  EXPECT_FALSE(ed25519_verify(key, "", changed));
  // Dropping one byte leaves a 31-byte key here and a 63-byte signature below; a wrong size must
  // give false like any other mismatch.
  EXPECT_FALSE(ed25519_verify(key.substr(1), "", signature));
  EXPECT_FALSE(ed25519_verify(key, "", signature.substr(1)));
}

}  // namespace
}  // namespace carvix
