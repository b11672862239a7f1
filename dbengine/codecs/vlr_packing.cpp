/*
 * Turns a buffer into its packed form and back, with compression applied before encryption and
 * undone after decryption. The CRC covers the plain bytes, so unpacking has to decrypt before it
 * can compare. Both entry points check their arguments first, then pick a path by whether
 * compression, a cipher or both are set. Results are built in a TVLRStreamBlock and released to
 * the caller only when complete, so an early return hands out no half-built block.
 */
#include "dbengine/codecs/vlr_packing.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "dbengine/codecs/vlr_stream_internal.h"
#include "dbengine/codecs/vlr_stream_messages.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/foundation/vlr_stream_routines.h"

namespace vlr {

namespace {

// Codes of the four range checks, packing or unpacking.
struct TRangeCodes {
  int32_t Algorithm, Mode, CryptoAlgorithm, CryptoMode;
};

// When several arguments are out of range, the order of the tests decides which code is raised:
// algorithm, mode, crypto algorithm, crypto mode.
void ValidateArguments(const TVLRCryptoInfo& crypto_info, TVLRCompressionAlgorithm algorithm, uint8_t mode,
                       const TRangeCodes& codes) {
  if (algorithm > acaPPM) RaiseVLR(codes.Algorithm, SInvalidCompressionAlgorithm, {algorithm});
  if (mode > 9) RaiseVLR(codes.Mode, SInvalidCompressionMode, {mode});
  if (crypto_info.CryptoAlgorithm > kMaxCryptoAlgorithm) {
    RaiseVLR(codes.CryptoAlgorithm, SInvalidCryptoAlgorithm, {crypto_info.CryptoAlgorithm});
  }
  if (crypto_info.CryptoMode > kMaxCryptoMode) RaiseVLR(codes.CryptoMode, SInvalidCryptoMode, {crypto_info.CryptoMode});
}

void FreeCallersBuffer(int32_t& size, void*& buffer) {
  FreeContainerBlock(buffer);
  size = 0;
}

constexpr TRangeCodes kPackCodes{12246, 12247, 12248, 12249};
constexpr TRangeCodes kUnpackCodes{12250, 12251, 12252, 12253};

}  // namespace

void CompressAndEncryptBuffer(const TVLRCryptoInfo& crypto_info, TVLRCompressionAlgorithm algorithm, uint8_t mode,
                              int32_t& packed_size, void*& packed_buffer, int32_t size, void* buffer) {
  ValidateArguments(crypto_info, algorithm, mode, kPackCodes);
  const bool cipher = crypto_info.CryptoAlgorithm != craNone;
  if ((algorithm == acaNone && !cipher) || size <= 0 || buffer == nullptr) {
    // The result aliases the input here, so a caller that freed both pointers would free one block
    // twice.
    packed_buffer = buffer;
    packed_size = size;
    return;
  }
  if (algorithm == acaNone) {
    // Keeps size + 4 within int32_t, the type of packed_size.
    if (size > std::numeric_limits<int32_t>::max() - 4) {
      RaiseVLR(12254, SCompressBufferFailed, {algorithm, mode, size, 0});
    }
    TVLRStreamBlock packed(static_cast<int64_t>(size) + 4);
    // The CRC stays outside the enciphered range, so unpacking can read it without the key.
    // Encryption runs on the copy, which leaves the caller's data plain.
    PutLE(packed.Data(), CalcCRC32(0, buffer, size));
    std::memcpy(packed.Data() + 4, buffer, static_cast<size_t>(size));
    EncryptBuffer(crypto_info, packed.Data() + 4, size);
    packed_size = size + 4;
    packed_buffer = packed.Release();
    return;
  }
  TVLRHeapBuffer compressed;
  int32_t compressed_size = 0;
  // Four bytes for the uncompressed size, plus four for the CRC when a cipher is set.
  const int32_t header = cipher ? 8 : 4;
  if (!CompressBuffer(algorithm, mode, buffer, size, compressed, compressed_size) ||
      compressed_size > std::numeric_limits<int32_t>::max() - header) {
    RaiseVLR(12254, SCompressBufferFailed, {algorithm, mode, size, compressed_size});
  }
  TVLRStreamBlock packed(static_cast<int64_t>(compressed_size) + header);
  // With 100 compressed bytes and a cipher the block has 108 bytes, body starts at 4, and CRC and
  // cipher cover 104 bytes. Without a cipher the block has 104 bytes and body starts at 0.
  uint8_t* body = packed.Data() + header - 4;  // the size field and the compressed bytes
  PutLE(body, size);
  std::memcpy(body + 4, compressed.get(), static_cast<size_t>(compressed_size));
  DropHeapBuffer(compressed, compressed_size, cipher);
  if (cipher) {
    // Must come after the size field and data are in place and before EncryptBuffer overwrites
    // them.
    PutLE(packed.Data(), CalcCRC32(0, body, compressed_size + 4));
    EncryptBuffer(crypto_info, body, compressed_size + 4);
  }
  packed_size = compressed_size + header;
  packed_buffer = packed.Release();
}

namespace {

// Decompresses the size field and the compressed bytes that follow it into a
// new manager block; false when the data do not give exactly that size.
bool Decompress(TVLRCompressionAlgorithm algorithm, const uint8_t* body, int32_t body_size, bool wipe,
                int32_t& size, void*& buffer) {
  // Reads four bytes at once, so callers must pass at least that many; both ensure 5 or more.
  // Packing stores no size of 0 or below, so such a value means damage.
  const int32_t expected = GetLE<int32_t>(body);
  if (expected <= 0 || body_size <= 4) return false;
  TVLRHeapBuffer plain;
  // Goes in as the stored size and is compared again after the call, so a result of another length
  // fails.
  int32_t plain_size = expected;
  bool done = false;
  try {
    done = DecompressBuffer(algorithm, body + 4, body_size - 4, plain, plain_size);
  } catch (const std::exception&) {
    // An exception counts as damage. Letting it through would skip the freeing of the packed
    // buffer in UnpackCompressed.
    done = false;
  }
  if (!done || plain_size != expected) {
    DropHeapBuffer(plain, plain_size, wipe);
    return false;
  }
  TVLRStreamBlock result(plain_size);
  std::memcpy(result.Data(), plain.get(), static_cast<size_t>(plain_size));
  DropHeapBuffer(plain, plain_size, wipe);
  buffer = result.Release();
  size = plain_size;
  return true;
}

bool UnpackCompressedAndCiphered(const TVLRCryptoInfo& crypto_info, TVLRCompressionAlgorithm algorithm,
                                 int32_t& size, void*& buffer) {
  // Nine bytes are the CRC, the size field and one compressed byte.
  if (size < 9) return false;
  const auto* packed = static_cast<const uint8_t*>(buffer);
  // The CRC and body_size must be taken before FreeCallersBuffer, which releases the block packed
  // points into and sets size to 0.
  const uint32_t stored_crc = GetLE<uint32_t>(packed);
  const int32_t body_size = size - 4;
  TVLRStreamBlock body(body_size);
  std::memcpy(body.Data(), packed + 4, static_cast<size_t>(body_size));
  FreeCallersBuffer(size, buffer);
  DecryptBuffer(crypto_info, body.Data(), body_size);
  if (CalcCRC32(0, body.Data(), body_size) != stored_crc) return false;
  return Decompress(algorithm, body.Data(), body_size, true, size, buffer);
}

bool UnpackCompressed(TVLRCompressionAlgorithm algorithm, int32_t& size, void*& buffer) {
  // Fewer than 5 bytes hold no size field and no data.
  int32_t result_size = 0;
  void* result = nullptr;
  // The result goes to locals because size and buffer still describe the packed block, which is
  // being read here and freed below on success and failure alike.
  const bool done = size >= 5 && Decompress(algorithm, static_cast<const uint8_t*>(buffer), size, false,
                                            result_size, result);
  FreeCallersBuffer(size, buffer);
  if (!done) return false;
  buffer = result;
  size = result_size;
  return true;
}

bool UnpackCiphered(const TVLRCryptoInfo& crypto_info, int32_t& size, void*& buffer) {
  if (size <= 4) return false;
  const auto* packed = static_cast<const uint8_t*>(buffer);
  const int32_t data_size = size - 4;
  TVLRStreamBlock data(data_size);
  // Decrypting a copy leaves the caller's buffer as it was when the CRC does not match.
  std::memcpy(data.Data(), packed + 4, static_cast<size_t>(data_size));
  DecryptBuffer(crypto_info, data.Data(), data_size);
  if (CalcCRC32(0, data.Data(), data_size) != GetLE<uint32_t>(packed)) return false;
  // The stored CRC was read through packed just above, so the block can go only now.
  FreeCallersBuffer(size, buffer);
  buffer = data.Release();
  size = data_size;
  return true;
}

}  // namespace

bool DecryptAndDecompressBuffer(const TVLRCryptoInfo& crypto_info, TVLRCompressionAlgorithm algorithm, uint8_t mode,
                                int32_t& size, void*& buffer) {
  ValidateArguments(crypto_info, algorithm, mode, kUnpackCodes);
  if (size <= 0 || buffer == nullptr) {
    FreeCallersBuffer(size, buffer);
    return true;
  }
  const bool cipher = crypto_info.CryptoAlgorithm != craNone;
  if (algorithm == acaNone && !cipher) return true;
  if (algorithm != acaNone && cipher) return UnpackCompressedAndCiphered(crypto_info, algorithm, size, buffer);
  if (algorithm != acaNone) return UnpackCompressed(algorithm, size, buffer);
  return UnpackCiphered(crypto_info, size, buffer);
}

}  // namespace vlr
