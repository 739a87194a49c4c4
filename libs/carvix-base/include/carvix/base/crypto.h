// Cryptographic primitives over OpenSSL 3: AES-256-GCM, SHA-256, BLAKE2b-512 and Ed25519
// signature checks (what minisign verification needs). Stateless and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "carvix/base/result.h"

namespace carvix {

// Encrypts plaintext with a 32-byte key and 12-byte nonce; returns ciphertext followed by the
// 16-byte tag. Error texts: "AES-256-GCM key must be 32 bytes", "AES-256-GCM nonce must be 12 bytes",
// "AES-256-GCM setup failed", "AES-256-GCM encryption failed".
Result<std::string> aes256gcm_seal(std::string_view key, std::string_view nonce, std::string_view plaintext);
// Decrypts ciphertext-with-tag. Besides the key and nonce texts: "AES-256-GCM data is shorter than
// its tag", and "AES-256-GCM tag does not verify" for a wrong key or changed data.
Result<std::string> aes256gcm_open(std::string_view key, std::string_view nonce, std::string_view sealed);

std::string sha256(std::string_view data);      // 32 raw bytes
std::string blake2b512(std::string_view data);  // 64 raw bytes

// True when signature (64 bytes) is a valid Ed25519 signature of message by public_key (32 bytes).
bool ed25519_verify(std::string_view public_key, std::string_view message, std::string_view signature);

}  // namespace carvix
