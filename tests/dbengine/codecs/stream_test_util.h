// Helpers of the stream, BLOB-stream and packing tests: a fixture that holds
// the memory manager and a private temporary folder, error capture, and
// streams that fail on purpose.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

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

namespace vlr::testing {

using TBytes = std::vector<uint8_t>;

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

// The code and message of the EVLRException body raises; {0, ""} for none.
template <class Body>
std::pair<int32_t, std::string> Failure(Body&& body) {
  try {
    body();
  } catch (const EVLRException& e) {
    return {e.NativeError(), U8(e.Message())};
  }
  return {0, ""};
}

// The code alone.
template <class Body>
int32_t FailureCode(Body&& body) {
  return Failure(std::forward<Body>(body)).first;
}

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

// A memory stream that takes at most FRoom more bytes and reads at most
// FReadRoom more bytes (negative: no limit).
class TLimitedStream : public TMemoryStream {
 public:
  explicit TLimitedStream(int64_t room, int64_t read_room = -1) : FRoom(room), FReadRoom(read_room) {}
  int32_t Write(const void* buffer, int32_t count) override {
    const auto n = static_cast<int32_t>(std::min<int64_t>(count, FRoom));
    const int32_t written = TMemoryStream::Write(buffer, n);
    FRoom -= written;
    return written;
  }
  int32_t Read(void* buffer, int32_t count) override {
    const auto n = FReadRoom < 0 ? count : static_cast<int32_t>(std::min<int64_t>(count, FReadRoom));
    const int32_t read = TMemoryStream::Read(buffer, n);
    if (FReadRoom >= 0) FReadRoom -= read;
    return read;
  }

 private:
  int64_t FRoom;
  int64_t FReadRoom;
};

}  // namespace vlr::testing
