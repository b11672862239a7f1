#include "vlr_crypto_info.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/foundation/vlr_engine_settings.h"
#include "dbengine/foundation/vlr_exception.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"
#include "platform/rtl/random.h"
#include "platform/rtl/sysutils.h"
#include "vlr_cipher_blowfish.h"
#include "vlr_cipher_des.h"
#include "vlr_cipher_rijndael.h"
#include "vlr_cipher_square.h"
#include "vlr_cipher_twofish.h"
#include "vlr_crypto_cipher_internal.h"
#include "vlr_crypto_messages.h"
#include "vlr_hash_ripemd.h"

namespace vlr {

namespace {

// The cipher mode of each TVLRCryptoMode; acmCFS8 runs 8-bit OFB.
constexpr TCipherMode kCipherModes[kMaxCryptoMode + 1] = {cmCTSx, cmCBCx, cmCFBx, cmOFBx, cmCFSx,
                                                          cmECBx, cmCFB8, cmOFB8, cmOFB8};

std::unique_ptr<TCryptoCipher> CreateCipher(TVLRCryptoAlgorithm algorithm) {
  switch (algorithm) {
    case craRijndael_128:
    case craRijndael_256: return std::make_unique<TCipher_Rijndael>();
    case craBlowfish: return std::make_unique<TCipher_Blowfish>();
    case craTwofish_128:
    case craTwofish_256: return std::make_unique<TCipher_Twofish>();
    case craSquare: return std::make_unique<TCipher_Square>();
    case craDES_Single_8: return std::make_unique<TCipher_1DES>();
    case craDES_Double_8: return std::make_unique<TCipher_2DES>();
    case craDES_Double_16: return std::make_unique<TCipher_2DDES>();
    case craDES_Triple_8: return std::make_unique<TCipher_3DES>();
    case craDES_Triple_16: return std::make_unique<TCipher_3DDES>();
    case craDES_Triple_24: return std::make_unique<TCipher_3TDES>();
    case craNone: break;
  }
  return nullptr;
}

int32_t BlockSizeOf(TVLRCryptoAlgorithm algorithm) {
  switch (algorithm) {
    case craBlowfish:
    case craDES_Single_8:
    case craDES_Double_8:
    case craDES_Triple_8: return 8;
    case craDES_Triple_24: return 24;
    default: return 16;
  }
}

// A password becomes the 16-byte RipeMD-128 digest for the two "_128"
// algorithms, the 32-byte RipeMD-256 digest for all others.
TCryptoHashClass HashOf(TVLRCryptoAlgorithm algorithm) {
  return algorithm == craRijndael_128 || algorithm == craTwofish_128 ? THash_RipeMD128::Class()
                                                                     : THash_RipeMD256::Class();
}

// The secret of a crypto info: the password, or the raw key when there is none.
AnsiStringView Secret(const TVLRCryptoInfo& info) {
  if (!info.Password.empty()) return info.Password.View();
  return {reinterpret_cast<const char*>(info.KeyInfo.Key), std::min<size_t>(info.KeyInfo.KeySize, kMaxCryptoKeySize)};
}

size_t VectorSize(const TVLRCryptoInfo& info) {
  return info.UseInitVector ? std::min<size_t>(info.InitVectorSize, kMaxCryptoInitVectorSize) : 0;
}

// What a cipher is made from: the algorithm, the password or raw key and the
// vector actually used. Kept with the cipher, so that a page costs no new
// digest of the password: equal parameters get the same cipher.
class TCipherParameters {
 public:
  TCipherParameters() = default;
  explicit TCipherParameters(const TVLRCryptoInfo& info)
      : FAlgorithm(info.CryptoAlgorithm), FPassword(!info.Password.empty()) {
    const AnsiStringView secret = Secret(info);
    const size_t vector_size = VectorSize(info);
    FSecretSize = secret.size();
    FBytes.Reset(FSecretSize + vector_size);
    if (FBytes.size() == 0) return;
    std::memcpy(FBytes.data(), secret.data(), FSecretSize);
    std::memcpy(FBytes.data() + FSecretSize, info.InitVector, vector_size);
  }

  bool Matches(const TVLRCryptoInfo& info) const {
    const AnsiStringView secret = Secret(info);
    const size_t vector_size = VectorSize(info);
    if (info.CryptoAlgorithm != FAlgorithm || info.Password.empty() == FPassword || secret.size() != FSecretSize ||
        FSecretSize + vector_size != FBytes.size())
      return false;
    uint8_t diff = 0;  // no early exit: the time does not tell where secrets differ
    for (size_t i = 0; i < FSecretSize; ++i) diff |= FBytes.data()[i] ^ static_cast<uint8_t>(secret[i]);
    for (size_t i = 0; i < vector_size; ++i) diff |= FBytes.data()[FSecretSize + i] ^ info.InitVector[i];
    return diff == 0;
  }

 private:
  TVLRCryptoAlgorithm FAlgorithm = craNone;
  bool FPassword = false;
  size_t FSecretSize = 0;
  TWipingBuffer FBytes;  // the secret, then the vector
};

// A new cipher keyed by the info, at the start of a message. A password's
// digest is the key material (16 or 32 bytes), wiped once the key is set.
std::unique_ptr<TCryptoCipher> MakeCipher(const TVLRCryptoInfo& info) {
  std::unique_ptr<TCryptoCipher> cipher = CreateCipher(info.CryptoAlgorithm);
  AnsiString material;
  if (!info.Password.empty()) {
    material = TCryptoHash::CalcBuffer(HashOf(info.CryptoAlgorithm), info.Password.data(),
                                       static_cast<int32_t>(info.Password.size()));
  } else {
    material.assign(Secret(info));
  }
  cipher->Init(material.data(), static_cast<int32_t>(material.size()), info.InitVector,
               static_cast<int32_t>(VectorSize(info)), 0xFF);
  WipeBinary(material);
  return cipher;
}

// The keyed and initialised ciphers of the keys this thread used last. Each
// entry holds a key schedule and its secret; all are wiped when dropped or
// when the thread ends.
class TCipherCache {
 public:
  // A cipher keyed by the info, at the start of a message.
  TCryptoCipher& Get(const TVLRCryptoInfo& info) {
    ++FClock;
    for (TEntry& entry : FEntries) {
      if (entry.Cipher && entry.Parameters.Matches(info)) {
        entry.LastUse = FClock;
        TCryptoCipherInternal::Restart(*entry.Cipher);
        return *entry.Cipher;
      }
    }
    std::unique_ptr<TCryptoCipher> cipher = MakeCipher(info);
    TEntry& victim = *std::min_element(FEntries.begin(), FEntries.end(),
                                       [](const TEntry& a, const TEntry& b) { return a.LastUse < b.LastUse; });
    victim.Cipher = std::move(cipher);
    victim.Parameters = TCipherParameters(info);
    victim.LastUse = FClock;
    return *victim.Cipher;
  }

 private:
  struct TEntry {
    TCipherParameters Parameters;
    std::unique_ptr<TCryptoCipher> Cipher;
    uint64_t LastUse = 0;
  };
  std::array<TEntry, 4> FEntries;
  uint64_t FClock = 0;
};

TCipherCache& ThreadCipherCache() {
  thread_local TCipherCache cache;
  return cache;
}

// The cipher of the info at the start of a message, in its mode, after the
// checks every call makes before any byte changes; null for craNone.
TCryptoCipher* ReadyCipher(const TVLRCryptoInfo& info, int32_t size) {
  if (info.CryptoAlgorithm == craNone) return nullptr;
  MarkEncryptionInUse();
  if (info.CryptoAlgorithm > kMaxCryptoAlgorithm) {
    RaiseVLR(10027, SUnknownCryptoAlgorithm, {int32_t{info.CryptoAlgorithm}});
  }
  if (info.CryptoMode > kMaxCryptoMode) RaiseVLR(10028, SUnknownCryptoMode, {int32_t{info.CryptoMode}});
  const TCipherMode mode = kCipherModes[info.CryptoMode];
  // ECB cannot take a partial block: refuse before any byte changes.
  const int32_t block = BlockSizeOf(info.CryptoAlgorithm);
  if (mode == cmECBx && size > 0 && size % block != 0) {
    throw ECryptoException(Format(SCipherMessageLength, {IntToStr(cmECBx), block}));
  }
  TCryptoCipher& cipher = ThreadCipherCache().Get(info);
  cipher.SetMode(mode);
  return &cipher;
}

void CodeBuffer(const TVLRCryptoInfo& info, void* buffer, int32_t size, bool encode) {
  TCryptoCipher* cipher = ReadyCipher(info, size);
  if (cipher == nullptr) return;
  if (encode) {
    cipher->Encode(buffer, buffer, size);
  } else {
    cipher->Decode(buffer, buffer, size);
  }
}

}  // namespace

TVLRCryptoInfo::~TVLRCryptoInfo() {
  SecureZero(&KeyInfo, sizeof(KeyInfo));
  SecureZero(InitVector, sizeof(InitVector));
}

void EncryptBuffer(const TVLRCryptoInfo& crypto_info, void* buffer, int32_t size) {
  CodeBuffer(crypto_info, buffer, size, true);
}

void DecryptBuffer(const TVLRCryptoInfo& crypto_info, void* buffer, int32_t size) {
  CodeBuffer(crypto_info, buffer, size, false);
}

void EncryptBuffers(const TVLRCryptoInfo& crypto_info, std::span<uint8_t* const> buffers, int32_t size) {
  if (buffers.empty()) return;
  TCryptoCipher* cipher = ReadyCipher(crypto_info, size);
  if (cipher == nullptr) return;
  TCryptoCipherInternal::EncodeMessages(*cipher, buffers.data(), static_cast<int32_t>(buffers.size()), size);
}

void MakeCryptoHeader(const TVLRCryptoInfo& crypto_info, TVLRCryptoHeader& header) {
  if (crypto_info.CryptoAlgorithm == craNone) {
    header.CryptoAlgorithm = craNone;
    return;
  }
  // Built in a copy, so that a refused algorithm, mode or size leaves the
  // caller's header as it was.
  TVLRCryptoHeader made = header;
  made.CryptoAlgorithm = crypto_info.CryptoAlgorithm;
  FillRandomBuffer(made.ControlBlock.Data, sizeof(made.ControlBlock.Data));
  made.ControlBlockCRC = CalcCRC32(0, made.ControlBlock.Data, sizeof(made.ControlBlock.Data));
  made.CryptoMode = crypto_info.CryptoMode;
  try {
    EncryptBuffer(crypto_info, made.ControlBlock.Data, sizeof(made.ControlBlock.Data));
  } catch (...) {
    SecureZero(&made, sizeof(made));
    throw;
  }
  made.CryptoAskPassword = crypto_info.Password.empty() ? 0 : 1;
  header = made;
}

bool IsCryptoHeaderValid(const TVLRCryptoHeader& header, const TVLRCryptoInfo& crypto_info) {
  if (crypto_info.CryptoAlgorithm == craNone) return true;
  TVLRCryptoControlBlock plain = header.ControlBlock;
  bool valid = false;
  try {
    DecryptBuffer(crypto_info, plain.Data, sizeof(plain.Data));
    valid = CalcCRC32(0, plain.Data, sizeof(plain.Data)) == header.ControlBlockCRC;
  } catch (...) {
    SecureZero(&plain, sizeof(plain));
    throw;
  }
  SecureZero(&plain, sizeof(plain));
  return valid;
}

void FillRandomBuffer(void* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return;
  OsRandomBytes(buffer, static_cast<size_t>(size));
}

uint32_t CalcCRC32(uint32_t start, const void* buffer, int32_t size) {
  if (size < 0) throw ERangeError(SRangeError);
  return CRC32(start, buffer, size);
}

}  // namespace vlr
