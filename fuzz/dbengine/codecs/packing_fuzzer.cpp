// Unpacks arbitrary bytes as a packed buffer (an internal file of a
// database) or a packed stream (a backup body), with and without a cipher.
// The input is:
//   0      bits 0-1 compression (none, ZLIB, BZIP, PPM), bit 2 cipher,
//          bit 3 stream instead of buffer, bits 4-7 the mode (modulo 10)
//   1      cipher algorithm (1 + byte modulo 12), 2: cipher mode (modulo 9)
//          and bit 7 for a password instead of a raw key
//   3      the stream's block size (u16, plus 1)
//   5      the packed bytes
// Key and password are fixed, so the seeds decipher. The buffer routine
// raises nothing for arguments in range; the stream routine and the ciphers
// (ECB with a partial block) raise EVLRException and ECryptoException only.
// What unpacks must pack again and unpack to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dbengine/codecs/vlr_crypto_cipher.h"
#include "dbengine/codecs/vlr_memory_stream.h"
#include "dbengine/codecs/vlr_packing.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "fuzz/fuzz_target.h"
#include "platform/rtl/streams.h"

namespace packing_fuzzer {

using TBytes = std::vector<uint8_t>;

constexpr size_t kFixedSize = 5;
constexpr int64_t kRoundTripLimit = 256 * 1024;
constexpr char kSecret[] = "packing fuzz key 0123456789abcdef";

struct TSettings {
  vlr::TVLRCryptoInfo Crypto;
  vlr::TVLRCompressionAlgorithm Algorithm = vlr::acaNone;
  uint8_t Mode = 0;
  bool Stream = false;
  int32_t BlockSize = 1;
};

TSettings Parse(const uint8_t* data) {
  TSettings s;
  s.Algorithm = static_cast<vlr::TVLRCompressionAlgorithm>(data[0] & 3);
  s.Mode = static_cast<uint8_t>((data[0] >> 4) % 10);
  // PPM packs only with modes 1 to 9.
  if (s.Algorithm == vlr::acaPPM && s.Mode == 0) s.Mode = 1;
  s.Stream = (data[0] & 8) != 0;
  if (data[0] & 4) {
    s.Crypto.CryptoAlgorithm = static_cast<vlr::TVLRCryptoAlgorithm>(1 + data[1] % vlr::kMaxCryptoAlgorithm);
    s.Crypto.CryptoMode = static_cast<vlr::TVLRCryptoMode>((data[2] & 127) % (vlr::kMaxCryptoMode + 1));
    if (data[2] & 128) {
      s.Crypto.Password = std::string_view(kSecret, sizeof(kSecret) - 1);
    } else {
      std::memcpy(s.Crypto.KeyInfo.Key, kSecret, 32);
      s.Crypto.KeyInfo.KeySize = 32;
    }
  }
  s.BlockSize = 1 + (data[3] | data[4] << 8);
  return s;
}

TBytes MemoryBytes(TStream& stream) {
  TBytes bytes(static_cast<size_t>(stream.GetSize()));
  stream.SetPosition(0);
  if (!bytes.empty()) VLR_FUZZ_CHECK(stream.Read(bytes.data(), static_cast<int32_t>(bytes.size())) == static_cast<int32_t>(bytes.size()));
  return bytes;
}

// A packed buffer in a block of the memory manager, as the routines take it.
void* ManagerCopy(const uint8_t* data, size_t size) {
  if (size == 0) return nullptr;
  void* block = vlr::MemoryManager()->GetMem(static_cast<int64_t>(size));
  std::memcpy(block, data, size);
  return block;
}

void FreeBlock(void*& block) {
  if (block != nullptr) vlr::MemoryManager()->FreeAndNilMem(block);
}

// Frees the block it ends with, also when the routine raises.
struct TBlockGuard {
  void*& Block;
  const void* Keep;  // not a block of the manager
  ~TBlockGuard() {
    if (Block != Keep) FreeBlock(Block);
  }
};

// Unpacks a buffer; the bytes, or false with the buffer gone.
bool UnpackBuffer(const TSettings& s, const uint8_t* packed, size_t packed_size, TBytes& plain) {
  void* buffer = ManagerCopy(packed, packed_size);
  const TBlockGuard guard{buffer, packed};
  auto size = static_cast<int32_t>(packed_size);
  const bool done = vlr::DecryptAndDecompressBuffer(s.Crypto, s.Algorithm, s.Mode, size, buffer);
  if (done) {
    VLR_FUZZ_CHECK(size >= 0 && (size == 0) == (buffer == nullptr));
    plain.assign(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
  } else if (s.Algorithm != vlr::acaNone && (s.Crypto.CryptoAlgorithm == vlr::craNone || packed_size >= 9)) {
    VLR_FUZZ_CHECK(buffer == nullptr && size == 0);
  } else {
    // A damaged cipher-only buffer, and one too short for the checksum and
    // the size field, stays as it came.
    VLR_FUZZ_CHECK(size == static_cast<int32_t>(packed_size) &&
                   std::memcmp(buffer, packed, packed_size) == 0);
  }
  return done;
}

void FuzzBuffer(const TSettings& s, const uint8_t* packed, size_t packed_size) {
  TBytes plain;
  if (!UnpackBuffer(s, packed, packed_size, plain) || plain.empty() ||
      static_cast<int64_t>(plain.size()) > kRoundTripLimit) {
    return;
  }
  int32_t repacked_size = 0;
  void* repacked = nullptr;
  const TBlockGuard guard{repacked, plain.data()};
  vlr::CompressAndEncryptBuffer(s.Crypto, s.Algorithm, s.Mode, repacked_size, repacked,
                                static_cast<int32_t>(plain.size()), plain.data());
  TBytes again;
  const bool done = UnpackBuffer(s, static_cast<uint8_t*>(repacked), static_cast<size_t>(repacked_size), again);
  VLR_FUZZ_CHECK(done && again == plain);
}

TBytes UnpackStream(const TSettings& s, const uint8_t* packed, size_t packed_size) {
  TMemoryStream source;
  FuzzFill(source, packed, packed_size);
  vlr::TVLRMemoryStream target;
  vlr::DecryptAndDecompressStream(s.Crypto, s.Algorithm, s.Mode, {}, target, source, s.BlockSize);
  return MemoryBytes(target);
}

void FuzzStream(const TSettings& s, const uint8_t* packed, size_t packed_size) {
  const TBytes plain = UnpackStream(s, packed, packed_size);
  if (static_cast<int64_t>(plain.size()) > kRoundTripLimit) return;
  vlr::TVLRMemoryStream source;
  FuzzFill(source, plain.data(), plain.size());
  TMemoryStream repacked;
  vlr::CompressAndEncryptStream(s.Crypto, s.Algorithm, s.Mode, {}, repacked, source, s.BlockSize);
  const TBytes bytes = MemoryBytes(repacked);
  VLR_FUZZ_CHECK(UnpackStream(s, bytes.data(), bytes.size()) == plain);
}

void FuzzOne(const uint8_t* data, size_t size) {
  static vlr::TMemoryManagerUsage usage;
  if (size < kFixedSize) return;
  const TSettings s = Parse(data);
  try {
    if (s.Stream) {
      FuzzStream(s, data + kFixedSize, size - kFixedSize);
    } else {
      FuzzBuffer(s, data + kFixedSize, size - kFixedSize);
    }
  } catch (const vlr::EVLRException&) {
  } catch (const vlr::ECryptoException&) {
  }
}

// A text packed by the writers as a buffer and as a stream, for each
// compression with and without a cipher.
std::vector<TFuzzSeed> Seeds() {
  static vlr::TMemoryManagerUsage usage;
  std::string text;
  for (int i = 0; i < 50; ++i) text += "packed row " + std::to_string(i * 13) + " of the internal file\n";
  struct TCase {
    const char* Name;
    uint8_t Flags;  // byte 0
    uint8_t CryptoAlgorithm;
    uint8_t CryptoMode;
  };
  static constexpr TCase kCases[] = {
      {"buffer-zlib", vlr::acaZLIB | 6 << 4, 0, 0},
      {"buffer-bzip-rijndael128-cbc", vlr::acaBZIP | 4 | 9 << 4, vlr::craRijndael_128 - 1, vlr::acmCBC},
      {"buffer-ppm-blowfish-cfb-password", vlr::acaPPM | 4 | 3 << 4, vlr::craBlowfish - 1, vlr::acmCFB | 128},
      {"buffer-twofish-ofb", 4, vlr::craTwofish_256 - 1, vlr::acmOFB},
      {"stream-zlib", vlr::acaZLIB | 8 | 1 << 4, 0, 0},
      {"stream-ppm-des3-cfb8", vlr::acaPPM | 8 | 4 | 2 << 4, vlr::craDES_Triple_24 - 1, vlr::acmCFB8},
      {"stream-square-cts", 8 | 4, vlr::craSquare - 1, vlr::acmCTS},
  };
  std::vector<TFuzzSeed> seeds;
  for (const TCase& c : kCases) {
    TBytes input = {c.Flags, c.CryptoAlgorithm, c.CryptoMode, 0xFF, 0x01};  // blocks of 512 bytes
    const TSettings s = Parse(input.data());
    if (s.Stream) {
      vlr::TVLRMemoryStream source;
      FuzzFill(source, text.data(), text.size());
      TMemoryStream packed;
      vlr::CompressAndEncryptStream(s.Crypto, s.Algorithm, s.Mode, {}, packed, source, s.BlockSize);
      const TBytes bytes = MemoryBytes(packed);
      input.insert(input.end(), bytes.begin(), bytes.end());
    } else {
      int32_t packed_size = 0;
      void* packed = nullptr;
      vlr::CompressAndEncryptBuffer(s.Crypto, s.Algorithm, s.Mode, packed_size, packed,
                                    static_cast<int32_t>(text.size()), text.data());
      input.insert(input.end(), static_cast<uint8_t*>(packed), static_cast<uint8_t*>(packed) + packed_size);
      FreeBlock(packed);
    }
    seeds.push_back({c.Name, std::move(input)});
  }
  return seeds;
}

}  // namespace packing_fuzzer

VLR_FUZZ_TARGET(packing, packing_fuzzer::FuzzOne, packing_fuzzer::Seeds)
