// Page and buffer encryption: the crypto parameters of every encryption call
// (TVLRCryptoInfo), the crypto header stored in database and backup headers,
// and the routines every encrypted byte of the engine passes through.
//
// EncryptBuffer and DecryptBuffer encipher a buffer in place with no bytes
// added, each call independent of the others: every call starts from the
// fresh key and initialisation vector, so pages can be read and written in
// any order (and equal plain data gives equal cipher data: the format keeps
// an unsalted key and a vector fixed per key). They may run on any thread at
// once. A password's digest and the key schedule are made once per thread
// for each crypto parameters and kept with the password or key (wiped when
// dropped), so a page costs only its encipherment.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "vlr_secret_string.h"

namespace vlr {

// Stored in the crypto header: DO NOT CHANGE THE VALUES.
enum TVLRCryptoAlgorithm : uint8_t {
  craNone = 0,
  craRijndael_128 = 1,  // a password is hashed with RipeMD-128
  craRijndael_256 = 2,
  craBlowfish = 3,
  craTwofish_128 = 4,  // a password is hashed with RipeMD-128
  craTwofish_256 = 5,
  craSquare = 6,
  craDES_Single_8 = 7,
  craDES_Double_8 = 8,
  craDES_Double_16 = 9,
  craDES_Triple_8 = 10,
  craDES_Triple_16 = 11,
  craDES_Triple_24 = 12,
};
inline constexpr uint8_t kMaxCryptoAlgorithm = craDES_Triple_24;

// Stored in the crypto header: DO NOT CHANGE THE VALUES. acmCFS8 selects the
// 8-bit OFB mode, as acmOFB8 does; data written under it is 8-bit OFB data.
enum TVLRCryptoMode : uint8_t {
  acmCTS = 0,
  acmCBC = 1,
  acmCFB = 2,
  acmOFB = 3,
  acmCFS = 4,
  acmECB = 5,
  acmCFB8 = 6,
  acmOFB8 = 7,
  acmCFS8 = 8,
};
inline constexpr uint8_t kMaxCryptoMode = acmCFS8;

inline constexpr int32_t kMaxCryptoKeySize = 56;
inline constexpr int32_t kMaxCryptoInitVectorSize = 32;

// Raw key material; KeySize leading bytes of Key are the key.
struct TVLRCryptoKey {
  uint8_t Key[kMaxCryptoKeySize] = {};
  uint16_t KeySize = 0;
};

// The crypto parameters of one database (in memory only). Every field is
// value-initialised, so a record nobody filled gives the key-derived vector.
// Key and vector bytes are wiped when the record goes; the password wipes
// itself.
struct TVLRCryptoInfo {
  TVLRCryptoInfo() = default;
  TVLRCryptoInfo(const TVLRCryptoInfo&) = default;
  TVLRCryptoInfo& operator=(const TVLRCryptoInfo&) = default;
  ~TVLRCryptoInfo();

  TVLRCryptoKey KeyInfo;
  uint8_t InitVector[kMaxCryptoInitVectorSize] = {};
  uint16_t InitVectorSize = 0;  // leading bytes of InitVector meant
  // Empty: the raw key is used; else the password's RipeMD digest is the key.
  TVLRSecretString Password;
  TVLRCryptoAlgorithm CryptoAlgorithm = craNone;
  TVLRCryptoMode CryptoMode = acmCTS;
  // False: the vector is the 0xFF block enciphered under the key.
  bool UseInitVector = false;
};

struct TVLRCryptoControlBlock {
  uint8_t Data[256];
};

// Stored at offset 26 of the database file header and offset 10 of the
// backup file header; 268 bytes, little-endian:
//
//   offset  size  field               meaning
//   0       256   ControlBlock        random bytes, stored enciphered with the key and mode
//   256     4     ControlBlockCRC     engine CRC-32 (start 0, no inversion) of the plain bytes
//   260     1     CryptoAlgorithm     TVLRCryptoAlgorithm (0: not encrypted)
//   261     1     CryptoMode          TVLRCryptoMode
//   262     1     CryptoAskPassword   1 keyed by a password, 0 by a raw key
//   263     5     Reserverd           never written here: keeps what the caller held
struct TVLRCryptoHeader {
  TVLRCryptoControlBlock ControlBlock;
  uint32_t ControlBlockCRC;
  TVLRCryptoAlgorithm CryptoAlgorithm;
  TVLRCryptoMode CryptoMode;
  uint8_t CryptoAskPassword;
  uint8_t Reserverd[5];
};
static_assert(sizeof(TVLRCryptoHeader) == 268);
static_assert(offsetof(TVLRCryptoHeader, ControlBlockCRC) == 256);
static_assert(offsetof(TVLRCryptoHeader, CryptoAlgorithm) == 260);
static_assert(offsetof(TVLRCryptoHeader, CryptoMode) == 261);
static_assert(offsetof(TVLRCryptoHeader, CryptoAskPassword) == 262);
static_assert(offsetof(TVLRCryptoHeader, Reserverd) == 263);
// The header is copied to and from files as it lies in memory.
static_assert(std::endian::native == std::endian::little);

// Enciphers or deciphers size bytes in place. craNone returns at once (the
// mode is not looked at); any other algorithm marks EncryptionInUse, also for
// size 0. Raises EVLRException 10027 for an algorithm outside 0..12 and 10028
// for a mode outside 0..8, and ECryptoException "Message length for 8 must be a
// multiple of %d bytes" for acmECB with a partial block, each before any
// byte of the buffer changes. A wrong key is no error: the output is garbage.
void EncryptBuffer(const TVLRCryptoInfo& crypto_info, void* buffer, int32_t size);
void DecryptBuffer(const TVLRCryptoInfo& crypto_info, void* buffer, int32_t size);
// EncryptBuffer of each of buffers (size bytes each), with the same bytes
// and errors; a cipher that can encipher several buffers at once does (the
// pages of one write).
void EncryptBuffers(const TVLRCryptoInfo& crypto_info, std::span<uint8_t* const> buffers, int32_t size);

// Fills the header for a new database or backup: 256 random bytes, their
// CRC, enciphered with the crypto info. With craNone only CryptoAlgorithm is
// written. On an error the header is left unchanged.
void MakeCryptoHeader(const TVLRCryptoInfo& crypto_info, TVLRCryptoHeader& header);
// Whether the crypto info holds the key the header was made with: true for
// craNone. The header's own algorithm and mode are not compared (the caller
// takes them from it).
bool IsCryptoHeaderValid(const TVLRCryptoHeader& header, const TVLRCryptoInfo& crypto_info);

// Random bytes from the operating system's secure source.
void FillRandomBuffer(void* buffer, int32_t size);
// The engine's CRC-32 continued from start; ERangeError for a negative size.
uint32_t CalcCRC32(uint32_t start, const void* buffer, int32_t size);

}  // namespace vlr
