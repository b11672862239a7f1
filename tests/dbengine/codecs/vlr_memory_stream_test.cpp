/*
 * Pins down how the memory stream sizes its buffer, and how reading, writing and seeking behave at
 * the edges of the data. Stream size and buffer size are separate: the buffer grows in steps and
 * is kept on small shrinks, so it can hold stale bytes beyond the end of the stream. Buffer sizes
 * are compared with what MemoryManager records for the block, which is why lent blocks are also
 * allocated there.
 */
#include "dbengine/codecs/vlr_memory_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "stream_test_util.h"

namespace vlr {
namespace {

using codecs_testing::AllBytes;
using codecs_testing::TBytes;

class MemoryStreamTest : public codecs_testing::TStreamTest {
 protected:
  // The manager's own record of the block agrees with BufferSize.
  static void ExpectBuffer(const TVLRMemoryStream& s, int64_t buffer_size) {
    EXPECT_EQ(s.BufferSize(), buffer_size);
    EXPECT_EQ(MemoryManager()->GetMemoryBufferSize(s.Buffer()), buffer_size);
  }
};

// For 3001 the shortfall is 3001 - 1024 = 1977, rounded up to 1980, which gives 3004. Shrinking
// from 10240 to 9500 frees 740 bytes, less than a step of 1,024, so the buffer stays; 9000 would
// free 1240 and reallocates. Sizes 500, 1000 and 1024 fit the first buffer and make the three fast
// reallocations, while a shrink that keeps the buffer is not counted.
TEST_F(MemoryStreamTest, GrowthFollowsTheSizeRule) {
  const struct {
    const char* name;
    std::vector<int64_t> sizes;  // SetSize calls in order
    int64_t buffer_size;
    int64_t realloc_delta;
    int32_t fast_reallocs;
  } cases[] = {
      {"one byte gets the first buffer", {1}, 1024, 0, 0},
      {"a large first size is taken as is", {5000}, 5000, 0, 0},
      {"one past the first buffer grows by 1,024", {1, 1025}, 2048, 1024, 0},
      {"growth within the buffer is counted", {1, 500, 1000, 1024}, 1024, 0, 3},
      {"a jump larger than the step is rounded to 4", {1, 3001}, 3004, 1980, 0},
      {"step of 10,240 above 10,240 bytes", {10244, 10245}, 20484, 10240, 0},
      {"a small shrink keeps the buffer", {10240, 9500}, 10240, 0, 0},
      {"a shrink by the step reallocates exactly", {10240, 9000}, 9000, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TVLRMemoryStream s;
    for (int64_t size : c.sizes) s.SetSize(size);
    EXPECT_EQ(s.StreamSize(), c.sizes.back());
    ExpectBuffer(s, c.buffer_size);
    EXPECT_EQ(s.ReallocDelta(), c.realloc_delta);
    EXPECT_EQ(s.FastReallocCount(), c.fast_reallocs);
  }
}

TEST_F(MemoryStreamTest, AdoptedBuffersAndTheirGrowth) {
  // A 4-byte block lent through SetBuffer grows by 1,020 to 1,024.
  void* four = MemoryManager()->GetMem(4);
  std::memcpy(four, "abcd", 4);
  TVLRMemoryStream s;
  s.SetBuffer(four, 4);
  // The write has to start behind the four lent bytes to force growth and show that they are
  // carried over.
  s.Seek(0, TSeekOrigin::soEnd);
  EXPECT_EQ(s.Write("e", 1), 1);
  ExpectBuffer(s, 1024);
  EXPECT_EQ(s.ReallocDelta(), 1020);
  EXPECT_EQ(AllBytes(s), (TBytes{'a', 'b', 'c', 'd', 'e'}));

  // Created over a block of unknown size: the manager knows it.
  void* block = MemoryManager()->GetMem(300);
  // With -1 the size is looked up, and the stream works on the block itself instead of a copy.
  TVLRMemoryStream adopted(block, -1);
  EXPECT_EQ(adopted.StreamSize(), 300);
  EXPECT_EQ(adopted.GetPosition(), 0);
  EXPECT_EQ(adopted.Buffer(), block);
}

TEST_F(MemoryStreamTest, ApproximateSizeFixesTheStep) {
  TVLRMemoryStream small;
  small.SetApproximateSize(50000);
  // Ten bytes would normally get 1,024; the announced size is allocated at once instead.
  EXPECT_EQ(small.Write("0123456789", 10), 10);
  ExpectBuffer(small, 50000);
  EXPECT_EQ(small.Write("0123456789", 10), 10);
  EXPECT_EQ(MemoryManager()->GetMemoryBufferSize(small.Buffer()), 50000);  // allocated once

  TVLRMemoryStream large;
  large.SetApproximateSize(50000);
  const TBytes data(60000, 7);
  // The first write exceeds the announced size, so the buffer is made exactly as large as the
  // data.
  EXPECT_EQ(large.Write(data.data(), 60000), 60000);
  ExpectBuffer(large, 60000);

  // A size the stream already holds fixes nothing: the usual step applies.
  TVLRMemoryStream held;
  held.SetSize(2000);
  held.SetApproximateSize(1500);
  // The buffer of 2000 grows by the usual 1,024 to 3024.
  held.SetSize(2500);
  ExpectBuffer(held, 3024);
  EXPECT_EQ(held.ReallocDelta(), 1024);
}

TEST_F(MemoryStreamTest, ReadsAndSeeksStayWithinTheStream) {
  TVLRMemoryStream s;
  s.Write("0123456789", 10);
  // Spare room behind the data is needed here, or the short reads below would not prove that the
  // stream size is the limit.
  ASSERT_GT(s.BufferSize(), 10);
  uint8_t buffer[20];
  s.SetPosition(10);
  EXPECT_EQ(s.Read(buffer, 5), 0);
  // A negative position can be set, but nothing is read or written there.
  s.SetPosition(-1);
  EXPECT_EQ(s.Read(buffer, 5), 0);
  EXPECT_EQ(s.Write("x", 1), 0);
  s.SetPosition(8);
  EXPECT_EQ(s.Read(buffer, 5), 2);

  // Seeking past the end leaves the size; SetSize below the position moves it.
  EXPECT_EQ(s.Seek(100, TSeekOrigin::soBeginning), 100);
  EXPECT_EQ(s.StreamSize(), 10);
  EXPECT_EQ(s.Seek(-3, TSeekOrigin::soEnd), 7);
  // The position was 7, beyond the new end, so it is pulled back to 4.
  s.SetSize(4);
  EXPECT_EQ(s.GetPosition(), 4);
  EXPECT_EQ(s.GetSize(), 4);
}

TEST_F(MemoryStreamTest, UncoveredBytesAreZero) {
  TVLRMemoryStream s;
  const TBytes old(100, 0xAA);
  s.Write(old.data(), 100);
  s.SetSize(10);  // the buffer is kept with the old bytes in it
  ASSERT_EQ(s.BufferSize(), 1024);

  // Bytes 10 to 49 become part of the stream without being written. They still hold 0xAA in the
  // buffer, so the stream has to clear them.
  s.SetPosition(50);
  s.Write("z", 1);
  TBytes expected(51, 0);
  std::fill(expected.begin(), expected.begin() + 10, 0xAA);
  expected[50] = 'z';
  EXPECT_EQ(AllBytes(s), expected);

  // The same rule applies when SetSize uncovers the bytes: the z at 50 must not come back.
  s.SetSize(10);
  s.SetSize(80);
  expected.assign(80, 0);
  std::fill(expected.begin(), expected.begin() + 10, 0xAA);
  EXPECT_EQ(AllBytes(s), expected);
}

TEST_F(MemoryStreamTest, EmptyingFreesTheBuffer) {
  TVLRMemoryStream s;
  s.Write("secret", 6);
  // Taken while the buffer is still held, so a lower total after Reset proves that the block went
  // back to the manager.
  const int64_t before = MemoryManager()->TotalMemAllocated();
  s.Reset();
  EXPECT_EQ(s.Buffer(), nullptr);
  EXPECT_EQ(s.BufferSize(), 0);
  EXPECT_EQ(s.GetPosition(), 0);
  EXPECT_LT(MemoryManager()->TotalMemAllocated(), before);
}

}  // namespace
}  // namespace vlr
