/*
 * Checks the CRC-32 of whole files against the standard check value and against UpdateCRC32 run
 * over the same bytes in memory. Each test writes its files through Make into a temporary folder
 * of its own, and the destructor takes them away again. Paths that are missing, empty or no
 * regular file have to give 0.
 */
#include "support/file_crc.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/rtl/text.h"
#include "tests/platform/win/special_files.h"

namespace {

class FileCrcTest : public ::testing::Test {
 protected:
  FileCrcTest() {
    char pattern[] = "/tmp/vlr_crc_XXXXXX";
    folder = ::mkdtemp(pattern);
  }
  ~FileCrcTest() override {
    // rmdir removes only an empty folder, so the files have to go first.
    for (const std::string& f : files) std::remove(f.c_str());
    ::rmdir(folder.c_str());
  }
  WideString Make(const std::string& name, const std::string& content) {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    files.push_back(path);
    return Utf8ToWide(path);
  }
  std::string folder;
  std::vector<std::string> files;
};

TEST_F(FileCrcTest, StandardCheckValueEmptyAndMissingFiles) {
  EXPECT_EQ(FileCRC32(Make("check.txt", "123456789")), 0xCBF43926u);
  EXPECT_EQ(FileCRC32(Make("empty.txt", "")), 0u);
  EXPECT_EQ(FileCRC32(Utf8ToWide(folder + "/missing.txt")), 0u);
}

TEST_F(FileCrcTest, AnythingButARegularFileGivesZeroAtOnce) {
  const TSpecialFiles special;
  for (const std::string& path : {special.Pipe(), special.SubFolder()}) {
    SCOPED_TRACE(path);
    // Starts at 1 so that a 0 afterwards can only come from the call.
    uint32_t crc = 1;
    EXPECT_TRUE(special.ReturnsWithoutAWriter([&] { crc = FileCRC32(Utf8ToWide(path)); }));
    EXPECT_EQ(crc, 0u);
  }
}

TEST_F(FileCrcTest, BlockBoundariesGiveTheOneBufferCrc) {
  // One byte short of 65536, exactly that, one over, and three blocks with 17 bytes left over
  // (196625).
  for (size_t size : {65535u, 65536u, 65537u, 3u * 65536u + 17u}) {
    SCOPED_TRACE(size);
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    // The file function starts from all ones and inverts the result; UpdateCRC32 does neither, so
    // both are done here.
    const uint32_t whole = ~UpdateCRC32(0xFFFFFFFFu, content.data(), static_cast<int32_t>(size));
    EXPECT_EQ(FileCRC32(Make("block" + std::to_string(size), content)), whole);
  }
}

TEST_F(FileCrcTest, UpdateWithoutInversionAndEmptyCounts) {
  const char text[] = "123456789";
  // Without the inversions the same check value needs them applied by hand.
  EXPECT_EQ(~UpdateCRC32(0xFFFFFFFFu, text, 9), 0xCBF43926u);
  EXPECT_EQ(UpdateCRC32(0x12345678u, text, 0), 0x12345678u);
  EXPECT_EQ(UpdateCRC32(0x12345678u, text, -5), 0x12345678u);
  // Split updates chain.
  EXPECT_EQ(UpdateCRC32(UpdateCRC32(0xFFFFFFFFu, text, 4), text + 4, 5), UpdateCRC32(0xFFFFFFFFu, text, 9));
}

}  // namespace
