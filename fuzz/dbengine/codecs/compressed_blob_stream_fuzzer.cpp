// Opens arbitrary bytes as a stored BLOB value, then reads at random places,
// changes its size and appends, as the table code does with a value's stored
// block chain. The input is:
//   0      flags: bits 0-1 algorithm (none, ZLIB, BZIP, PPM), bit 2 repair,
//          bits 3-7 the compression mode (modulo 10)
//   1      BlockSize (i32), NumBlocks (i32), UncompressedSize (i32)
//   13     StartPosition (byte, modulo 32)
//   14     the number of operations (modulo 9), 5 bytes each: kind, argument
//          (u32)
//   then   the stored bytes
// The stream may raise only EVLRException; a compressed value is never
// larger than its blocks times the block size. Where the whole value read clean
// at the start, a copy of it follows every operation: reads must give its
// bytes, and the value opened again from the descriptor afterwards must hold
// them all.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/codecs/vlr_compressed_blob_stream.h"
#include "dbengine/codecs/vlr_memory_stream.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "fuzz/fuzz_target.h"

namespace compressed_blob_stream_fuzzer {

using TBytes = std::vector<uint8_t>;

constexpr size_t kFixedSize = 15;
constexpr size_t kOperationSize = 5;
// Values above this are not copied; growth by one operation is bounded too,
// since a size the caller asks for is memory the caller pays for.
constexpr int64_t kModelLimit = 1 << 20;
constexpr int64_t kGrowLimit = 64 * 1024;

enum TOperation : uint8_t { opRead, opSetSize, opAppend, opReadFromEnd };

struct TInput {
  vlr::TVLRBLOBDescriptor Descriptor;
  bool Repair = false;
  std::vector<std::pair<uint8_t, uint32_t>> Operations;
  const uint8_t* Stored = nullptr;
  size_t StoredSize = 0;
};

int32_t GetInt32(const uint8_t* at) {
  int32_t value;
  std::memcpy(&value, at, 4);
  return value;
}

std::optional<TInput> Parse(const uint8_t* data, size_t size) {
  if (size < kFixedSize) return std::nullopt;
  TInput input;
  vlr::TVLRBLOBDescriptor& d = input.Descriptor;
  d.CompressionAlgorithm = static_cast<vlr::TVLRCompressionAlgorithm>(data[0] & 3);
  d.CompressionMode = static_cast<uint8_t>((data[0] >> 3) % 10);
  // The writer is not what is tested: the two smallest PPM models and bzip2
  // blocks keep a run fast (a stored block still names any PPM model to its
  // decoder). PPM compresses only with modes 1 to 9.
  if (d.CompressionAlgorithm == vlr::acaPPM || d.CompressionAlgorithm == vlr::acaBZIP) {
    d.CompressionMode = 1 + d.CompressionMode % 2;
  }
  input.Repair = (data[0] & 4) != 0;
  d.BlockSize = GetInt32(data + 1);
  d.NumBlocks = GetInt32(data + 5);
  d.UncompressedSize = GetInt32(data + 9);
  d.StartPosition = data[13] % 32;
  const size_t count = std::min<size_t>(data[14] % 9, (size - kFixedSize) / kOperationSize);
  size_t pos = kFixedSize;
  for (size_t i = 0; i < count; ++i, pos += kOperationSize) {
    input.Operations.emplace_back(data[pos], static_cast<uint32_t>(GetInt32(data + pos + 1)));
  }
  input.Stored = data + pos;
  input.StoredSize = size - pos;
  return input;
}

// The whole value from position 0, or nothing when it is too large to copy.
std::optional<TBytes> ReadAll(vlr::TVLRCompressedBLOBStream& s) {
  if (s.GetSize() < 0 || s.GetSize() > kModelLimit) return std::nullopt;
  TBytes all(static_cast<size_t>(s.GetSize()));
  s.SetPosition(0);
  VLR_FUZZ_CHECK(s.Read(all.data(), static_cast<int32_t>(all.size())) == static_cast<int32_t>(all.size()));
  return all;
}

// Runs one operation on the stream and on the copy, when there is one.
void Apply(vlr::TVLRCompressedBLOBStream& s, uint8_t kind, uint32_t argument, std::optional<TBytes>& model) {
  const int64_t size = s.GetSize();
  // Each block stored costs a compressor (megabytes for PPM and bzip2): at
  // most 8 new blocks an operation keep the run fast.
  const int64_t grow_limit = std::min<int64_t>(kGrowLimit, 8 * std::max<int64_t>(s.BLOBDescriptor().BlockSize, 1));
  const auto count = static_cast<int32_t>(std::min<int64_t>(1 + (kind >> 2) * 64, grow_limit));
  switch (static_cast<TOperation>(kind & 3)) {
    case opRead:
    case opReadFromEnd: {
      const int64_t position = (kind & 3) == opRead ? argument % (std::max<int64_t>(size, 0) + 16)
                                                     : s.Seek(-static_cast<int64_t>(argument % 4096), TSeekOrigin::soEnd);
      s.SetPosition(position);
      TBytes got(static_cast<size_t>(count));
      const int32_t read = s.Read(got.data(), count);
      VLR_FUZZ_CHECK(read >= 0 && read <= count);
      if (model) {
        const int64_t at = std::max<int64_t>(position, 0);
        const int64_t expected = std::clamp<int64_t>(static_cast<int64_t>(model->size()) - at, 0, count);
        VLR_FUZZ_CHECK(read == expected);
        if (read > 0) VLR_FUZZ_CHECK(std::equal(got.begin(), got.begin() + read, model->begin() + at));
      }
      break;
    }
    case opSetSize: {
      const int64_t new_size = argument % (std::max<int64_t>(size, 0) + grow_limit);
      s.SetSize(new_size);
      VLR_FUZZ_CHECK(s.GetSize() == new_size);
      if (model) model->resize(static_cast<size_t>(new_size), 0);
      break;
    }
    case opAppend: {
      // At the end or past it: a gap fills with zero bytes.
      const int64_t position = std::max<int64_t>(size, 0) + argument % std::min<int64_t>(1024, grow_limit);
      TBytes bytes(static_cast<size_t>(count));
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(argument + i * 31);
      s.SetPosition(position);
      VLR_FUZZ_CHECK(s.Write(bytes.data(), count) == count);
      if (model) {
        model->resize(static_cast<size_t>(position), 0);
        model->insert(model->end(), bytes.begin(), bytes.end());
        if (static_cast<int64_t>(model->size()) > kModelLimit) model.reset();
      }
      break;
    }
  }
}

void FuzzOne(const uint8_t* data, size_t size) {
  static vlr::TMemoryManagerUsage usage;
  const std::optional<TInput> input = Parse(data, size);
  if (!input) return;
  vlr::TVLRMemoryStream stored;
  if (input->StoredSize > 0) stored.Write(input->Stored, static_cast<int32_t>(input->StoredSize));
  // A raw value is the underlying stream's bytes themselves: only the
  // compressed forms have a copy to compare with.
  const bool compressed = input->Descriptor.CompressionAlgorithm != vlr::acaNone;
  vlr::TVLRBLOBDescriptor after;
  std::optional<TBytes> model;
  try {
    vlr::TVLRCompressedBLOBStream s(stored, input->Descriptor, false, input->Repair);
    // Whatever its headers claim, a value is no larger than its blocks can
    // hold: a reader sizes its buffer by it.
    if (compressed) VLR_FUZZ_CHECK(s.GetSize() <= s.Headers().ItemCount() * int64_t{s.BLOBDescriptor().BlockSize});
    try {
      if (compressed) model = ReadAll(s);
    } catch (const vlr::EVLRException&) {
    }
    for (const auto& [kind, argument] : input->Operations) {
      try {
        Apply(s, kind, argument, model);
      } catch (const vlr::EVLRException&) {
        // A damaged block may fail one operation; the others go on.
        model.reset();
      }
    }
    after = s.BLOBDescriptor();
  } catch (const vlr::EVLRException&) {
    return;
  }
  if (!model) return;
  try {
    vlr::TVLRCompressedBLOBStream again(stored, after, false, false);
    VLR_FUZZ_CHECK(again.GetSize() == static_cast<int64_t>(model->size()));
    VLR_FUZZ_CHECK(ReadAll(again) == model);
  } catch (const vlr::EVLRException& e) {
    std::fprintf(stderr, "reopening raised: %s\n", e.what());
    VLR_FUZZ_CHECK(!"the value written by the stream does not open again");
  }
}

// Values written by the stream with each algorithm in small blocks, with
// reads, a cut inside a block, a growth and an append; one raw value.
std::vector<TFuzzSeed> Seeds() {
  static vlr::TMemoryManagerUsage usage;
  std::string text;
  for (int i = 0; i < 60; ++i) text += "value " + std::to_string(i * 7) + " of the stored column\n";
  struct TCase {
    const char* Name;
    vlr::TVLRCompressionAlgorithm Algorithm;
    uint8_t Mode;
    bool Repair;
  };
  static constexpr TCase kCases[] = {
      {"zlib-6", vlr::acaZLIB, 6, false}, {"bzip-2", vlr::acaBZIP, 2, false}, {"ppm-2", vlr::acaPPM, 2, false},
      {"zlib-1-repair", vlr::acaZLIB, 1, true}, {"none", vlr::acaNone, 0, false},
  };
  const std::vector<std::pair<uint8_t, uint32_t>> operations = {
      {opRead | 4 << 2, 1000}, {opReadFromEnd | 2 << 2, 100}, {opSetSize, 1500},
      {opRead | 8 << 2, 1400}, {opSetSize, 70000},           {opAppend | 3 << 2, 20}};
  std::vector<TFuzzSeed> seeds;
  for (const TCase& c : kCases) {
    vlr::TVLRMemoryStream stored;
    vlr::TVLRBLOBDescriptor d;
    d.CompressionAlgorithm = c.Algorithm;
    d.CompressionMode = c.Mode;
    d.BlockSize = 512;
    {
      vlr::TVLRCompressedBLOBStream s(stored, d, true, false);
      s.Write(text.data(), static_cast<int32_t>(text.size()));
      d = s.BLOBDescriptor();
    }
    TBytes input(kFixedSize);
    input[0] = static_cast<uint8_t>(c.Algorithm | (c.Repair ? 4 : 0) | c.Mode << 3);
    const auto blocks = static_cast<int32_t>(d.NumBlocks);
    const auto value_size = static_cast<int32_t>(d.UncompressedSize);
    std::memcpy(&input[1], &d.BlockSize, 4);
    std::memcpy(&input[5], &blocks, 4);
    std::memcpy(&input[9], &value_size, 4);
    input[13] = 0;
    input[14] = static_cast<uint8_t>(operations.size());
    for (const auto& [kind, argument] : operations) {
      input.push_back(kind);
      input.insert(input.end(), reinterpret_cast<const uint8_t*>(&argument),
                   reinterpret_cast<const uint8_t*>(&argument) + 4);
    }
    const auto* bytes = static_cast<const uint8_t*>(stored.Buffer());
    input.insert(input.end(), bytes, bytes + stored.GetSize());
    seeds.push_back({c.Name, std::move(input)});
  }
  return seeds;
}

}  // namespace compressed_blob_stream_fuzzer

VLR_FUZZ_TARGET(compressed_blob_stream, compressed_blob_stream_fuzzer::FuzzOne, compressed_blob_stream_fuzzer::Seeds)
