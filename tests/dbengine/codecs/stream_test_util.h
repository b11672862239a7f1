// Helpers of the stream, BLOB-stream and packing tests: a fixture that holds
// the memory manager and a private temporary folder, error capture, and
// streams that fail on purpose.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/codecs/vlr_stream.h"
#include "dbengine/foundation/vlr_engine_settings.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr::codecs_testing {

using TBytes = std::vector<uint8_t>;
using test_util::Failure;
using test_util::FailureCode;
using test_util::TLimitedStream;

// The engine's CRC (start 0, no inversion) through zlib's standard CRC-32,
// an oracle independent of the engine's own table.
inline uint32_t EngineCrc(const uint8_t* data, size_t size) {
  return ~static_cast<uint32_t>(crc32(0xFFFFFFFFu, data, static_cast<uInt>(size)));
}

// Holds the memory manager; points TMPDIR at a fresh folder that it removes
// afterwards; clears EncryptionInUse on both ends.
class TStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEncryptionInUse();
    char folder[] = "/tmp/vlr_stream_test_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    FFolder = folder;
    const char* old = std::getenv("TMPDIR");
    FHadTmpDir = old != nullptr;
    if (FHadTmpDir) FOldTmpDir = old;
    setenv("TMPDIR", folder, 1);
    InitTempPath();
  }
  void TearDown() override {
    if (FHadTmpDir)
      setenv("TMPDIR", FOldTmpDir.c_str(), 1);
    else
      unsetenv("TMPDIR");
    InitTempPath();
    std::filesystem::remove_all(FFolder);
    ResetEncryptionInUse();
  }
  // The files in the temporary folder.
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FFolder)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  TMemoryManagerUsage FMemory;
  std::string FFolder;

 private:
  bool FHadTmpDir = false;
  std::string FOldTmpDir;
};

// Every byte of a stream, from the start; its position is kept.
inline TBytes AllBytes(TStream& stream) {
  const int64_t position = stream.GetPosition();
  const int64_t size = stream.GetSize();
  TBytes bytes(static_cast<size_t>(size));
  stream.SetPosition(0);
  int64_t done = 0;
  while (done < size) {
    const int32_t n = stream.Read(bytes.data() + done, static_cast<int32_t>(std::min<int64_t>(size - done, 1 << 20)));
    if (n <= 0) break;
    done += n;
  }
  bytes.resize(static_cast<size_t>(done));
  stream.SetPosition(position);
  return bytes;
}

inline void WriteAll(TStream& stream, const TBytes& bytes) {
  if (bytes.empty()) return;
  ASSERT_EQ(stream.Write(bytes.data(), static_cast<int32_t>(bytes.size())), static_cast<int32_t>(bytes.size()));
}

}  // namespace vlr::codecs_testing
