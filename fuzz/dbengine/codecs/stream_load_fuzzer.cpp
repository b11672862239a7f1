// Loads a range of arbitrary bytes into each kind of engine stream, as the
// table and database loaders do with a range whose position and size come
// from stored headers. The input is: the destination kind (byte, modulo 4:
// memory, temporary, temporary file, enciphering temporary file), the block
// size (i16 little-endian, taken as it stands), the start position and the
// size (i32 each, taken as they stand), then the source bytes. The load may
// raise only EVLRException. When it succeeds the destination holds exactly
// the range; either way both streams keep their positions.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/codecs/vlr_memory_stream.h"
#include "dbengine/codecs/vlr_temp_file_stream.h"
#include "dbengine/codecs/vlr_temporary_stream.h"
#include "dbengine/foundation/vlr_engine_settings.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "fuzz/fuzz_target.h"

namespace stream_load_fuzzer {

constexpr size_t kHeaderSize = 11;
// What the destination holds before the load, and where it stands.
constexpr char kEarlierContent[] = "content the load replaces";
constexpr int64_t kDestinationPosition = 7;

enum TKind : uint8_t { kMemory, kTemporary, kTempFile, kEncipheredTempFile };

int32_t GetInt32(const uint8_t* at) {
  int32_t value;
  std::memcpy(&value, at, 4);
  return value;
}

// A temporary-file stream enciphers when it is made while encryption is in
// use; the flag is put back for the rest of the process.
std::unique_ptr<vlr::TVLRStream> MakeDestination(TKind kind) {
  switch (kind) {
    case kMemory: return std::make_unique<vlr::TVLRMemoryStream>();
    case kTemporary: return std::make_unique<vlr::TVLRTemporaryStream>();
    case kTempFile: return std::make_unique<vlr::TVLRTempFileStream>();
    case kEncipheredTempFile: {
      const bool was_in_use = vlr::EncryptionInUse();
      vlr::MarkEncryptionInUse();
      auto stream = std::make_unique<vlr::TVLRTempFileStream>();
      if (!was_in_use) vlr::ResetEncryptionInUse();
      return stream;
    }
  }
  return nullptr;
}

std::vector<uint8_t> Content(vlr::TVLRStream& stream) {
  std::vector<uint8_t> bytes(static_cast<size_t>(stream.GetSize()));
  stream.SetPosition(0);
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

void FuzzOne(const uint8_t* data, size_t size) {
  static vlr::TMemoryManagerUsage usage;
  if (size < kHeaderSize) return;
  const auto kind = static_cast<TKind>(data[0] % 4);
  int16_t block_size;
  std::memcpy(&block_size, data + 1, 2);
  const int32_t from = GetInt32(data + 3);
  const int32_t count = GetInt32(data + 7);
  vlr::TVLRMemoryStream source;
  FuzzFill(source, data + kHeaderSize, size - kHeaderSize);
  const int64_t source_position = (size - kHeaderSize) / 2;
  source.SetPosition(source_position);

  std::unique_ptr<vlr::TVLRStream> dest = MakeDestination(kind);
  dest->WriteBuffer(kEarlierContent, sizeof kEarlierContent);
  dest->SetPosition(kDestinationPosition);
  dest->SetBlockSize(block_size);
  bool loaded = false;
  try {
    dest->LoadFromStreamWithPosition(source, from, count);
    loaded = true;
  } catch (const vlr::EVLRException&) {
  }
  VLR_FUZZ_CHECK(source.GetPosition() == source_position);
  VLR_FUZZ_CHECK(dest->GetPosition() == kDestinationPosition);
  if (!loaded) return;
  std::vector<uint8_t> range;
  if (count > 0) {
    // A range that is not wholly in the source cannot load.
    VLR_FUZZ_CHECK(from >= 0 && int64_t{from} + count <= source.GetSize());
    const auto* bytes = static_cast<const uint8_t*>(source.Buffer()) + from;
    range.assign(bytes, bytes + count);
  }
  VLR_FUZZ_CHECK(Content(*dest) == range);
}

// Each kind loading a part of a small source in a few blocks, one the whole
// source in one block.
std::vector<TFuzzSeed> Seeds() {
  std::string source;
  for (int i = 0; i < 20; ++i) source += "stored row " + std::to_string(i) + ";";
  struct TCase {
    const char* Name;
    TKind Kind;
    int16_t BlockSize;
    int32_t From;
    int32_t Count;
  };
  const auto whole = static_cast<int32_t>(source.size());
  const TCase cases[] = {
      {"memory-part", kMemory, 16, 10, 100},
      {"temporary-whole", kTemporary, 4096, 0, whole},
      {"temp-file-part", kTempFile, 7, 33, 60},
      {"enciphered-temp-file", kEncipheredTempFile, 50, 1, whole - 1},
  };
  std::vector<TFuzzSeed> seeds;
  for (const TCase& c : cases) {
    std::vector<uint8_t> input(kHeaderSize);
    input[0] = c.Kind;
    std::memcpy(&input[1], &c.BlockSize, 2);
    std::memcpy(&input[3], &c.From, 4);
    std::memcpy(&input[7], &c.Count, 4);
    input.insert(input.end(), source.begin(), source.end());
    seeds.push_back({c.Name, std::move(input)});
  }
  return seeds;
}

}  // namespace stream_load_fuzzer

VLR_FUZZ_TARGET(stream_load, stream_load_fuzzer::FuzzOne, stream_load_fuzzer::Seeds)
