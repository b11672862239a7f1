// Test helper: RSA keys made by OpenSSL, their public-key blobs written
// field by field (independently of the parser), and OpenSSL's OAEP
// decryption of a ciphertext in the system's byte order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

struct TTestPKeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using TTestPKey = std::unique_ptr<EVP_PKEY, TTestPKeyFree>;

inline TTestPKey MakeTestRsaKey(unsigned bits, unsigned exponent) {
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* key = nullptr;
  BIGNUM* e = BN_new();
  BN_set_word(e, exponent);
  if (EVP_PKEY_keygen_init(context) == 1 && EVP_PKEY_CTX_set_rsa_keygen_bits(context, static_cast<int>(bits)) == 1 &&
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context, e) == 1) {
    EVP_PKEY_keygen(context, &key);
  }
  BN_free(e);
  EVP_PKEY_CTX_free(context);
  return TTestPKey(key);
}

// The key's modulus, most significant byte first.
inline std::vector<uint8_t> TestRsaModulus(EVP_PKEY* key) {
  BIGNUM* n = nullptr;
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
  std::vector<uint8_t> bytes(static_cast<size_t>(BN_num_bytes(n)));
  BN_bn2bin(n, bytes.data());
  BN_free(n);
  return bytes;
}

inline void PutTestLittle32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A PUBLICKEYBLOB of the key: header, "RSA1", bit length, exponent, modulus
// least significant byte first.
inline std::vector<uint8_t> TestPublicKeyBlob(EVP_PKEY* key, uint32_t exponent) {
  const std::vector<uint8_t> modulus = TestRsaModulus(key);
  std::vector<uint8_t> blob = {0x06, 0x02, 0x00, 0x00};
  PutTestLittle32(blob, 0xA400);
  PutTestLittle32(blob, 0x31415352);
  PutTestLittle32(blob, static_cast<uint32_t>(modulus.size() * 8));
  PutTestLittle32(blob, exponent);
  blob.insert(blob.end(), modulus.rbegin(), modulus.rend());
  return blob;
}

// OpenSSL's RSA-OAEP (SHA-1, MGF1-SHA-1) decryption of a ciphertext given
// least significant byte first; false when it does not decrypt.
inline bool TestOaepDecrypt(EVP_PKEY* key, const std::vector<uint8_t>& reversed, std::vector<uint8_t>& plain) {
  std::vector<uint8_t> cipher(reversed.rbegin(), reversed.rend());
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  bool ok = EVP_PKEY_decrypt_init(context) == 1 && EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING) == 1 &&
            EVP_PKEY_CTX_set_rsa_oaep_md(context, EVP_sha1()) == 1 &&
            EVP_PKEY_CTX_set_rsa_mgf1_md(context, EVP_sha1()) == 1;
  size_t size = 0;
  ok = ok && EVP_PKEY_decrypt(context, nullptr, &size, cipher.data(), cipher.size()) == 1;
  plain.assign(size, 0);
  ok = ok && EVP_PKEY_decrypt(context, plain.data(), &size, cipher.data(), cipher.size()) == 1;
  plain.resize(ok ? size : 0);
  EVP_PKEY_CTX_free(context);
  return ok;
}
