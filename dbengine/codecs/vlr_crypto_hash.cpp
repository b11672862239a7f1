/*
 * Drives block hashes over memory, streams and files, and derives masks of a chosen length from
 * them. Init, any number of Calc calls and Done must run in that order; they collect input into
 * whole blocks and hand these to the derived class through InitState, TransformBlock and
 * FinishState. The static functions run this sequence on an instance they create and encode the
 * digest with the given format. KDF2 and KDFx call the hash repeatedly to build a mask, and MGF1
 * and MGFx are the same derivations without a seed.
 */
#include "vlr_crypto_hash.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/exception.h"
#include "vlr_crypto_messages.h"

namespace vlr {

namespace {

// Shifting rather than copying memory fixes the byte order on every platform: 0x01020304 is
// appended as 01 02 03 04.
void AppendBE32(AnsiString& out, uint32_t v) {
  const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                         static_cast<char>(v)};
  out.append(bytes, 4);
}

AnsiStringView View(const void* data, int32_t size) {
  if (data == nullptr || size <= 0) return {};
  return AnsiStringView(static_cast<const char*>(data), static_cast<size_t>(size));
}

// The raw digest of the bytes, wiping the hash's working copy.
AnsiString RawDigest(TCryptoHashClass hash_class, AnsiStringView data) {
  // No format is passed, so the copy format applies and the result is the digest's own bytes.
  return TCryptoHash::CalcBuffer(hash_class, data.data(), static_cast<int32_t>(data.size()));
}

}  // namespace

TCryptoHash::~TCryptoHash() {
  WipeBuffer(FCount, sizeof(FCount));
  FBuffer.Reset(0);
}

// FPaddingByte is left alone, so a value set before Init still holds for this computation.
void TCryptoHash::Init() {
  FBufferIndex = 0;
  FBufferSize = BlockSize();
  FBuffer.Reset(static_cast<size_t>(FBufferSize));
  std::memset(FCount, 0, sizeof(FCount));
  InitState();
}

void TCryptoHash::Calc(const void* data, int32_t size) {
  // Empty input returns before the initialization check; KDFx relies on this when its mask is
  // still empty.
  if (size <= 0) return;
  if (FBuffer.data() == nullptr) throw ECryptoException(SHashNotInitialized);
  // 8 * size bits, carried through the eight words of the counter.
  uint64_t add = static_cast<uint64_t>(size) * 8;
  // Each word takes 32 bits of add plus the carry from the word below. With word 0 at 0xFFFFFFF8,
  // one more byte adds 8, leaves 0 there and carries 1 into word 1.
  for (uint32_t& word : FCount) {
    const uint64_t sum = uint64_t{word} + (add & 0xFFFFFFFFu);
    word = static_cast<uint32_t>(sum);
    add = (add >> 32) + (sum >> 32);
  }
  // A carry left after the eighth word means the message has reached 2^256 bits, more than the
  // counter can hold.
  if (add != 0) throw ECryptoException(SHashTooManyBits);

  const auto* p = static_cast<const uint8_t*>(data);
  if (FBufferIndex > 0) {
    // Strictly less: input that exactly fills the block goes on to be compressed, so FBufferIndex
    // stays below FBufferSize between calls. For a 64-byte block holding 60 bytes, 100 new bytes
    // give 4 to fill it, one whole block of 64, and 32 left in the buffer.
    if (FBufferIndex + size < FBufferSize) {
      std::memcpy(FBuffer.data() + FBufferIndex, p, static_cast<size_t>(size));
      FBufferIndex += size;
      return;
    }
    const int32_t fill = FBufferSize - FBufferIndex;
    std::memcpy(FBuffer.data() + FBufferIndex, p, static_cast<size_t>(fill));
    TransformBlock(FBuffer.data());
    p += fill;
    size -= fill;
    FBufferIndex = 0;
  }
  // Whole blocks are compressed straight from the caller's memory, without passing through
  // FBuffer.
  for (; size >= FBufferSize; p += FBufferSize, size -= FBufferSize) TransformBlock(p);
  if (size > 0) std::memcpy(FBuffer.data(), p, static_cast<size_t>(size));
  FBufferIndex = size;
}

void TCryptoHash::Done() {
  if (FBuffer.data() == nullptr) throw ECryptoException(SHashNotInitialized);
  // Must run before the buffer is released, since the bytes of the last partial block are still in
  // it.
  FinishState();
  FBuffer.Reset(0);
  FBufferSize = 0;
  FBufferIndex = 0;
}

AnsiString TCryptoHash::DigestStr(TCryptoFormatClass format) const {
  return FormatOf(format).Encode(Digest(), DigestSize());
}

AnsiString TCryptoHash::CalcBuffer(TCryptoHashClass hash_class, const void* buffer, int32_t size,
                                   TCryptoFormatClass format) {
  // The unique_ptr frees the instance even if Calc throws.
  const std::unique_ptr<TCryptoHash> hash = hash_class();
  hash->Init();
  hash->Calc(buffer, size);
  hash->Done();
  return hash->DigestStr(format);
}

AnsiString TCryptoHash::CalcBinary(TCryptoHashClass hash_class, AnsiStringView data, TCryptoFormatClass format) {
  return CalcBuffer(hash_class, data.data(), static_cast<int32_t>(data.size()), format);
}

AnsiString TCryptoHash::CalcStream(TCryptoHashClass hash_class, TStream& stream, int64_t size,
                                   TCryptoFormatClass format, ICryptoProgress* progress) {
  const std::unique_ptr<TCryptoHash> hash = hash_class();
  hash->Init();
  if (size < 0) {
    stream.SetPosition(0);
    size = stream.GetSize();
  }
  // Pieces that are multiples of the block size let Calc skip its buffer: 8192 bytes are 128
  // blocks of 64.
  CodeStreamPieces(stream, size, kHashStreamBufferSize, hash->BlockSize(), progress,
                   [&hash](uint8_t* data, int32_t n) { hash->Calc(data, n); });
  hash->Done();
  return hash->DigestStr(format);
}

AnsiString TCryptoHash::CalcFile(TCryptoHashClass hash_class, const WideString& file_name, TCryptoFormatClass format,
                                 ICryptoProgress* progress) {
  TFileStream file(file_name, fmOpenRead | fmShareDenyNone);
  // The size is read once after opening, so bytes appended later by another process are not
  // hashed.
  return CalcStream(hash_class, file, file.GetSize(), format, progress);
}

// Appends whole digests until the mask is long enough, then cuts it. With a 16-byte digest and a
// mask_size of 40, counters 0, 1 and 2 give 48 bytes, of which the last 8 are dropped.
AnsiString TCryptoHash::KDF2(TCryptoHashClass hash_class, const void* data, int32_t data_size, const void* seed,
                             int32_t seed_size, int32_t mask_size, TCryptoFormatClass format) {
  AnsiString mask;
  for (uint32_t counter = 0; static_cast<int32_t>(mask.size()) < mask_size; ++counter) {
    AnsiString input(View(data, data_size));
    AppendBE32(input, counter);
    input.append(View(seed, seed_size));
    AnsiString digest = RawDigest(hash_class, input);
    WipeBinary(input);
    // Without this exit the mask would never grow and the loop would not end.
    if (digest.empty()) break;  // a hash without a digest
    mask += digest;
    WipeBinary(digest);
  }
  // The max keeps a negative mask_size from becoming a huge size_t; the result is then empty.
  mask.resize(static_cast<size_t>(std::max(mask_size, 0)));
  AnsiString result = FormatOf(format).Encode(mask);
  WipeBinary(mask);
  return result;
}

AnsiString TCryptoHash::KDF2(TCryptoHashClass hash_class, AnsiStringView data, AnsiStringView seed, int32_t mask_size,
                             TCryptoFormatClass format) {
  return KDF2(hash_class, data.data(), static_cast<int32_t>(data.size()), seed.data(),
              static_cast<int32_t>(seed.size()), mask_size, format);
}

// With no seed the hash input is data followed by the counter from 0, which is the standard MGF1
// construction.
AnsiString TCryptoHash::MGF1(TCryptoHashClass hash_class, const void* data, int32_t data_size, int32_t mask_size,
                             TCryptoFormatClass format) {
  return KDF2(hash_class, data, data_size, nullptr, 0, mask_size, format);
}

AnsiString TCryptoHash::MGF1(TCryptoHashClass hash_class, AnsiStringView data, int32_t mask_size,
                             TCryptoFormatClass format) {
  return KDF2(hash_class, data, {}, mask_size, format);
}

// Runs one complete hash for each output byte and feeds it the bytes made so far, so the bytes
// must be computed in order and the cost grows faster than mask_size.
AnsiString TCryptoHash::KDFx(TCryptoHashClass hash_class, const void* data, int32_t data_size, const void* seed,
                             int32_t seed_size, int32_t mask_size, TCryptoFormatClass format, uint32_t index) {
  const AnsiStringView data_view = View(data, data_size), seed_view = View(seed, seed_size);
  AnsiString tail;  // BE32(index) || BE32(seed size) || seed || BE32(data size) || data
  AppendBE32(tail, index);
  // The lengths keep the seed and data apart: seed "ab" with data "c" and seed "a" with data "bc"
  // give different input.
  AppendBE32(tail, static_cast<uint32_t>(seed_view.size()));
  tail.append(seed_view);
  AppendBE32(tail, static_cast<uint32_t>(data_view.size()));
  tail.append(data_view);
  AnsiString mask;
  for (int32_t i = 0; i < mask_size; ++i) {
    const std::unique_ptr<TCryptoHash> hash = hash_class();
    hash->Init();
    AnsiString counter;
    AppendBE32(counter, static_cast<uint32_t>(i));
    hash->Calc(counter.data(), 4);
    hash->Calc(mask.data(), static_cast<int32_t>(mask.size()));
    hash->Calc(tail.data(), static_cast<int32_t>(tail.size()));
    hash->Done();
    uint8_t folded = 0;
    // Folds the whole digest into one byte by XOR; digest bytes 0x12 and 0x34 alone would give
    // 0x26.
    for (int32_t k = 0; k < hash->DigestSize(); ++k) folded ^= hash->Digest()[k];
    mask.push_back(static_cast<char>(folded));
  }
  AnsiString result = FormatOf(format).Encode(mask);
  WipeBinary(mask);
  WipeBinary(tail);
  return result;
}

AnsiString TCryptoHash::KDFx(TCryptoHashClass hash_class, AnsiStringView data, AnsiStringView seed, int32_t mask_size,
                             TCryptoFormatClass format, uint32_t index) {
  return KDFx(hash_class, data.data(), static_cast<int32_t>(data.size()), seed.data(),
              static_cast<int32_t>(seed.size()), mask_size, format, index);
}

// An absent seed still adds its length to the hash input, as four zero bytes. Different index
// values give different hash input for the same data.
AnsiString TCryptoHash::MGFx(TCryptoHashClass hash_class, const void* data, int32_t data_size, int32_t mask_size,
                             TCryptoFormatClass format, uint32_t index) {
  return KDFx(hash_class, data, data_size, nullptr, 0, mask_size, format, index);
}

AnsiString TCryptoHash::MGFx(TCryptoHashClass hash_class, AnsiStringView data, int32_t mask_size,
                             TCryptoFormatClass format, uint32_t index) {
  return KDFx(hash_class, data, {}, mask_size, format, index);
}

}  // namespace vlr
