/*
 * Seals and opens stored values with a 32-byte data key, and finds or creates that key. A blob is
 * the magic, a random nonce, then the ciphertext with its tag. The key is looked for in the
 * process cache, then the key file, then the credential store, and is made from random bytes only
 * when none has it. One mutex is held over that whole search, so threads that start together end
 * up with the same key.
 */
#include "carvix/base/data_key.h"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "carvix/base/crypto.h"
#include "carvix/base/encoding.h"
#include "carvix/base/files.h"
#include "carvix/base/random.h"
#include "carvix/base/text.h"

namespace carvix {
namespace {

constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// 4 bytes of magic plus 12 of nonce: the sealed part starts at offset 16.
constexpr std::size_t kHeaderSize = 4 + kNonceSize;
constexpr std::uint64_t kMaxPlaintext = std::uint64_t{1} << 36;
constexpr std::string_view kStoreEntry = "data-key-v1";
// One fixed text for every cipher failure, so nothing about the cause leaks.
constexpr std::string_view kCipherError = "aead error";

// Finds nothing and reports success without keeping anything, which leaves the key file as the
// only lasting copy of the key.
class NullCredentialStore final : public CredentialStore {
 public:
  std::optional<std::string> read(std::string_view, std::string_view) override { return std::nullopt; }
  Status store(std::string_view, std::string_view, std::string_view) override { return {}; }
  Status remove(std::string_view, std::string_view) override { return {}; }
};

std::mutex& cache_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Read or change this only while holding cache_mutex().
std::optional<std::string>& cached_key() {
  static std::optional<std::string> key;
  return key;
}

}  // namespace

CredentialStore& null_credential_store() {
  static NullCredentialStore store;
  return store;
}

Result<std::string> data_key_encrypt(std::string_view key, std::string_view plaintext) {
  if (plaintext.size() > kMaxPlaintext) return fail("encrypt: " + std::string(kCipherError));
  // A fresh nonce for each call: GCM loses its protection when a nonce repeats under one key.
  std::string nonce = random_bytes(kNonceSize);
  auto sealed = aes256gcm_seal(key, nonce, plaintext);
  if (!sealed) return fail("encrypt: " + std::string(kCipherError));
  std::string blob;
  blob.reserve(kHeaderSize + sealed->size());
  blob.append(kBlobMagic);
  blob.append(nonce);
  blob.append(*sealed);
  return blob;
}

Result<std::string> data_key_decrypt(std::string_view key, std::string_view data) {
  // Data without the magic comes back unchanged as a success, so values stored before sealing
  // still read. "CXE" is too short to match and passes through as well.
  if (data.size() < kBlobMagic.size() || data.substr(0, kBlobMagic.size()) != kBlobMagic) {
    return std::string(data);
  }
  // Anything that starts with the magic is a blob: a short one is damage, not plaintext.
  if (data.size() < kHeaderSize + kTagSize || data.size() - kHeaderSize > kMaxPlaintext + kTagSize) {
    return fail("decrypt: " + std::string(kCipherError));
  }
  auto plain = aes256gcm_open(key, data.substr(4, kNonceSize), data.substr(kHeaderSize));
  if (!plain) return fail("decrypt: " + std::string(kCipherError));
  return plain;
}

Result<std::string> get_or_create_data_key(const std::optional<fs::path>& data_dir, CredentialStore& store) {
  std::lock_guard lock(cache_mutex());
  // A cached key wins over both arguments: after the first success, another data_dir or store has
  // no effect until the cache is reset.
  if (cached_key()) return *cached_key();

  auto dir = ensure_app_data_dir(data_dir);
  if (!dir) return fail(dir.error());
  const fs::path key_file = *dir / "data_key.bin";

  auto read = read_regular_file(key_file, kDataKeySize);
  if (read) {
    // The file is left as it is. Putting a new key in its place would make everything sealed with
    // the old one unreadable.
    if (read->over_limit || read->data.size() != kDataKeySize) {
      return fail("Data key error: " + key_file.string() + " does not hold a 32-byte key");
    }
    cached_key() = read->data;
    return read->data;
  }
  // Only a missing file leads on to the store or a new key. Any other failure may hide a key that
  // exists.
  if (read.error().code != ENOENT) {
    return fail("Data key error: could not read " + key_file.string() + ": " + read.error().text());
  }

  std::optional<std::string> key;
  if (auto text = store.read(kCredentialService, kStoreEntry)) {
    // Trimmed first because base64_decode refuses white space. An entry that does not decode to 32
    // bytes counts as absent.
    auto decoded = base64_decode(trim_white_space(*text));
    if (decoded && decoded->size() == kDataKeySize) key = *decoded;
  }
  const bool made_new = !key;
  if (made_new) key = random_bytes(kDataKeySize);

  // The file must hold the key before anything is sealed with it, or sealed data would not
  // survive a restart.
  if (auto written = write_new_file(key_file, *key, 0600); !written) {
    return fail("Data key error: could not write " + key_file.string() + ": " + written.error());
  }
  // The result is dropped on purpose: the file already holds the key, so a store that fails does
  // not fail the call.
  if (made_new) (void)store.store(kCredentialService, kStoreEntry, base64_encode(*key));
  cached_key() = key;
  return *key;
}

void TEST_reset_data_key_cache() {
  std::lock_guard lock(cache_mutex());
  cached_key().reset();
}

}  // namespace carvix
