// The system's RSA public-key blob (PUBLICKEYBLOB), as a peer sends it:
//   BLOBHEADER  bType 6, bVersion 2, reserved (2 bytes), aiKeyAlg CALG_RSA_KEYX
//   RSAPUBKEY   magic "RSA1", bit length, public exponent (32 bits each)
//   modulus     bit length / 8 bytes, least significant byte first
// All fields little-endian. The blob comes from another process, so every
// field and the length are checked before anything is made of it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Blob and algorithm identifiers, as the system numbers them.
inline constexpr uint8_t PUBLICKEYBLOB = 0x6;
inline constexpr uint8_t CUR_BLOB_VERSION = 2;
inline constexpr uint32_t CALG_RSA_KEYX = 0x0000A400u;
inline constexpr uint32_t RSA1_MAGIC = 0x31415352u;  // "RSA1"

// The cryptographic provider's error codes.
inline constexpr uint32_t NTE_BAD_UID = 0x80090001u;
inline constexpr uint32_t NTE_BAD_HASH = 0x80090002u;
inline constexpr uint32_t NTE_BAD_KEY = 0x80090003u;
inline constexpr uint32_t NTE_BAD_LEN = 0x80090004u;
inline constexpr uint32_t NTE_BAD_DATA = 0x80090005u;
inline constexpr uint32_t NTE_BAD_VER = 0x80090007u;
inline constexpr uint32_t NTE_BAD_ALGID = 0x80090008u;
inline constexpr uint32_t NTE_BAD_FLAGS = 0x80090009u;
inline constexpr uint32_t NTE_BAD_TYPE = 0x8009000Au;
inline constexpr uint32_t NTE_BAD_PROV_TYPE = 0x80090014u;
inline constexpr uint32_t NTE_BAD_KEYSET = 0x80090016u;
inline constexpr uint32_t NTE_KEYSET_NOT_DEF = 0x80090019u;

// Key sizes the provider accepts, in bits (multiples of 8).
inline constexpr uint32_t kMinRsaKeyBits = 384;
inline constexpr uint32_t kMaxRsaKeyBits = 16384;

struct TRsaPublicKeyBlob {
  uint32_t BitLength = 0;
  uint32_t PublicExponent = 0;
  std::vector<uint8_t> Modulus;  // most significant byte first, BitLength / 8 bytes
};

// 0 and the key when the blob is a well-formed RSA key-exchange public key
// of exactly its own length; otherwise the provider's code: NTE_BAD_TYPE,
// NTE_BAD_VER, NTE_BAD_ALGID, NTE_BAD_DATA (too short, or a length other
// than the key's), NTE_BAD_KEY (not "RSA1", a size outside the provider's,
// a modulus shorter than its bit length or even, an exponent below 3 or even).
uint32_t ParseRsaPublicKeyBlob(std::span<const uint8_t> blob, TRsaPublicKeyBlob& key);
