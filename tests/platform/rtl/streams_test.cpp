/*
 * Checks the memory stream, the file stream and the raw handle writer. The memory tests write a
 * few bytes, move the position or the size, and compare size, position and content, with weight on
 * zero-filled gaps and positions outside the data. The file tests share a fixture that makes a
 * folder under the system's temporary directory and removes it afterwards. The last test sends
 * bytes through a pipe and reads them back.
 */
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include <unistd.h>

#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

namespace {

TEST(MemoryStreamTest, ReadWriteSeekAndZeroFilledGap) {
  TMemoryStream s;
  s.WriteBuffer("abc", 3);
  EXPECT_EQ(s.GetSize(), 3);
  s.Seek(2, TSeekOrigin::soEnd);  // two bytes past the end
  // Size 3 plus 2 puts the position at 5, so this write must fill bytes 3 and 4 with zeros and end
  // at size 6.
  s.WriteBuffer("z", 1);
  ASSERT_EQ(s.GetSize(), 6);
  EXPECT_EQ(std::memcmp(s.Memory(), "abc\0\0z", 6), 0);
  s.SetPosition(1);
  char buf[8] = {};
  // From position 1 only 5 of the 6 bytes are left: Read returns a short count, then 0, while
  // ReadBuffer raises when it cannot fill the request.
  EXPECT_EQ(s.Read(buf, 8), 5);
  EXPECT_EQ(s.Read(buf, 8), 0);
  s.SetPosition(0);
  EXPECT_THROW(s.ReadBuffer(buf, 7), EReadError);
  // Also where the capacity still holds bytes cut off by SetSize.
  s.SetSize(1);
  s.Seek(3, TSeekOrigin::soEnd);
  // The gap is bytes 1 to 3, which held b, c and 0 before the cut; all three must now read as
  // zero.
  s.WriteBuffer("w", 1);
  ASSERT_EQ(s.GetSize(), 5);
  EXPECT_EQ(std::memcmp(s.Memory(), "a\0\0\0w", 5), 0);
}

TEST(MemoryStreamTest, SetSizeShrinksAndGrowsWithZeros) {
  TMemoryStream s;
  s.WriteBuffer("abcdef", 6);
  s.SetSize(2);
  // The position stood at 6 after the write and is pulled back to the new end.
  EXPECT_EQ(s.GetPosition(), 2);
  s.SetSize(4);
  // Without clearing on growth, the old c and d would show up again here.
  EXPECT_EQ(std::memcmp(s.Memory(), "ab\0\0", 4), 0);
}

TEST(MemoryStreamTest, CopyFromWithZeroCopiesTheWholeSource) {
  TMemoryStream source;
  std::string data(100000, 'x');
  data[99999] = 'y';
  source.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  TMemoryStream target;
  // The source's position is at its end after the write, yet a count of 0 still copies it from the
  // start.
  EXPECT_EQ(target.CopyFrom(source, 0), 100000);
  ASSERT_EQ(target.GetSize(), 100000);
  EXPECT_EQ(target.Memory()[99999], 'y');
  source.SetPosition(10);
  TMemoryStream partial;
  EXPECT_EQ(partial.CopyFrom(source, 5), 5);
  // The source now stands at 15 with 99985 bytes left, so a count of 200000 cannot be met.
  EXPECT_THROW(partial.CopyFrom(source, 200000), EReadError);
}

// A seek may put the position anywhere; a read or write there touches only
// the stream's own bytes.
TEST(MemoryStreamTest, PositionsOutsideTheBytesMoveNothing) {
  struct Case {
    const char* Name;
    int64_t Offset;
    TSeekOrigin Origin;
  };
  // From position 1 of 6 bytes these seeks lead to -32, -32, -1 and 46.
  const Case cases[] = {
      {"before the start", -32, TSeekOrigin::soBeginning},
      {"before the start, from the current position", -33, TSeekOrigin::soCurrent},
      {"before the start, from the end", -7, TSeekOrigin::soEnd},
      {"past the end", 40, TSeekOrigin::soEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoryStream s;
    s.WriteBuffer("abcdef", 6);
    s.SetPosition(1);
    const int64_t position = s.Seek(c.Offset, c.Origin);
    char buffer[32];
    std::memset(buffer, '-', sizeof buffer);
    EXPECT_EQ(s.Read(buffer, sizeof buffer), 0);
    EXPECT_EQ(buffer[0], '-');
    EXPECT_EQ(s.GetPosition(), position);
    // Write is tried at negative positions only, since past the end it would rightly grow the
    // stream.
    if (position < 0) {
      EXPECT_EQ(s.Write("xyz", 3), 0);
      EXPECT_EQ(s.GetSize(), 6);
      EXPECT_EQ(std::memcmp(s.Memory(), "abcdef", 6), 0);
    }
  }
}

TEST(MemoryStreamTest, APositionNoCapacityReachesRaisesAndChangesNothing) {
  // At the int64_t maximum, adding even the one byte to be written would overflow, so the limit
  // must be checked without that sum.
  for (const int64_t position : {int64_t{0x7FFFFFFF}, std::numeric_limits<int64_t>::max()}) {
    SCOPED_TRACE(position);
    TMemoryStream s;
    s.WriteBuffer("abc", 3);
    s.SetPosition(position);
    EXPECT_THROW(s.Write("x", 1), EOutOfMemory);
    EXPECT_EQ(s.GetSize(), 3);
    EXPECT_THROW(s.SetSize(position), EOutOfMemory);
    EXPECT_EQ(s.GetSize(), 3);
  }
}

class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name in the path keeps the fixture's tests apart, so TearDown can remove the
    // whole folder.
    dir_ = std::filesystem::temp_directory_path() /
           ("rtl_stream_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  WideString Path(const char* name) const { return Utf8ToWide((dir_ / name).string()); }
  std::filesystem::path dir_;
};

TEST_F(FileStreamTest, CreateWriteReopenAndTruncate) {
  // The two escaped bytes are one accented letter in UTF-8, which covers a file name outside
  // ASCII.
  const WideString name = Path("f\xC3\xA9.bin");
  {
    // This stream is destroyed at the end of the block, before the file is opened again.
    TFileStream f(name, fmCreate);
    f.WriteBuffer("hello world", 11);
    f.SetSize(5);
    EXPECT_EQ(f.GetSize(), 5);
    EXPECT_EQ(f.GetPosition(), 5);
  }
  TFileStream f(name, fmOpenRead | fmShareDenyWrite);
  char buf[16] = {};
  EXPECT_EQ(f.Read(buf, 16), 5);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(f.Write("x", 1), 0);  // opened for reading only
}

TEST_F(FileStreamTest, AccessFollowsTheModeBits) {
  const WideString name = Path("modes.bin");
  TFileStream(name, fmCreate).WriteBuffer("ab", 2);
  const struct {
    uint16_t mode;
    bool reads, writes;
  } cases[] = {
      {fmOpenRead, true, false},
      {fmOpenWrite, false, true},
      {fmOpenReadWrite, true, true},
      {fmOpenWrite | fmOpenReadWrite, true, true},  // bit 0x02 wins
      {fmOpenReadWrite | fmShareExclusive, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TFileStream f(name, c.mode);
    char byte = 0;
    // Refused access shows as a count of 0, not as an exception. With both rights the read takes
    // byte 0 and the write lands on byte 1, so the file stays two bytes long for the next case.
    EXPECT_EQ(f.Read(&byte, 1), c.reads ? 1 : 0);
    EXPECT_EQ(f.Write("b", 1), c.writes ? 1 : 0);
  }
}

TEST_F(FileStreamTest, OpeningAMissingFileRaisesWithItsName) {
  try {
    TFileStream f(Path("missing"), fmOpenRead);
    FAIL() << "no exception";
  } catch (const EFOpenError& e) {
    // Only the two ends of the message are compared, because the folder between them varies.
    EXPECT_NE(e.Message().find(u"Cannot open file \""), WideString::npos);
    EXPECT_NE(e.Message().find(u"missing\""), WideString::npos);
  }
  // Missing parent folders are not created, so fmCreate fails too, with an exception class of its
  // own.
  EXPECT_THROW(TFileStream(Path("no/such/dir/file"), fmCreate), EFCreateError);
}

TEST(WriteToHandleTest, WritesAllBytesAndCountsThoseWritten) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // More than one pipe write may take, less than the pipe holds.
  const std::string data(40000, 'x');
  EXPECT_EQ(WriteToHandle(fds[1], data.data(), data.size()), data.size());
  ::close(fds[1]);
  std::string back;
  char buffer[4096];
  // The read returns 0 after the last byte only because the write end is closed by now; with it
  // open, the loop would wait for ever.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) back.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  EXPECT_EQ(back, data);
  EXPECT_EQ(WriteToHandle(-1, data.data(), data.size()), 0u);
}

}  // namespace
