/*
 * Provides AES-256-GCM sealing and opening, SHA-256 and BLAKE2b-512 digests and Ed25519 signature
 * checks on top of OpenSSL's EVP interface. Sealing and opening mirror each other: both check key
 * and nonce sizes, set up a context, pass the data through update_all and finish with the 16-byte
 * tag, which sits at the end of the sealed data. Bad input gives an error text from seal and open
 * and plain false from the signature check.
 */
#include "carvix/base/crypto.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <memory>

namespace carvix {
namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// EVP update calls take an int length; larger inputs go through in pieces.
constexpr std::size_t kChunk = std::size_t{1} << 30;

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}
unsigned char* bytes_of(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

// Must run before the init calls: they take bare pointers and read 32 and 12 bytes from them, so a
// shorter string would be read past its end.
Status check_key_and_nonce(std::string_view key, std::string_view nonce) {
  if (key.size() != kKeySize) return fail("AES-256-GCM key must be 32 bytes");
  if (nonce.size() != kNonceSize) return fail("AES-256-GCM nonce must be 12 bytes");
  return {};
}

// Runs input through an initialised context into out (same length, GCM is a stream mode).
bool update_all(EVP_CIPHER_CTX* ctx, std::string_view input, std::string& out, bool encrypt) {
  out.resize(input.size());
  // Empty input skips the loop and succeeds with empty output. An input of 2.5 GiB goes through as
  // pieces of 1, 1 and 0.5 GiB, each small enough for the int length.
  for (std::size_t done = 0; done < input.size();) {
    const std::size_t piece = std::min(kChunk, input.size() - done);
    int written = 0;
    const int ok = encrypt ? EVP_EncryptUpdate(ctx, bytes_of(out) + done, &written, bytes_of(input) + done,
                                               static_cast<int>(piece))
                           : EVP_DecryptUpdate(ctx, bytes_of(out) + done, &written, bytes_of(input) + done,
                                               static_cast<int>(piece));
    if (ok != 1 || static_cast<std::size_t>(written) != piece) return false;
    done += piece;
  }
  return true;
}

// The buffer takes its length from the algorithm: 32 raw bytes for SHA-256, 64 for BLAKE2b-512.
std::string digest(const EVP_MD* md, std::string_view data) {
  std::string out(static_cast<std::size_t>(EVP_MD_get_size(md)), '\0');
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), bytes_of(out), &size, md, nullptr) != 1) {
    // Only an allocation failure can get here.
    std::abort();
  }
  out.resize(size);
  return out;
}

}  // namespace

// Returns the ciphertext followed by the tag, so 5 bytes of plaintext give 21. The nonce is not
// part of the result: the caller must keep it for opening, and must not use it twice with the same
// key.
Result<std::string> aes256gcm_seal(std::string_view key, std::string_view nonce, std::string_view plaintext) {
  if (auto checked = check_key_and_nonce(key, nonce); !checked) return fail(checked.error());
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes_of(key), bytes_of(nonce)) != 1) {
    return fail("AES-256-GCM setup failed");
  }
  std::string sealed;
  if (!update_all(ctx.get(), plaintext, sealed, true)) return fail("AES-256-GCM encryption failed");
  int final_size = 0;
  unsigned char tag[kTagSize];
  // The tag exists only after the final call, so the order matters. GCM writes no bytes in that
  // call, which lets tag stand in as its output buffer.
  if (EVP_EncryptFinal_ex(ctx.get(), tag, &final_size) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) != 1) {
    return fail("AES-256-GCM encryption failed");
  }
  sealed.append(reinterpret_cast<const char*>(tag), kTagSize);
  return sealed;
}

Result<std::string> aes256gcm_open(std::string_view key, std::string_view nonce, std::string_view sealed) {
  if (auto checked = check_key_and_nonce(key, nonce); !checked) return fail(checked.error());
  // Keeps the size subtraction below from wrapping around. Exactly 16 bytes is allowed and means
  // an empty ciphertext with its tag.
  if (sealed.size() < kTagSize) return fail("AES-256-GCM data is shorter than its tag");
  const std::string_view ciphertext = sealed.substr(0, sealed.size() - kTagSize);
  // A mutable copy, since the control call takes a non-const pointer.
  std::string tag(sealed.substr(sealed.size() - kTagSize));
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes_of(key), bytes_of(nonce)) != 1) {
    return fail("AES-256-GCM setup failed");
  }
  std::string plaintext;
  if (!update_all(ctx.get(), ciphertext, plaintext, false)) return fail("AES-256-GCM decryption failed");
  int final_size = 0;
  unsigned char scratch[16];
  // The expected tag must be set before the final call, which does the comparison. Until that
  // succeeds the decrypted bytes are unauthenticated, so plaintext is returned only after it.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), scratch, &final_size) != 1) {
    ERR_clear_error();
    return fail("AES-256-GCM tag does not verify");
  }
  return plaintext;
}

std::string sha256(std::string_view data) { return digest(EVP_sha256(), data); }

std::string blake2b512(std::string_view data) { return digest(EVP_blake2b512(), data); }

bool ed25519_verify(std::string_view public_key, std::string_view message, std::string_view signature) {
  if (public_key.size() != 32 || signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes_of(public_key), public_key.size()),
      EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // No digest is named because Ed25519 does its own hashing; the whole message is then passed in
  // one call.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Compared with 1 because a failure can be reported as 0 or as a negative number, which would
  // count as true if used directly as a bool.
  const bool valid = EVP_DigestVerify(ctx.get(), bytes_of(signature), signature.size(), bytes_of(message),
                                      message.size()) == 1;
  // A refused signature leaves entries in this thread's OpenSSL error queue; other users of it must not see
  // them.
  if (!valid) ERR_clear_error();
  return valid;
}

}  // namespace carvix
