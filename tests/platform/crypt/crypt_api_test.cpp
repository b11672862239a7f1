/*
 * Drives the CryptoAPI calls with public keys made by OpenSSL and checks them against OpenSSL's
 * decryption and against expected error codes. A context is acquired, a key blob imported into it,
 * and text encrypted with OAEP padding; the result has to decrypt with the matching private key.
 * The other tests spoil an argument or a blob field at a time, or use a handle after its release.
 * CryptLastError is read straight after the call it belongs to, because later calls set it again.
 */
#include "platform/crypt/crypt_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/platform/crypt/rsa_test_keys.h"

namespace {

// A verify-only context of the strong provider for the test's lifetime.
class TCryptContext {
 public:
  TCryptContext() { EXPECT_TRUE(CryptAcquireContextA(&FProvider, nullptr, MS_STRONG_PROV_A, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)); }
  ~TCryptContext() { CryptReleaseContext(FProvider, 0); }
  HCRYPTPROV Get() const { return FProvider; }

  // The destructor releases the provider alone, so the caller destroys the key.
  HCRYPTKEY Import(const std::vector<uint8_t>& blob) {
    HCRYPTKEY key = 0;
    EXPECT_TRUE(CryptImportKey(FProvider, blob.data(), static_cast<uint32_t>(blob.size()), 0, 0, &key))
        << std::hex << CryptLastError();
    return key;
  }

 private:
  HCRYPTPROV FProvider = 0;
};

// The plain text through CryptEncrypt as the player calls it: the size
// query, a buffer of that size (or the plain size when larger), in place.
bool EncryptInPlace(HCRYPTKEY key, const std::vector<uint8_t>& plain, std::vector<uint8_t>& cipher) {
  uint32_t size = static_cast<uint32_t>(plain.size());
  // With no buffer the call just turns size from the plain length into the ciphertext length.
  if (!CryptEncrypt(key, 0, true, CRYPT_OAEP, nullptr, &size, 0)) return false;
  cipher = plain;
  cipher.resize(std::max<size_t>(size, plain.size()));
  // The count goes in as the plain length and comes back as the ciphertext length, so the queried
  // size must not be passed here.
  uint32_t length = static_cast<uint32_t>(plain.size());
  if (!CryptEncrypt(key, 0, true, CRYPT_OAEP, cipher.data(), &length, static_cast<uint32_t>(cipher.size()))) {
    return false;
  }
  cipher.resize(length);
  return true;
}

TEST(CryptApiTest, OaepCiphertextsDecryptWithOpenSslUpToTheLimit) {
  const struct {
    unsigned bits, exponent;
  } keys[] = {{512, 65537}, {1024, 3}, {2048, 65537}, {3072, 17}};
  for (const auto& k : keys) {
    SCOPED_TRACE(std::to_string(k.bits) + " bits, e = " + std::to_string(k.exponent));
    TTestPKey pkey = MakeTestRsaKey(k.bits, k.exponent);
    ASSERT_TRUE(pkey);
    TCryptContext context;
    const HCRYPTKEY key = context.Import(TestPublicKeyBlob(pkey.get(), k.exponent));
    const size_t size = k.bits / 8;
    // The 5 is a plain length going in; the answer is the modulus length whatever the text, for
    // example 128 for 1,024 bits.
    uint32_t query = 5;
    ASSERT_TRUE(CryptEncrypt(key, 0, true, CRYPT_OAEP, nullptr, &query, 0));
    EXPECT_EQ(query, size);
    // The empty text, one byte, a UTF-16 password and the last length OAEP
    // with SHA-1 takes (k - 42).
    for (const size_t length : {size_t{0}, size_t{1}, size_t{22}, size - 42}) {
      SCOPED_TRACE(length);
      std::vector<uint8_t> plain(length);
      // Neighbouring bytes differ (1, 8, 15 and so on), so bytes out of order would show in the
      // comparison.
      for (size_t i = 0; i < length; ++i) plain[i] = static_cast<uint8_t>(i * 7 + 1);
      std::vector<uint8_t> cipher, again, decrypted;
      ASSERT_TRUE(EncryptInPlace(key, plain, cipher)) << std::hex << CryptLastError();
      EXPECT_EQ(cipher.size(), size);
      ASSERT_TRUE(TestOaepDecrypt(pkey.get(), cipher, decrypted));
      EXPECT_EQ(decrypted, plain);
      // OAEP draws a fresh seed each time.
      ASSERT_TRUE(EncryptInPlace(key, plain, again));
      EXPECT_NE(again, cipher);
    }
    // One byte more fails and leaves the buffer alone.
    std::vector<uint8_t> too_long(size - 41, 0x5A);
    // The buffer has the full modulus length, so the text, 87 bytes for a 1,024-bit key, is the
    // one thing wrong with the call.
    std::vector<uint8_t> buffer = too_long;
    buffer.resize(size);
    uint32_t length = static_cast<uint32_t>(too_long.size());
    EXPECT_FALSE(CryptEncrypt(key, 0, true, CRYPT_OAEP, buffer.data(), &length, static_cast<uint32_t>(buffer.size())));
    EXPECT_EQ(CryptLastError(), NTE_BAD_LEN);
    EXPECT_TRUE(std::equal(too_long.begin(), too_long.end(), buffer.begin()));
    EXPECT_TRUE(CryptDestroyKey(key));
  }
}

TEST(CryptApiTest, CallsOutsideWhatTheProviderTakesFail) {
  TTestPKey pkey = MakeTestRsaKey(1024, 65537);
  ASSERT_TRUE(pkey);
  const std::vector<uint8_t> blob = TestPublicKeyBlob(pkey.get(), 65537);
  TCryptContext context;
  const HCRYPTKEY key = context.Import(blob);
  // 128 bytes is k for this 1,024-bit key, so a capacity of 128 is just enough and 127 is one
  // short. Each row below spoils a single argument, which ties the error code to it.
  std::vector<uint8_t> buffer(128, 1);
  const struct {
    const char* name;
    HCRYPTHASH hash;
    bool final;
    uint32_t flags;
    uint32_t length, capacity;
    uint32_t error;
  } encrypts[] = {
      {"a hash", 0x100, true, CRYPT_OAEP, 8, 128, NTE_BAD_HASH},
      {"not the final block", 0, false, CRYPT_OAEP, 8, 128, NTE_BAD_DATA},
      {"PKCS #1 v1.5 padding", 0, true, 0, 8, 128, NTE_BAD_FLAGS},
      {"a buffer below k", 0, true, CRYPT_OAEP, 8, 127, ERROR_MORE_DATA},
  };
  for (const auto& c : encrypts) {
    SCOPED_TRACE(c.name);
    uint32_t length = c.length;
    EXPECT_FALSE(CryptEncrypt(key, c.hash, c.final, c.flags, buffer.data(), &length, c.capacity));
    EXPECT_EQ(CryptLastError(), c.error);
    // A short buffer reports the needed size in length, so a caller can enlarge the buffer and
    // repeat the call.
    if (c.error == ERROR_MORE_DATA) {
      EXPECT_EQ(length, 128u);
    }
  }

  const struct {
    const char* name;
    const char* container;
    const char* provider;
    uint32_t type, flags;
    uint32_t error;
  } contexts[] = {
      {"strong provider, verify only", nullptr, MS_STRONG_PROV_A, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, 0},
      {"a new key set beside", nullptr, MS_STRONG_PROV_A, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET, 0},
      {"the default provider", nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, 0},
      {"another provider", nullptr, "Microsoft Base Cryptographic Provider v1.0", PROV_RSA_FULL, CRYPT_VERIFYCONTEXT,
       NTE_KEYSET_NOT_DEF},
      {"another type", nullptr, MS_STRONG_PROV_A, 24, CRYPT_VERIFYCONTEXT, NTE_BAD_PROV_TYPE},
      {"a key container", nullptr, MS_STRONG_PROV_A, PROV_RSA_FULL, 0, NTE_BAD_KEYSET},
      {"a named container", "keys", MS_STRONG_PROV_A, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, NTE_BAD_KEYSET},
  };
  for (const auto& c : contexts) {
    SCOPED_TRACE(c.name);
    // Starts non-zero, so a failing acquire is seen to clear the handle.
    HCRYPTPROV provider = 7;
    EXPECT_EQ(CryptAcquireContextA(&provider, c.container, c.provider, c.type, c.flags), c.error == 0);
    // Checked on success too, where the error has to read 0 even after a case that failed.
    EXPECT_EQ(CryptLastError(), c.error);
    EXPECT_EQ(provider != 0, c.error == 0);
    if (provider) {
      EXPECT_TRUE(CryptReleaseContext(provider, 0));
    }
  }

  // Handles that are gone, or never were.
  EXPECT_TRUE(CryptDestroyKey(key));
  uint32_t length = 8;
  EXPECT_FALSE(CryptEncrypt(key, 0, true, CRYPT_OAEP, buffer.data(), &length, 128));
  EXPECT_EQ(CryptLastError(), NTE_BAD_KEY);
  EXPECT_FALSE(CryptDestroyKey(key));
  HCRYPTPROV provider = 0;
  ASSERT_TRUE(CryptAcquireContextA(&provider, nullptr, MS_STRONG_PROV_A, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  EXPECT_TRUE(CryptReleaseContext(provider, 0));
  // The variable keeps its value after the release, so this call and the import below pass a
  // handle that was valid once.
  EXPECT_FALSE(CryptReleaseContext(provider, 0));
  EXPECT_EQ(CryptLastError(), NTE_BAD_UID);
  HCRYPTKEY imported = 0;
  EXPECT_FALSE(CryptImportKey(provider, blob.data(), static_cast<uint32_t>(blob.size()), 0, 0, &imported));
  EXPECT_EQ(CryptLastError(), NTE_BAD_UID);
  EXPECT_EQ(imported, 0u);
}

TEST(RsaKeyBlobTest, EveryFieldIsChecked) {
  TTestPKey pkey = MakeTestRsaKey(1024, 65537);
  ASSERT_TRUE(pkey);
  // The blob is 20 header bytes and 128 modulus bytes, 148 in all. The type is at 0, the version
  // at 1, the algorithm at 4, the magic at 8, the bit length at 12, the exponent at 16 and the
  // modulus from 20; the cases below patch these offsets.
  const std::vector<uint8_t> good = TestPublicKeyBlob(pkey.get(), 65537);
  TRsaPublicKeyBlob parsed;
  ASSERT_EQ(ParseRsaPublicKeyBlob(good, parsed), 0u);
  EXPECT_EQ(parsed.BitLength, 1024u);
  EXPECT_EQ(parsed.PublicExponent, 65537u);
  EXPECT_EQ(parsed.Modulus, TestRsaModulus(pkey.get()));  // the stored order reversed

  // Writes v least significant byte first: 65536 becomes 00 00 01 00. The cases get it as an
  // argument because a lambda with a capture would not convert to the table's function pointer.
  auto set32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  // Some cases break two rules, and the expected code shows which is tested first. A bit length of
  // 16392 is a multiple of 8 but disagrees with the 128 stored bytes, yet it gives NTE_BAD_KEY, so
  // the range is checked before the size; 2048 passes the range and gives NTE_BAD_DATA.
  const struct {
    const char* name;
    void (*change)(std::vector<uint8_t>&, decltype(set32)&);
    uint32_t error;
  } cases[] = {
      {"reserved bytes set", [](auto& b, auto&) { b[2] = 0x12; b[3] = 0x34; }, 0},
      {"a private-key blob", [](auto& b, auto&) { b[0] = 0x07; }, NTE_BAD_TYPE},
      {"blob version 1", [](auto& b, auto&) { b[1] = 1; }, NTE_BAD_VER},
      {"a signature key", [](auto& b, auto& s) { s(b, 4, 0x2400); }, NTE_BAD_ALGID},
      {"magic RSA2", [](auto& b, auto& s) { s(b, 8, 0x32415352); }, NTE_BAD_KEY},
      {"bit length not whole bytes", [](auto& b, auto& s) { s(b, 12, 1020); }, NTE_BAD_KEY},
      {"bit length above the modulus", [](auto& b, auto& s) { s(b, 12, 2048); }, NTE_BAD_DATA},
      {"bit length below the modulus", [](auto& b, auto& s) { s(b, 12, 512); }, NTE_BAD_DATA},
      {"bit length past the provider's", [](auto& b, auto& s) { s(b, 12, 16392); }, NTE_BAD_KEY},
      {"bit length huge", [](auto& b, auto& s) { s(b, 12, 0xFFFFFFF8u); }, NTE_BAD_KEY},
      {"a trailing byte", [](auto& b, auto&) { b.push_back(0); }, NTE_BAD_DATA},
      {"one modulus byte short", [](auto& b, auto&) { b.pop_back(); }, NTE_BAD_DATA},
      {"header only", [](auto& b, auto&) { b.resize(19); }, NTE_BAD_DATA},
      {"empty", [](auto& b, auto&) { b.clear(); }, NTE_BAD_DATA},
      {"top modulus byte 0", [](auto& b, auto&) { b.back() = 0; }, NTE_BAD_KEY},
      {"an even modulus", [](auto& b, auto&) { b[20] &= 0xFE; }, NTE_BAD_KEY},
      {"exponent 0", [](auto& b, auto& s) { s(b, 16, 0); }, NTE_BAD_KEY},
      {"exponent 1", [](auto& b, auto& s) { s(b, 16, 1); }, NTE_BAD_KEY},
      {"an even exponent", [](auto& b, auto& s) { s(b, 16, 65536); }, NTE_BAD_KEY},
      {"exponent 3", [](auto& b, auto& s) { s(b, 16, 3); }, 0},
  };
  TCryptContext context;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> blob = good;
    c.change(blob, set32);
    EXPECT_EQ(ParseRsaPublicKeyBlob(blob, parsed), c.error);
    HCRYPTKEY key = 0;
    // The import has to agree with the parser on each blob, both in taking it and in the error
    // code.
    EXPECT_EQ(CryptImportKey(context.Get(), blob.data(), static_cast<uint32_t>(blob.size()), 0, 0, &key), c.error == 0);
    EXPECT_EQ(CryptLastError(), c.error);
    if (key) CryptDestroyKey(key);
  }
}

}  // namespace
