// One fuzz target: a function that feeds one input to a reader, and a
// function that builds the target's seed inputs with the matching writer.
//
//   namespace decompress_fuzzer {
//   void FuzzOne(const uint8_t* data, size_t size) { ... }
//   std::vector<TFuzzSeed> Seeds() { ... }
//   }  // namespace decompress_fuzzer
//   VLR_FUZZ_TARGET(decompress, decompress_fuzzer::FuzzOne, decompress_fuzzer::Seeds)
//
// The namespace is named after the file: a test program compiles its targets
// in batches (unity build), where file-local names of two targets would meet.
//
// The same source is built twice. The fuzz preset defines VLR_LIBFUZZER and
// the macro becomes libFuzzer's entry point. Every test program whose folder
// has fuzz targets compiles them too; there the macro registers the target
// under its name, and fuzz_replay_test.cpp runs the writer's seeds, the
// checked-in corpus (fuzz/<folder>/corpus/<name>/) and every saved crash
// (fuzz/<folder>/crashes/<name>/) through it in the normal test run.
//
// A finding is anything but a normal return: a crash, a sanitizer report, an
// exception the reader may not raise (so a target catches only those it
// may), or a failed VLR_FUZZ_CHECK.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"

struct TFuzzSeed {
  std::string Name;  // file name in the corpus folder
  std::vector<uint8_t> Bytes;
};

using TFuzzEntry = void (*)(const uint8_t* data, size_t size);
using TFuzzSeedWriter = std::vector<TFuzzSeed> (*)();

struct TFuzzTarget {
  const char* Name;
  TFuzzEntry Entry;
  TFuzzSeedWriter Seeds;
};

// The targets of the test program, in registration order.
bool RegisterFuzzTarget(const TFuzzTarget& target);
const std::vector<TFuzzTarget>& FuzzTargets();
// The test program's fuzz/<folder>, where its targets' corpus and crashes lie.
extern const char kFuzzTargetFolder[];

// A failed check is a finding: it names itself and aborts, which both
// libFuzzer and the replay test report with the input.
#define VLR_FUZZ_CHECK(condition)                                                                  \
  do {                                                                                             \
    if (!(condition)) {                                                                            \
      std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #condition);      \
      std::abort();                                                                                \
    }                                                                                              \
  } while (false)

#ifdef VLR_LIBFUZZER
#define VLR_FUZZ_TARGET(name, entry, seeds)                                        \
  [[maybe_unused]] static const TFuzzSeedWriter kFuzzSeedsOf_##name = seeds;        \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {       \
    entry(data, size);                                                             \
    return 0;                                                                      \
  }
#else
#define VLR_FUZZ_TARGET(name, entry, seeds) \
  [[maybe_unused]] static const bool kFuzzRegistered_##name = RegisterFuzzTarget({#name, entry, seeds});
#endif

// Little helpers for seed writers.
inline std::vector<uint8_t> FuzzBytes(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(p, p + size);
}
inline std::vector<uint8_t> FuzzBytes(const std::string& text) { return FuzzBytes(text.data(), text.size()); }
// A flags byte, then the text's bytes: the input of targets whose first byte
// chooses their options.
inline std::vector<uint8_t> FuzzFlagged(uint8_t flags, const std::string& text) {
  std::vector<uint8_t> bytes{flags};
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}
inline std::vector<uint8_t> FuzzBytes(const TMemoryStream& stream) {
  return FuzzBytes(stream.Memory(), static_cast<size_t>(stream.Size()));
}

// Text as UTF-16LE bytes and back (a last odd byte is dropped).
inline std::vector<uint8_t> FuzzUtf16Bytes(WideStringView text) {
  std::vector<uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}
inline WideString FuzzUtf16(const uint8_t* data, size_t size) {
  WideString text;
  for (size_t i = 0; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | data[i + 1] << 8);
  return text;
}

// The input's parts between separator bytes, the first max_parts of them
// (what follows the last part kept is dropped).
inline std::vector<std::string> FuzzParts(const uint8_t* data, size_t size, char separator, size_t max_parts) {
  std::vector<std::string> parts;
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (parts.size() < max_parts) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

// Writes the bytes to an empty stream and rewinds it, ready for a reader.
inline void FuzzFill(TStream& stream, const void* data, size_t size) {
  if (size > 0) stream.Write(data, static_cast<int32_t>(size));
  stream.SetPosition(0);
}
