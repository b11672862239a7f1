/*
 * Encrypts short messages with an imported RSA public key through OpenSSL, behind integer handles.
 * A caller acquires a context, imports a blob, which ParseRsaPublicKeyBlob checks and
 * MakePublicKey turns into an OpenSSL key, and passes the key's handle to CryptEncrypt. Contexts
 * and keys live in one mutex-guarded table. The calls that answer true or false finish through
 * Fail or Succeed, which set the calling thread's error code.
 */
#include "crypt_api.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

namespace {

// The OAEP overhead with SHA-1: two digests and two bytes.
constexpr uint32_t kOaepSha1Overhead = 2 * 20 + 2;

struct TPKeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using TPKey = std::unique_ptr<EVP_PKEY, TPKeyFree>;

// Filled in completely before it enters the table and not changed afterwards, so CryptEncrypt can
// read it without the lock.
struct TRsaKey {
  TPKey PKey;
  uint32_t Size = 0;  // k, the modulus's length in bytes
};

struct TCryptTable {
  std::mutex Lock;
  std::set<HCRYPTPROV> Providers;
  std::map<HCRYPTKEY, std::shared_ptr<TRsaKey>> Keys;
  // Contexts and keys draw from this one counter, so their handles do not collide: a first acquire
  // gives 0x100 and an import after it 0x104. Starting above 0 leaves 0 free to mean "no handle".
  uintptr_t Next = 0x100;
};

TCryptTable& Table() {
  static TCryptTable table;
  return table;
}

thread_local uint32_t t_last_error = 0;

// Returns false so that a check can record its code and leave in one statement.
bool Fail(uint32_t error) {
  t_last_error = error;
  return false;
}

bool Succeed() {
  t_last_error = 0;
  return true;
}

// An OpenSSL public key of the blob's modulus and exponent.
TPKey MakePublicKey(const TRsaPublicKeyBlob& blob) {
  struct TBnFree {
    void operator()(BIGNUM* n) const { BN_free(n); }
  };
  struct TBuildFree {
    void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
  };
  struct TParamsFree {
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
  };
  struct TCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
  };
  // BN_bin2bn expects the most significant byte first, the order in which the parser leaves
  // Modulus.
  std::unique_ptr<BIGNUM, TBnFree> n(BN_bin2bn(blob.Modulus.data(), static_cast<int>(blob.Modulus.size()), nullptr));
  std::unique_ptr<BIGNUM, TBnFree> e(BN_new());
  std::unique_ptr<OSSL_PARAM_BLD, TBuildFree> build(OSSL_PARAM_BLD_new());
  // The null tests come first, so short-circuiting keeps the later calls from using a failed
  // allocation.
  if (!n || !e || !build || BN_set_word(e.get(), blob.PublicExponent) != 1 ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
    return nullptr;
  }
  // The builder only refers to n and e until this call copies them into the parameter array, so
  // both must still be alive here.
  std::unique_ptr<OSSL_PARAM, TParamsFree> params(OSSL_PARAM_BLD_to_param(build.get()));
  std::unique_ptr<EVP_PKEY_CTX, TCtxFree> context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    return nullptr;
  }
  return TPKey(key);
}

// RSA-OAEP (SHA-1, MGF1-SHA-1, empty label) into out (key.Size bytes, most
// significant first).
bool OaepEncrypt(const TRsaKey& key, const uint8_t* plain, size_t plain_size, std::vector<uint8_t>& out) {
  struct TCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
  };
  std::unique_ptr<EVP_PKEY_CTX, TCtxFree> context(EVP_PKEY_CTX_new_from_pkey(nullptr, key.PKey.get(), nullptr));
  // These OpenSSL calls can return negative codes, such as -2 for an unsupported operation, which
  // would pass as true; hence each is compared with 1. The receiver must decrypt with the same two
  // digests.
  if (!context || EVP_PKEY_encrypt_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(context.get(), EVP_sha1()) != 1 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), EVP_sha1()) != 1) {
    return false;
  }
  out.assign(key.Size, 0);
  // Carries the buffer's capacity in and the number of bytes written out; anything but the modulus
  // length counts as failure.
  size_t size = out.size();
  if (EVP_PKEY_encrypt(context.get(), out.data(), &size, plain, plain_size) != 1 || size != key.Size) return false;
  return true;
}

}  // namespace

// The checks run in a fixed order, so with several bad arguments the first one decides the code.
// Once the pointer is known to be valid the handle is zeroed, so later failures leave 0 in it.
bool CryptAcquireContextA(HCRYPTPROV* provider, const char* container, const char* provider_name,
                          uint32_t provider_type, uint32_t flags) {
  if (provider == nullptr) return Fail(NTE_BAD_UID);
  *provider = 0;
  if (provider_name != nullptr && std::strcmp(provider_name, MS_STRONG_PROV_A) != 0) return Fail(NTE_KEYSET_NOT_DEF);
  if (provider_type != PROV_RSA_FULL) return Fail(NTE_BAD_PROV_TYPE);
  // CRYPT_VERIFYCONTEXT is four bits, so this mask lets a part of it through; 0x80000000 passes
  // here and is refused by the next test, which wants all four.
  if ((flags & ~(CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET)) != 0) return Fail(NTE_BAD_FLAGS);
  // No key containers: only a verify-only context, which names none.
  if ((flags & CRYPT_VERIFYCONTEXT) != CRYPT_VERIFYCONTEXT || (container != nullptr && *container != 0)) {
    return Fail(NTE_BAD_KEYSET);
  }
  TCryptTable& table = Table();
  // Held across taking the number and storing it, so two threads cannot receive the same handle.
  std::lock_guard guard(table.Lock);
  *provider = table.Next;
  table.Next += 4;
  table.Providers.insert(*provider);
  return Succeed();
}

// Removes only the context's handle. Imported keys stay in the table until CryptDestroyKey.
bool CryptReleaseContext(HCRYPTPROV provider, uint32_t flags) {
  if (flags != 0) return Fail(NTE_BAD_FLAGS);
  TCryptTable& table = Table();
  std::lock_guard guard(table.Lock);
  if (table.Providers.erase(provider) == 0) return Fail(NTE_BAD_UID);
  return Succeed();
}

// Locks the table twice, briefly, to check the context and to store the key, so that parsing and
// the OpenSSL work do not block other threads.
bool CryptImportKey(HCRYPTPROV provider, const uint8_t* data, uint32_t data_length, HCRYPTKEY import_key,
                    uint32_t flags, HCRYPTKEY* key) {
  if (key == nullptr) return Fail(NTE_BAD_KEY);
  *key = 0;
  {
    TCryptTable& table = Table();
    std::lock_guard guard(table.Lock);
    if (!table.Providers.count(provider)) return Fail(NTE_BAD_UID);
  }
  if (import_key != 0) return Fail(NTE_BAD_KEY);
  if (flags != 0) return Fail(NTE_BAD_FLAGS);
  if (data == nullptr) return Fail(NTE_BAD_DATA);
  TRsaPublicKeyBlob blob;
  if (const uint32_t error = ParseRsaPublicKeyBlob({data, data_length}, blob)) return Fail(error);
  auto rsa = std::make_shared<TRsaKey>();
  rsa->PKey = MakePublicKey(blob);
  // Exact, since the parser accepts only multiples of 8: 2048 bits give 256 bytes.
  rsa->Size = blob.BitLength / 8;
  if (!rsa->PKey) return Fail(NTE_BAD_KEY);
  TCryptTable& table = Table();
  std::lock_guard guard(table.Lock);
  *key = table.Next;
  table.Next += 4;
  table.Keys[*key] = std::move(rsa);
  return Succeed();
}

// Drops the table's reference; a CryptEncrypt already running holds its own, so the key is freed
// only when that call ends.
bool CryptDestroyKey(HCRYPTKEY key) {
  TCryptTable& table = Table();
  std::lock_guard guard(table.Lock);
  if (table.Keys.erase(key) == 0) return Fail(NTE_BAD_KEY);
  return Succeed();
}

bool CryptEncrypt(HCRYPTKEY key, HCRYPTHASH hash, bool final, uint32_t flags, uint8_t* data, uint32_t* data_length,
                  uint32_t buffer_length) {
  std::shared_ptr<TRsaKey> rsa;
  {
    TCryptTable& table = Table();
    std::lock_guard guard(table.Lock);
    const auto found = table.Keys.find(key);
    if (found == table.Keys.end()) return Fail(NTE_BAD_KEY);
    rsa = found->second;
  }
  if (hash != 0) return Fail(NTE_BAD_HASH);
  if (flags != CRYPT_OAEP) return Fail(NTE_BAD_FLAGS);
  if (!final) return Fail(NTE_BAD_DATA);
  if (data_length == nullptr) return Fail(NTE_BAD_LEN);
  // A size query is answered before the length check, so the incoming *data_length does not
  // matter.
  if (data == nullptr) {
    *data_length = rsa->Size;
    return Succeed();
  }
  // The subtraction cannot wrap: the smallest accepted key, 384 bits, has 48 bytes and leaves 6
  // for plain text. A 2048-bit key leaves 256 - 42 = 214.
  if (*data_length > rsa->Size - kOaepSha1Overhead) return Fail(NTE_BAD_LEN);
  if (buffer_length < rsa->Size) {
    *data_length = rsa->Size;
    return Fail(ERROR_MORE_DATA);
  }
  // A separate vector keeps the plain text in data intact if encryption fails, and gives
  // reverse_copy a source that does not overlap its target.
  std::vector<uint8_t> cipher;
  if (!OaepEncrypt(*rsa, data, *data_length, cipher)) return Fail(NTE_BAD_DATA);
  std::reverse_copy(cipher.begin(), cipher.end(), data);
  *data_length = rsa->Size;
  return Succeed();
}

uint32_t CryptLastError() { return t_last_error; }
