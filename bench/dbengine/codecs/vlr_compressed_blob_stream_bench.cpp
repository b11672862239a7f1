// The compressed BLOB stream against the plain zlib work on the same blocks,
// measured in pairs (paired_bench.h): every row runs the engine call and its
// reference alternately in one process. Values of text (ZLIB mode 6, the
// mode's 1 MiB block) lie in a memory stream prepared once.
//
// BLOBRead/pattern:P/kib:S/wipe:W reads a value of S KiB in pattern P:
//   0 whole value in one Read       1 64 KiB pieces    2 4 KiB pieces
//   3 4 KiB at 32 random positions  4 SaveToStream into a sink
// with EncryptionInUse off (W 0) or on (W 1). Each engine call opens the
// stream, as a reader of a content file does. The reference inflates each
// block the reads need (keeping its last block, as the stream does) into a
// buffer made once, and takes zlib's CRC of it. Target: ratio <= 1.15.
//
// BLOBWrite/kib:S writes a value in 1 MiB pieces over the same memory stream
// each time; the reference deflates the same blocks into one buffer and takes
// their CRC.
//
// EncryptedContentRead/kib:S/mode:M: a value whose stored chain lies in
// 4,096-byte pages enciphered under a password with AES-128 (M 1: CBC, 0:
// CTS), as an encrypted database keeps it. The engine deciphers each page
// with DecryptBuffer into a memory stream and extracts the value with
// SaveToStream; the reference deciphers the pages with OpenSSL's
// AES-128-CBC and inflates the blocks.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "bench/dbengine/codecs/openssl_pages.h"
#include "bench/dbengine/codecs/paired_bench.h"
#include "bench/dbengine/codecs/raw_zlib.h"
#include "dbengine/codecs/vlr_compressed_blob_stream.h"
#include "dbengine/codecs/vlr_crypto_info.h"
#include "dbengine/codecs/vlr_memory_stream.h"
#include "dbengine/foundation/vlr_engine_settings.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "tests/dbengine/codecs/compression_test_data.h"

namespace vlr {
namespace {

using codecs_testing::TBytes;

constexpr size_t kBlock = 1048576;  // the default block of mode 6
constexpr uint8_t kMode = 6;
constexpr int32_t kPiece64 = 65536;
constexpr int32_t kPiece4 = 4096;
constexpr int kRandomReads = 32;
constexpr size_t kPage = 4096;

enum TPattern : int64_t { kWhole = 0, kPieces64K = 1, kPieces4K = 2, kRandom = 3, kSaveToStream = 4 };

TMemoryManagerUsage& Memory() {
  static TMemoryManagerUsage usage;
  return usage;
}

// Takes what is written and keeps nothing but the count.
class TSink : public TStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* buffer, int32_t count) override {
    benchmark::DoNotOptimize(buffer);
    FSize += count;
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    return origin == TSeekOrigin::soBeginning ? offset : FSize + offset;
  }
  int64_t Written() const { return FSize; }

 private:
  int64_t FSize = 0;
};

// A value stored as a chain in a memory stream, with the places of its
// blocks' compressed bytes for the reference.
struct TStoredValue {
  TBytes Value;
  TVLRMemoryStream Stored;
  TVLRBLOBDescriptor Descriptor;
  std::vector<const uint8_t*> Blocks;
  std::vector<size_t> BlockSizes;

  explicit TStoredValue(size_t size) : Value(codecs_testing::MakeText(size, 2026)) {
    Memory();
    TVLRBLOBDescriptor d;
    d.CompressionAlgorithm = acaZLIB;
    d.CompressionMode = kMode;
    TVLRCompressedBLOBStream blob(Stored, d, true, false);
    for (size_t at = 0; at < size; at += kBlock) {
      blob.Write(Value.data() + at, static_cast<int32_t>(std::min(kBlock, size - at)));
    }
    Descriptor = blob.BLOBDescriptor();
    const auto* base = static_cast<const uint8_t*>(Stored.Buffer());
    for (int64_t i = 0; i < blob.Headers().ItemCount(); ++i) {
      Blocks.push_back(base + blob.Headers().Positions(i) + kCompressedStreamBlockHeaderSize);
      BlockSizes.push_back(static_cast<size_t>(blob.Headers().Items(i).CompressedSize));
    }
  }
  size_t BlockLength(size_t block) const { return std::min(kBlock, Value.size() - block * kBlock); }
};

TStoredValue& StoredValue(int64_t kib) {
  static TStoredValue small(64 * 1024), medium(1024 * 1024), large(16 * 1024 * 1024);
  return kib == 64 ? small : kib == 1024 ? medium : large;
}

// Fixed positions for the random reads, each with 4 KiB after it.
std::vector<int64_t> RandomPositions(size_t size) {
  std::mt19937_64 gen(77);
  std::vector<int64_t> positions(kRandomReads);
  for (int64_t& p : positions) p = static_cast<int64_t>(gen() % (size - kPiece4 + 1));
  return positions;
}

// The reference reader: inflates a block when a read needs one it does not
// hold, and takes zlib's CRC of it, as the stream checks each block it loads.
class TRawReader {
 public:
  explicit TRawReader(const TStoredValue& value) : FValue(value), FBlock(kBlock) {}
  void Inflate(size_t block, uint8_t* out) {
    const size_t length = FValue.BlockLength(block);
    if (!bench::RawInflate(FValue.Blocks[block], FValue.BlockSizes[block], out, length))
      throw std::runtime_error("inflate");
    benchmark::DoNotOptimize(crc32_z(0, out, length));
  }
  // The bytes [position, position + count) through the block buffer.
  void Read(int64_t position, int64_t count) {
    for (int64_t at = position; at < position + count;) {
      const auto block = static_cast<size_t>(at / static_cast<int64_t>(kBlock));
      if (static_cast<int64_t>(block) != FHeld) {
        Inflate(block, FBlock.data());
        FHeld = static_cast<int64_t>(block);
      }
      at = static_cast<int64_t>((block + 1) * kBlock);
    }
    benchmark::DoNotOptimize(FBlock.data());
  }
  void Forget() { FHeld = -1; }

 private:
  const TStoredValue& FValue;
  TBytes FBlock;
  int64_t FHeld = -1;
};

// One engine call of a pattern: opens the value and reads it into out (the
// whole value) or piece (one piece at a time). With check, returns the CRC
// of the bytes read in order, compared once with the value's own.
uint32_t EngineRead(TStoredValue& v, TPattern pattern, TBytes& out, TBytes& piece,
                    const std::vector<int64_t>& positions, bool check) {
  TVLRCompressedBLOBStream blob(v.Stored, v.Descriptor, false, false);
  const auto size = static_cast<int32_t>(v.Value.size());
  uLong crc = 0;
  switch (pattern) {
    case kWhole:
      if (blob.Read(out.data(), size) != size) throw std::runtime_error("short read");
      if (check) crc = crc32_z(0, out.data(), out.size());
      break;
    case kPieces64K:
    case kPieces4K: {
      const int32_t length = pattern == kPieces64K ? kPiece64 : kPiece4;
      for (int32_t at = 0; at < size; at += length) {
        const int32_t n = std::min(length, size - at);
        if (blob.Read(piece.data(), n) != n) throw std::runtime_error("short read");
        if (check) crc = crc32_z(crc, piece.data(), static_cast<size_t>(n));
      }
      break;
    }
    case kRandom:
      for (const int64_t p : positions) {
        blob.SetPosition(p);
        if (blob.Read(piece.data(), kPiece4) != kPiece4) throw std::runtime_error("short read");
        if (check) crc = crc32_z(crc, piece.data(), kPiece4);
      }
      break;
    case kSaveToStream: {
      TSink sink;
      blob.SaveToStream(sink);
      if (sink.Written() != size) throw std::runtime_error("short copy");
      break;
    }
  }
  return static_cast<uint32_t>(crc);
}

void ReferenceRead(const TStoredValue& v, TPattern pattern, TRawReader& raw, TBytes& out,
                   const std::vector<int64_t>& positions) {
  const auto size = static_cast<int64_t>(v.Value.size());
  raw.Forget();
  switch (pattern) {
    case kWhole:
      for (size_t block = 0; block * kBlock < v.Value.size(); ++block) raw.Inflate(block, out.data() + block * kBlock);
      break;
    case kPieces64K:
    case kPieces4K:
    case kSaveToStream:
      raw.Read(0, size);
      break;
    case kRandom:
      for (const int64_t p : positions) raw.Read(p, kPiece4);
      break;
  }
}

void BM_BLOBRead(benchmark::State& state) {
  const auto pattern = static_cast<TPattern>(state.range(0));
  TStoredValue& v = StoredValue(state.range(1));
  const bool wipe = state.range(2) != 0;
  if (wipe) {
    MarkEncryptionInUse();
  } else {
    ResetEncryptionInUse();
  }
  const std::vector<int64_t> positions = RandomPositions(v.Value.size());
  TBytes engine_out(v.Value.size()), reference_out(v.Value.size()), piece(kPiece64);
  TRawReader raw(v);
  {  // The answer, checked once outside the timing.
    uLong expected = 0;
    if (pattern == kRandom) {
      for (const int64_t p : positions) expected = crc32_z(expected, v.Value.data() + p, kPiece4);
    } else if (pattern != kSaveToStream) {
      expected = crc32_z(0, v.Value.data(), v.Value.size());
    }
    if (EngineRead(v, pattern, engine_out, piece, positions, true) != expected)
      throw std::runtime_error("wrong bytes read");
  }
  bench::RunPair(
      state, static_cast<int64_t>(pattern == kRandom ? kRandomReads * kPiece4 : v.Value.size()),
      [&] { EngineRead(v, pattern, engine_out, piece, positions, false); },
      [&] { ReferenceRead(v, pattern, raw, reference_out, positions); });
  ResetEncryptionInUse();
}

void BM_BLOBWrite(benchmark::State& state) {
  TStoredValue& v = StoredValue(state.range(0));
  ResetEncryptionInUse();
  TBytes out(compressBound(kBlock));
  // Written over again each time, as the reference's output buffer.
  TVLRMemoryStream stored;
  stored.SetSize(v.Stored.GetSize());
  bench::RunPair(
      state, static_cast<int64_t>(v.Value.size()),
      [&] {
        stored.SetPosition(0);
        TVLRBLOBDescriptor d;
        d.CompressionAlgorithm = acaZLIB;
        d.CompressionMode = kMode;
        TVLRCompressedBLOBStream blob(stored, d, true, false);
        for (size_t at = 0; at < v.Value.size(); at += kBlock) {
          blob.Write(v.Value.data() + at, static_cast<int32_t>(std::min(kBlock, v.Value.size() - at)));
        }
        benchmark::DoNotOptimize(stored.Buffer());
      },
      [&] {
        for (size_t at = 0; at < v.Value.size(); at += kBlock) {
          const size_t n = std::min(kBlock, v.Value.size() - at);
          benchmark::DoNotOptimize(crc32_z(0, v.Value.data() + at, n));
          if (!bench::RawDeflate(kMode, v.Value.data() + at, n, out)) throw std::runtime_error("deflate");
          benchmark::DoNotOptimize(out.data());
        }
      });
}

// --- The encrypted database ---

constexpr char kPassword[] = "a database password";

// The value's chain in enciphered pages (the last one filled with zeros).
struct TEncryptedValue {
  const TStoredValue& Value;
  size_t ChainSize;
  TBytes Pages;

  TEncryptedValue(TStoredValue& value, TVLRCryptoMode mode)
      : Value(value), ChainSize(static_cast<size_t>(value.Stored.GetSize())) {
    Pages.assign((ChainSize + kPage - 1) / kPage * kPage, 0);
    std::memcpy(Pages.data(), value.Stored.Buffer(), ChainSize);
    const TVLRCryptoInfo info = bench::PageCrypto(kPassword, mode);
    for (size_t at = 0; at < Pages.size(); at += kPage) EncryptBuffer(info, Pages.data() + at, kPage);
  }
};

void BM_EncryptedContentRead(benchmark::State& state) {
  TStoredValue& v = StoredValue(state.range(0));
  const auto mode = static_cast<TVLRCryptoMode>(state.range(1));
  const TEncryptedValue encrypted(v, mode);
  const TVLRCryptoInfo info = bench::PageCrypto(kPassword, mode);
  TVLRMemoryStream assembled;
  assembled.SetSize(static_cast<int64_t>(encrypted.ChainSize));
  TBytes page(kPage), reference_pages(encrypted.Pages.size());
  bench::TOpenSslPages openssl(kPassword);
  TRawReader raw(v);
  auto engine = [&] {
    assembled.SetPosition(0);
    for (size_t at = 0; at < encrypted.Pages.size(); at += kPage) {
      std::memcpy(page.data(), encrypted.Pages.data() + at, kPage);
      DecryptBuffer(info, page.data(), static_cast<int32_t>(kPage));
      assembled.Write(page.data(), static_cast<int32_t>(std::min(kPage, encrypted.ChainSize - at)));
    }
    TVLRCompressedBLOBStream blob(assembled, v.Descriptor, false, false);
    TSink sink;
    blob.SaveToStream(sink);
    if (sink.Written() != static_cast<int64_t>(v.Value.size())) throw std::runtime_error("short copy");
  };
  engine();  // checks the blocks (CRC) once outside the timing
  if (std::memcmp(assembled.Buffer(), v.Stored.Buffer(), encrypted.ChainSize) != 0)
    throw std::runtime_error("pages deciphered wrongly");
  bench::RunPair(state, static_cast<int64_t>(v.Value.size()), engine, [&] {
    for (size_t at = 0; at < encrypted.Pages.size(); at += kPage) {
      openssl.Decrypt(encrypted.Pages.data() + at, reference_pages.data() + at);
    }
    benchmark::DoNotOptimize(reference_pages.data());
    raw.Forget();
    raw.Read(0, static_cast<int64_t>(v.Value.size()));
  });
  ResetEncryptionInUse();
}

void ReadArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"pattern", "kib", "wipe"});
  for (int64_t wipe : {0, 1})
    for (int64_t kib : {64, 1024, 16384})
      for (int64_t pattern = kWhole; pattern <= kSaveToStream; ++pattern) b->Args({pattern, kib, wipe});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_BLOBRead)->Apply(ReadArgs);
BENCHMARK(BM_BLOBWrite)->ArgName("kib")->Arg(1024)->Arg(16384)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncryptedContentRead)
    ->ArgNames({"kib", "mode"})
    ->Args({1024, acmCBC})
    ->Args({1024, acmCTS})
    ->Args({16384, acmCBC})
    ->Args({16384, acmCTS})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vlr
