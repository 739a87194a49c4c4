// The per-installation data key and the encrypted blob format that seals secrets and transcripts.
// A blob is "CXE1", a fresh 12-byte nonce, the AES-256-GCM ciphertext and its 16-byte tag: exactly
// 32 bytes longer than the plaintext. The key lives in data_key.bin (0600) in the data folder and is
// cached process-wide after the first lookup; the cache mutex is held across the whole lookup.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "carvix/base/result.h"

namespace carvix {

inline constexpr std::string_view kBlobMagic = "CXE1";
inline constexpr std::size_t kDataKeySize = 32;

// Text secrets by service and entry name. The store carvix is built with keeps nothing, so the key
// files in the data folder are the lasting copies; lookups must work when every read finds nothing.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual std::optional<std::string> read(std::string_view service, std::string_view entry) = 0;
  virtual Status store(std::string_view service, std::string_view entry, std::string_view secret) = 0;
  virtual Status remove(std::string_view service, std::string_view entry) = 0;
};

// The store that keeps nothing: reads find no entry, stores and deletes leave nothing behind.
CredentialStore& null_credential_store();

inline constexpr std::string_view kCredentialService = "com.carvix.app";

// Seals plaintext under key: "encrypt: " + reason on failure (plaintext over 2^36 bytes).
Result<std::string> data_key_encrypt(std::string_view key, std::string_view plaintext);

// Opens a blob. Empty data gives empty plaintext; data that does not start with "CXE1" is returned
// unchanged. Data that starts with "CXE1" but is shorter than a blob (4..31 bytes), or whose tag does
// not verify, fails with "decrypt: " + reason.
Result<std::string> data_key_decrypt(std::string_view key, std::string_view data);

// The 32-byte data key: the cache, else data_key.bin in data_dir, else the credential store entry
// "data-key-v1" (copied into data_key.bin), else a new random key written to data_key.bin before it
// is handed out. An existing data_key.bin that cannot be read or does not hold 32 bytes is an error
// and is never replaced; a new key that cannot be written is an error. data_dir absent: the
// default data folder (app_data_dir()), created 0700 when missing.
Result<std::string> get_or_create_data_key(const std::optional<std::filesystem::path>& data_dir = std::nullopt,
                                           CredentialStore& store = null_credential_store());

// Empties the process-wide key cache (tests only).
void TEST_reset_data_key_cache();

}  // namespace carvix
