// The engine's page cipher of a password-encrypted database (Rijndael-128),
// and the reference decipherment of its pages: OpenSSL's AES-128-CBC.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <cstring>

#include "dbengine/codecs/vlr_crypto_hash.h"
#include "dbengine/codecs/vlr_crypto_info.h"
#include "dbengine/codecs/vlr_hash_ripemd.h"

namespace vlr::bench {

// The engine's cipher of the pages of a database encrypted under password.
inline TVLRCryptoInfo PageCrypto(const char* password, TVLRCryptoMode mode = acmCBC) {
  TVLRCryptoInfo info;
  info.Password = password;
  info.CryptoAlgorithm = craRijndael_128;
  info.CryptoMode = mode;
  return info;
}

// OpenSSL's AES-128-CBC with the engine's key and vector: the password's
// RipeMD-128 digest, and the 0xFF block enciphered under it.
class TOpenSslPages {
 public:
  static constexpr size_t kPageSize = 4096;

  explicit TOpenSslPages(const char* password) : FContext(EVP_CIPHER_CTX_new()) {
    const AnsiString key = TCryptoHash::CalcBinary(THash_RipeMD128::Class(), password);
    std::memcpy(FKey, key.data(), 16);
    uint8_t ff[16];
    std::memset(ff, 0xFF, sizeof ff);
    int n = 0;
    EVP_EncryptInit_ex(FContext, EVP_aes_128_ecb(), nullptr, FKey, nullptr);
    EVP_EncryptUpdate(FContext, FVector, &n, ff, 16);
    EVP_DecryptInit_ex(FContext, EVP_aes_128_cbc(), nullptr, FKey, FVector);
    EVP_CIPHER_CTX_set_padding(FContext, 0);
  }
  ~TOpenSslPages() { EVP_CIPHER_CTX_free(FContext); }
  void Decrypt(const uint8_t* page, uint8_t* out) {
    int n = 0;
    EVP_DecryptInit_ex(FContext, nullptr, nullptr, nullptr, FVector);
    EVP_DecryptUpdate(FContext, out, &n, page, static_cast<int>(kPageSize));
  }

 private:
  EVP_CIPHER_CTX* FContext;
  uint8_t FKey[16];
  uint8_t FVector[16];
};

}  // namespace vlr::bench
