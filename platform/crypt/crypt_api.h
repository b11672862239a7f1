// The system's cryptographic provider, as far as a program encrypts with a
// peer's RSA public key: acquire a verify-only context of the strong RSA
// provider, import a PUBLICKEYBLOB (rsa_key_blob.h), encrypt one final
// block with OAEP (SHA-1, MGF1 with SHA-1, empty label), destroy the key and
// release the context. Underneath is OpenSSL's libcrypto.
//
// As the system does, CryptEncrypt returns the ciphertext least significant
// byte first, the reverse of the standard's order, and works in place: the
// buffer holds the plain bytes on entry and the ciphertext (the key's
// modulus length k) on return. A plain text longer than k - 42 bytes, the
// limit of OAEP with SHA-1, fails with NTE_BAD_LEN.
//
// Each call answers true or false; a failure leaves its code for
// CryptLastError on the calling thread. Contexts and keys are handles of
// this layer, never reused. Thread safety: calls may come from any thread.
#pragma once

#include <cstdint>

#include "platform/crypt/rsa_key_blob.h"
#include "platform/win/system_errors.h"

using HCRYPTPROV = uintptr_t;
using HCRYPTKEY = uintptr_t;
using HCRYPTHASH = uintptr_t;

inline constexpr uint32_t PROV_RSA_FULL = 1;
inline constexpr uint32_t CRYPT_NEWKEYSET = 0x00000008u;
inline constexpr uint32_t CRYPT_VERIFYCONTEXT = 0xF0000000u;
inline constexpr uint32_t CRYPT_OAEP = 0x00000040u;
inline constexpr char MS_STRONG_PROV_A[] = "Microsoft Strong Cryptographic Provider";

// The provider must be the strong provider (or nullptr for it), of type
// PROV_RSA_FULL, and the context verify-only (CRYPT_VERIFYCONTEXT, with or
// without CRYPT_NEWKEYSET): this provider keeps no key containers.
bool CryptAcquireContextA(HCRYPTPROV* provider, const char* container, const char* provider_name,
                          uint32_t provider_type, uint32_t flags);
bool CryptReleaseContext(HCRYPTPROV provider, uint32_t flags);

// Only public-key blobs, unwrapped (no import key) and without flags.
bool CryptImportKey(HCRYPTPROV provider, const uint8_t* data, uint32_t data_length, HCRYPTKEY import_key,
                    uint32_t flags, HCRYPTKEY* key);
bool CryptDestroyKey(HCRYPTKEY key);

// RSA-OAEP of the final block: no hash, final true, flags CRYPT_OAEP.
// data nullptr: *data_length becomes the size the result needs (k). Else
// *data_length plain bytes are read from data and k bytes written back
// when buffer_length holds them (otherwise ERROR_MORE_DATA and
// *data_length = k).
bool CryptEncrypt(HCRYPTKEY key, HCRYPTHASH hash, bool final, uint32_t flags, uint8_t* data, uint32_t* data_length,
                  uint32_t buffer_length);

// The code of the calling thread's last failed call (0 after a success).
uint32_t CryptLastError();
