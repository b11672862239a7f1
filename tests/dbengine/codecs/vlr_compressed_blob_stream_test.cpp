#include "dbengine/codecs/vlr_compressed_blob_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "compression_test_data.h"
#include "dbengine/codecs/vlr_memory_stream.h"
#include "dbengine/codecs/vlr_temp_file_stream.h"
#include "dbengine/codecs/vlr_temporary_stream.h"
#include "stream_test_util.h"

namespace vlr {
namespace {

using codecs_testing::AllBytes;
using codecs_testing::EngineCrc;
using codecs_testing::Failure;
using codecs_testing::FailureCode;
using codecs_testing::TBytes;
using codecs_testing::WriteAll;

template <class T>
T Field(const TBytes& bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

template <class T>
void SetField(TVLRMemoryStream& stream, int64_t offset, T value) {
  std::memcpy(static_cast<uint8_t*>(stream.Buffer()) + offset, &value, sizeof(T));
}

TVLRBLOBDescriptor Descriptor(TVLRCompressionAlgorithm algorithm, uint8_t mode, int32_t block_size) {
  TVLRBLOBDescriptor d;
  d.CompressionAlgorithm = algorithm;
  d.CompressionMode = mode;
  d.BlockSize = block_size;
  return d;
}

class CompressedBLOBStreamTest : public codecs_testing::TStreamTest {
 protected:
  // Writes data as a new value into FStored and returns its descriptor.
  TVLRBLOBDescriptor Store(const TBytes& data, TVLRBLOBDescriptor d) {
    TVLRCompressedBLOBStream s(FStored, d, true, false);
    WriteAll(s, data);
    return s.BLOBDescriptor();
  }
  // Where block k's header lies in FStored.
  int64_t HeaderPosition(const TVLRBLOBDescriptor& d, int64_t block) {
    const TVLRCompressedBLOBStream index(FStored, d, false, false);
    return index.Headers().Positions(block);
  }
  // Opens FStored and reads count bytes at position.
  TBytes ReadAt(const TVLRBLOBDescriptor& d, int64_t position, int32_t count) {
    TVLRCompressedBLOBStream s(FStored, d, false, false);
    s.SetPosition(position);
    TBytes out(static_cast<size_t>(count));
    out.resize(static_cast<size_t>(s.Read(out.data(), count)));
    return out;
  }

  TVLRMemoryStream FStored;
};

TEST_F(CompressedBLOBStreamTest, TwoBlockChainIsStoredByteExact) {
  const TBytes data = codecs_testing::MakeText(1048577, 21);
  const TVLRBLOBDescriptor d = Store(data, Descriptor(acaZLIB, 5, 0));
  EXPECT_EQ(d.BlockSize, 1048576);
  EXPECT_EQ(d.NumBlocks, 2);
  EXPECT_EQ(d.UncompressedSize, 1048577);

  const TBytes stored = AllBytes(FStored);
  const auto first_size = Field<int32_t>(stored, 0);
  EXPECT_EQ(Field<int32_t>(stored, 4), 1048576);
  EXPECT_EQ(Field<uint32_t>(stored, 8), EngineCrc(data.data(), 1048576));
  EXPECT_EQ(Field<int64_t>(stored, 12), 20 + first_size);
  const size_t second = 20 + static_cast<size_t>(first_size);
  const auto second_size = Field<int32_t>(stored, second);
  EXPECT_EQ(Field<int32_t>(stored, second + 4), 1);
  EXPECT_EQ(Field<uint32_t>(stored, second + 8), EngineCrc(data.data() + 1048576, 1));
  EXPECT_EQ(Field<int64_t>(stored, second + 12), 20 + second_size);
  EXPECT_EQ(stored.size(), second + 20 + static_cast<size_t>(second_size));

  // The block bodies are standard zlib streams of the blocks.
  TBytes plain(1048576);
  uLongf plain_size = plain.size();
  ASSERT_EQ(uncompress(plain.data(), &plain_size, stored.data() + 20, static_cast<uLong>(first_size)), Z_OK);
  EXPECT_EQ(plain_size, 1048576u);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), data.begin()));

  // 6 bytes from the first block and 1 from the second.
  EXPECT_EQ(ReadAt(d, 1048570, 10), TBytes(data.begin() + 1048570, data.end()));
  TVLRCompressedBLOBStream reopened(FStored, d, false, false);
  EXPECT_EQ(reopened.GetSize(), 1048577);
  EXPECT_EQ(AllBytes(reopened), data);
}

TEST_F(CompressedBLOBStreamTest, DefaultBlockSizesByMode) {
  const struct {
    uint8_t mode;
    int32_t block_size;
  } cases[] = {{0, 102400}, {1, 524288}, {3, 524288}, {4, 1048576}, {6, 1048576}, {7, 1572864}, {9, 1572864}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    TVLRCompressedBLOBStream s(FStored, Descriptor(acaZLIB, c.mode, 0), true, false);
    EXPECT_EQ(s.BLOBDescriptor().BlockSize, c.block_size);
    EXPECT_EQ(s.BlockSize(), c.block_size);
  }
  // A given block size stays.
  TVLRCompressedBLOBStream s(FStored, Descriptor(acaZLIB, 6, 4096), true, false);
  EXPECT_EQ(s.BLOBDescriptor().BlockSize, 4096);
}

TEST_F(CompressedBLOBStreamTest, RandomAccessReadsAcrossBlockBoundaries) {
  const TBytes data = codecs_testing::MakeText(5500, 3);
  const struct {
    int64_t position;
    int32_t count;
  } reads[] = {{0, 1},     {0, 1000},  {999, 2},    {1000, 1000}, {1999, 3002},
               {4999, 501}, {5000, 600}, {5499, 10}, {5500, 10},   {7000, 5}, {0, 9000}};
  for (TVLRCompressionAlgorithm algorithm : {acaZLIB, acaBZIP, acaPPM}) {
    SCOPED_TRACE(static_cast<int>(algorithm));
    FStored.Reset();
    const TVLRBLOBDescriptor d = Store(data, Descriptor(algorithm, 6, 1000));
    EXPECT_EQ(d.NumBlocks, 6);
    for (const auto& r : reads) {
      SCOPED_TRACE(r.position);
      const int64_t end = std::min<int64_t>(r.position + r.count, 5500);
      const TBytes expected = r.position >= 5500 ? TBytes{} : TBytes(data.begin() + r.position, data.begin() + end);
      EXPECT_EQ(ReadAt(d, r.position, r.count), expected);
    }
  }
}

TEST_F(CompressedBLOBStreamTest, AppendsJoinThePartialLastBlock) {
  TVLRCompressedBLOBStream s(FStored, Descriptor(acaZLIB, 1, 0), true, false);
  const TBytes first = codecs_testing::MakeText(100, 1), second = codecs_testing::MakeText(100, 2);
  WriteAll(s, first);
  WriteAll(s, second);
  EXPECT_EQ(s.BLOBDescriptor().NumBlocks, 1);
  EXPECT_EQ(s.Headers().Items(0).UncompressedSize, 200);
  TBytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(AllBytes(s), both);

  // Inside the value nothing is written.
  s.SetPosition(10);
  EXPECT_EQ(s.Write("xyz", 3), 0);
  EXPECT_EQ(AllBytes(s), both);

  // A write past the end fills the gap with zeros.
  s.SetPosition(300);
  EXPECT_EQ(s.Write("0123456789", 10), 10);
  EXPECT_EQ(s.GetSize(), 310);
  EXPECT_EQ(s.GetPosition(), 310);
  TBytes expected = both;
  expected.resize(300, 0);
  expected.insert(expected.end(), {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
  EXPECT_EQ(AllBytes(s), expected);

  // Appends that cross several blocks.
  TVLRCompressedBLOBStream small(FStored, Descriptor(acaZLIB, 1, 64), true, false);
  const TBytes text = codecs_testing::MakeText(1000, 4);
  for (size_t at = 0; at < text.size(); at += 37) {
    const size_t n = std::min<size_t>(37, text.size() - at);
    ASSERT_EQ(small.Write(text.data() + at, static_cast<int32_t>(n)), static_cast<int32_t>(n));
  }
  EXPECT_EQ(small.BLOBDescriptor().NumBlocks, 16);
  EXPECT_EQ(AllBytes(small), text);
}

TEST_F(CompressedBLOBStreamTest, SetSizeCutsAndGrows) {
  const TBytes data = codecs_testing::MakeText(3000000, 8);
  const TVLRBLOBDescriptor d = Store(data, Descriptor(acaZLIB, 1, 1048576));
  const int64_t stored_size = FStored.GetSize();

  {  // To a multiple of the block size: only blocks are dropped.
    TVLRMemoryStream copy;
    copy.LoadFromStream(FStored);
    TVLRCompressedBLOBStream s(copy, d, false, false);
    s.SetPosition(2500000);
    s.SetSize(2097152);
    EXPECT_EQ(s.BLOBDescriptor().NumBlocks, 2);
    EXPECT_EQ(s.BLOBDescriptor().UncompressedSize, 2097152);
    EXPECT_EQ(s.GetPosition(), 2097152);
    EXPECT_EQ(copy.GetSize(), stored_size);
    EXPECT_EQ(AllBytes(s), TBytes(data.begin(), data.begin() + 2097152));
    s.SetSize(0);
    EXPECT_EQ(s.BLOBDescriptor().NumBlocks, 0);
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(copy.GetSize(), stored_size);
  }
  {  // Into a block: that block is written again at its place and the rest cut off.
    TVLRCompressedBLOBStream s(FStored, d, false, false);
    s.SetSize(1000);
    EXPECT_EQ(s.BLOBDescriptor().NumBlocks, 1);
    EXPECT_EQ(s.Headers().Positions(0), 0);
    EXPECT_EQ(s.Headers().Items(0).UncompressedSize, 1000);
    EXPECT_EQ(FStored.GetSize(), 20 + s.Headers().Items(0).CompressedSize);
    EXPECT_EQ(AllBytes(s), TBytes(data.begin(), data.begin() + 1000));

    // Growing appends zeros; the position ends at the new end.
    s.SetPosition(0);
    s.SetSize(1500000);
    EXPECT_EQ(s.GetPosition(), 1500000);
    EXPECT_EQ(s.BLOBDescriptor().NumBlocks, 2);
    EXPECT_EQ(s.Headers().Items(0).UncompressedSize, 1048576);
    TBytes expected(data.begin(), data.begin() + 1000);
    expected.resize(1500000, 0);
    EXPECT_EQ(AllBytes(s), expected);
    const TVLRBLOBDescriptor grown = s.BLOBDescriptor();
    TVLRCompressedBLOBStream reopened(FStored, grown, false, false);
    EXPECT_EQ(AllBytes(reopened), expected);
  }
}

TEST_F(CompressedBLOBStreamTest, SaveToStreamCopiesTheValueBlockByBlock) {
  const TBytes data = codecs_testing::MakeText(250000, 6);
  const TVLRBLOBDescriptor d = Store(data, Descriptor(acaBZIP, 9, 100000));
  TVLRCompressedBLOBStream s(FStored, d, false, false);
  EXPECT_EQ(s.BlockSize(), 100000);
  EXPECT_GT(s.CompressionRate(), 50);
  EXPECT_EQ(s.CompressedSize(), FStored.GetSize());
  TVLRTemporaryStream target;
  s.SaveToStream(target);
  EXPECT_EQ(AllBytes(target), data);
}

TEST_F(CompressedBLOBStreamTest, RawValuesAreTheUnderlyingBytes) {
  FStored.Write("prefix:", 7);
  TVLRBLOBDescriptor d = Descriptor(acaNone, 0, 0);
  d.StartPosition = 7;
  {
    TVLRCompressedBLOBStream s(FStored, d, true, false);
    WriteAll(s, codecs_testing::MakeText(5000, 2));
    d = s.BLOBDescriptor();
    EXPECT_EQ(s.CompressionRate(), 0);
  }
  EXPECT_EQ(d.UncompressedSize, 5000);
  EXPECT_EQ(FStored.GetSize(), 5007);
  const TBytes text = codecs_testing::MakeText(5000, 2);
  EXPECT_EQ(ReadAt(d, 4990, 100), TBytes(text.end() - 10, text.end()));

  TVLRCompressedBLOBStream s(FStored, d, false, false);
  s.SetSize(100);
  EXPECT_EQ(FStored.GetSize(), 107);

  d.UncompressedSize = 200;
  EXPECT_EQ(Failure([&] { TVLRCompressedBLOBStream t(FStored, d, false, false); }),
            std::make_pair(10081, std::string("Stream size = 107 too small. Should be at least = 207 - Native error: "
                                              "10081")));
  // Repair takes the bytes that are there, so an append lands right after
  // them, not past the described size.
  TVLRCompressedBLOBStream repaired(FStored, d, false, true);
  EXPECT_EQ(repaired.GetSize(), 100);
  EXPECT_EQ(repaired.BLOBDescriptor().UncompressedSize, 100);
  repaired.Seek(0, TSeekOrigin::soEnd);
  repaired.Write("tail", 4);
  EXPECT_EQ(FStored.GetSize(), 111);
}

// Damage to the stored chain, the error it gives, and where.
TEST_F(CompressedBLOBStreamTest, DamagedChainsGiveTheirCodes) {
  const TBytes data = codecs_testing::MakeText(3500, 12);
  TVLRMemoryStream good;
  TVLRBLOBDescriptor d;
  {
    TVLRCompressedBLOBStream s(good, Descriptor(acaZLIB, 6, 1000), true, false);
    WriteAll(s, data);
    d = s.BLOBDescriptor();
  }
  TVLRCompressedBLOBStream index(good, d, false, false);
  const int64_t second = index.Headers().Positions(1);
  const int64_t last = index.Headers().Positions(3);
  const int32_t second_size = index.Headers().Items(1).CompressedSize;

  const struct {
    const char* name;
    std::function<void(TVLRMemoryStream&, TVLRBLOBDescriptor&)> damage;
    int32_t open_code;  // 0: opens
    int32_t read_code;  // reading the second block
  } cases[] = {
      {"undamaged", [](TVLRMemoryStream&, TVLRBLOBDescriptor&) {}, 0, 0},
      {"last header cut short", [&](TVLRMemoryStream& s, TVLRBLOBDescriptor&) { s.SetSize(last + 19); }, 10082, 0},
      {"last block's bytes cut short", [&](TVLRMemoryStream& s, TVLRBLOBDescriptor&) { s.SetSize(s.GetSize() - 1); },
       0, 0},
      {"compressed bytes changed",
       [&](TVLRMemoryStream& s, TVLRBLOBDescriptor&) {
         static_cast<uint8_t*>(s.Buffer())[second + 20 + second_size / 2] ^= 0x55;
       },
       0, 10087},
      {"checksum changed", [&](TVLRMemoryStream& s, TVLRBLOBDescriptor&) { SetField<uint32_t>(s, second + 8, 1); }, 0,
       10089},
      {"a middle block claims fewer bytes",  // decompression stops at the claimed size
       [&](TVLRMemoryStream& s, TVLRBLOBDescriptor&) { SetField<int32_t>(s, second + 4, 999); }, 0, 10087},
      {"a middle block claims more bytes",
       [&](TVLRMemoryStream& s, TVLRBLOBDescriptor&) { SetField<int32_t>(s, second + 4, 2000); }, 0, 10088},
      {"a middle block claims a negative size",
       [&](TVLRMemoryStream& s, TVLRBLOBDescriptor&) { SetField<int32_t>(s, second + 4, -1000); }, 0, 10088},
      {"a middle block claims no bytes",
       [&](TVLRMemoryStream& s, TVLRBLOBDescriptor&) { SetField<int32_t>(s, second + 4, 0); }, 0, 10088},
      {"negative compressed size",
       [&](TVLRMemoryStream& s, TVLRBLOBDescriptor&) { SetField<int32_t>(s, second, -5); }, 0, 10086},
      {"compressed size past the end",
       [&](TVLRMemoryStream& s, TVLRBLOBDescriptor&) { SetField<int32_t>(s, second, 0x7FFFFFF0); }, 0, 10086},
      {"offset to the next header too small",
       [&](TVLRMemoryStream& s, TVLRBLOBDescriptor&) { SetField<int64_t>(s, second + 12, 19); }, 10083, 0},
      {"offset to the next header past all bounds",
       [&](TVLRMemoryStream& s, TVLRBLOBDescriptor&) { SetField<int64_t>(s, second + 12, INT64_MAX); }, 10083, 0},
      {"negative block count", [](TVLRMemoryStream&, TVLRBLOBDescriptor& x) { x.NumBlocks = -1; }, 10084, 0},
      {"block size 0", [](TVLRMemoryStream&, TVLRBLOBDescriptor& x) { x.BlockSize = 0; }, 10084, 0},
      {"negative block size", [](TVLRMemoryStream&, TVLRBLOBDescriptor& x) { x.BlockSize = -1000; }, 10084, 0},
      {"more blocks than stored", [](TVLRMemoryStream&, TVLRBLOBDescriptor& x) { x.NumBlocks = 5; }, 10082, 0},
  };
  for (const auto& c : cases) {
    TVLRMemoryStream damaged;
    damaged.LoadFromStream(good);
    TVLRBLOBDescriptor dd = d;
    c.damage(damaged, dd);
    // Blocks of a stream in memory are inflated where they lie, the others
    // from a copy: both ways fail alike.
    TVLRTempFileStream on_file(&damaged);
    for (TStream* stored : {static_cast<TStream*>(&damaged), static_cast<TStream*>(&on_file)}) {
      SCOPED_TRACE(::testing::Message() << c.name << (stored == &damaged ? ", in memory" : ", in a file"));
      if (c.open_code != 0) {
        EXPECT_EQ(FailureCode([&] { TVLRCompressedBLOBStream s(*stored, dd, false, false); }), c.open_code);
        continue;
      }
      TVLRCompressedBLOBStream s(*stored, dd, false, false);
      uint8_t buffer[1000];
      s.SetPosition(1000);
      EXPECT_EQ(FailureCode([&] { s.Read(buffer, 1000); }), c.read_code);
      // The first block reads whatever happened to the second.
      s.SetPosition(0);
      ASSERT_EQ(s.Read(buffer, 1000), 1000);
      EXPECT_TRUE(std::equal(buffer, buffer + 1000, data.begin()));
    }
  }
}

TEST_F(CompressedBLOBStreamTest, TheReadErrorsName) {
  const TBytes data = codecs_testing::MakeText(2500, 12);
  const TVLRBLOBDescriptor d = Store(data, Descriptor(acaZLIB, 6, 1000));
  TVLRCompressedBLOBStream index(FStored, d, false, false);
  const int64_t last = index.Headers().Positions(2);
  const int32_t last_size = index.Headers().Items(2).CompressedSize;
  FStored.SetSize(FStored.GetSize() - 3);
  TVLRCompressedBLOBStream s(FStored, d, false, false);
  s.SetPosition(2100);
  uint8_t buffer[10];
  EXPECT_EQ(Failure([&] { s.Read(buffer, 10); }).second,
            "Cannot read from stream. Position = " + std::to_string(last + 20) +
                ", Stream size = " + std::to_string(FStored.GetSize()) +
                ", Block size = " + std::to_string(last_size) +
                ", Bytes Read = " + std::to_string(last_size - 3) + " - Native error: 10086");
  const int32_t second_size = index.Headers().Items(1).CompressedSize;
  SetField<int32_t>(FStored, index.Headers().Positions(1) + 4, 7);
  TVLRCompressedBLOBStream t(FStored, d, false, false);
  t.SetPosition(1000);
  EXPECT_EQ(Failure([&] { t.Read(buffer, 10); }).second,
            "Decompress buffer failed. CompAlg = 1, InSize = " + std::to_string(second_size) +
                ", OutSize = 7 - Native error: 10087");
  SetField<int32_t>(FStored, index.Headers().Positions(1) + 4, 1001);
  TVLRCompressedBLOBStream u(FStored, d, false, false);
  u.SetPosition(1000);
  EXPECT_EQ(Failure([&] { u.Read(buffer, 10); }).second,
            "Decompress buffer failed. UncompSize = 1000, Header.UncompSize = 1001 - Native error: 10088");
}

// A header that claims a size its block cannot have: the value opens, with
// and without repair, the blocks in reach of the claimed sizes read, only the
// damaged one fails, and nothing is appended or grown until a cut drops it.
// A claim of no bytes or more than a block counts as a full block.
TEST_F(CompressedBLOBStreamTest, ADamagedBlockSizeFailsOnlyThatBlock) {
  const TBytes data = codecs_testing::MakeText(3500, 12);
  const TVLRBLOBDescriptor d = Store(data, Descriptor(acaZLIB, 6, 1000));
  const int64_t second = HeaderPosition(d, 1);
  const struct {
    int32_t claimed;  // by the second block
    int32_t read_code;
  } cases[] = {{999, 10087},       {1, 10087},          {1001, 10088},      {2000, 10088},
               {0, 10088},         {-1000, 10088},      {INT32_MIN, 10088}, {755000000, 10088},
               {INT32_MAX, 10088}};
  for (const auto& c : cases) {
    for (const bool repair : {false, true}) {
      SCOPED_TRACE(std::to_string(c.claimed) + (repair ? " repair" : ""));
      TVLRMemoryStream damaged;
      damaged.LoadFromStream(FStored);
      SetField<int32_t>(damaged, second + 4, c.claimed);
      const TBytes stored = AllBytes(damaged);
      TVLRCompressedBLOBStream s(damaged, d, false, repair);
      const int64_t size = 3500 - 1000 + (c.claimed > 0 && c.claimed <= 1000 ? c.claimed : 1000);
      EXPECT_EQ(s.BLOBDescriptor().UncompressedSize, size);
      EXPECT_EQ(s.GetSize(), size);
      EXPECT_EQ(s.BLOBDescriptor().NumBlocks, 4);
      uint8_t buffer[1000];
      s.SetPosition(1000);
      EXPECT_EQ(FailureCode([&] { s.Read(buffer, 1); }), size > 1000 ? c.read_code : 0);
      for (const int64_t block : {0, 2, 3}) {
        // What the claimed sizes leave of the block, and what it holds.
        const int64_t n = std::min<int64_t>({1000, size - block * 1000, 3500 - block * 1000});
        if (n <= 0) continue;
        SCOPED_TRACE(block);
        s.SetPosition(block * 1000);
        ASSERT_EQ(s.Read(buffer, static_cast<int32_t>(n)), n);
        EXPECT_TRUE(std::equal(buffer, buffer + n, data.begin() + block * 1000));
      }
      s.SetPosition(std::max<int64_t>(size, 0));
      EXPECT_EQ(FailureCode([&] { s.Write("abc", 3); }), 10088);
      EXPECT_EQ(FailureCode([&] { s.SetSize(std::max<int64_t>(size, 0) + 5000); }), 10088);
      EXPECT_EQ(AllBytes(damaged), stored);
      if (size < 1000) continue;
      // A cut before the damaged block leaves a whole chain that takes appends.
      s.SetSize(1000);
      s.Seek(0, TSeekOrigin::soEnd);
      EXPECT_EQ(s.Write("abc", 3), 3);
      TBytes expected(data.begin(), data.begin() + 1000);
      expected.insert(expected.end(), {'a', 'b', 'c'});
      EXPECT_EQ(AllBytes(s), expected);
    }
  }
}

TEST_F(CompressedBLOBStreamTest, RepairDropsTheIncompleteTail) {
  const TBytes data = codecs_testing::MakeText(3500, 12);
  TVLRBLOBDescriptor d = Store(data, Descriptor(acaZLIB, 6, 1000));
  TVLRCompressedBLOBStream index(FStored, d, false, false);
  FStored.SetSize(index.Headers().Positions(3) + 10);
  EXPECT_EQ(Failure([&] { TVLRCompressedBLOBStream s(FStored, d, false, false); }).second,
            "Stream size = " + std::to_string(FStored.GetSize()) +
                " too small. Should be at least = " + std::to_string(index.Headers().Positions(3) + 20) +
                " - Native error: 10082");
  TVLRCompressedBLOBStream s(FStored, d, false, true);
  EXPECT_EQ(s.BLOBDescriptor().NumBlocks, 3);
  EXPECT_EQ(s.GetSize(), 3000);
  EXPECT_EQ(AllBytes(s), TBytes(data.begin(), data.begin() + 3000));
}

// The last header's offset leads far past the stored bytes: the value still
// reads, but nothing is appended out there.
// A middle block that is whole in itself but holds fewer bytes than the
// block size: reads and cuts stay within its bytes.
TEST_F(CompressedBLOBStreamTest, AShortMiddleBlockIsNeverReadPastItsEnd) {
  const TBytes data = codecs_testing::MakeText(2500, 12);
  // [1000][500] then [1000]: two stored values one after the other.
  Store(TBytes(data.begin(), data.begin() + 1500), Descriptor(acaZLIB, 6, 1000));
  TVLRMemoryStream tail;
  {
    TVLRCompressedBLOBStream t(tail, Descriptor(acaZLIB, 6, 1000), true, false);
    WriteAll(t, TBytes(data.begin() + 1500, data.end()));
  }
  FStored.Seek(0, TSeekOrigin::soEnd);
  FStored.CopyFrom(tail, 0);
  TVLRBLOBDescriptor d = Descriptor(acaZLIB, 6, 1000);
  d.NumBlocks = 3;
  TVLRCompressedBLOBStream s(FStored, d, false, false);
  ASSERT_EQ(s.GetSize(), 2500);
  uint8_t buffer[600];
  s.SetPosition(1200);
  ASSERT_EQ(s.Read(buffer, 300), 300);
  EXPECT_TRUE(std::equal(buffer, buffer + 300, data.begin() + 1200));
  s.SetPosition(1400);
  EXPECT_EQ(FailureCode([&] { s.Read(buffer, 600); }), 10090);
  EXPECT_EQ(FailureCode([&] { s.SetSize(1700); }), 10088);
  s.SetPosition(2000);
  ASSERT_EQ(s.Read(buffer, 500), 500);
  EXPECT_TRUE(std::equal(buffer, buffer + 500, data.begin() + 1500));
}

TEST_F(CompressedBLOBStreamTest, NoAppendAfterALastHeaderPointingPastTheEnd) {
  const TBytes data = codecs_testing::MakeText(2000, 12);
  const TVLRBLOBDescriptor d = Store(data, Descriptor(acaZLIB, 6, 1000));
  SetField<int64_t>(FStored, HeaderPosition(d, 1) + 12, int64_t{1} << 40);
  const int64_t stored_size = FStored.GetSize();
  TVLRCompressedBLOBStream s(FStored, d, false, false);
  EXPECT_EQ(AllBytes(s), data);
  s.SetPosition(2000);
  EXPECT_EQ(FailureCode([&] { s.Write("abc", 3); }), 10102);
  EXPECT_EQ(FailureCode([&] { s.SetSize(5000); }), 10102);
  EXPECT_EQ(FStored.GetSize(), stored_size);
}

// The block size comes from the stored descriptor: growing and appending
// take buffers of what they store, not of a block.
TEST_F(CompressedBLOBStreamTest, AHugeBlockSizeCostsOnlyWhatIsStored) {
  const TVLRBLOBDescriptor d = Store(TBytes{1, 2, 3}, Descriptor(acaZLIB, 6, INT32_MAX));
  TVLRCompressedBLOBStream s(FStored, d, false, false);
  s.SetSize(1000);
  s.Seek(0, TSeekOrigin::soEnd);
  s.Write("ab", 2);
  TBytes expected(1002, 0);
  expected[0] = 1, expected[1] = 2, expected[2] = 3, expected[1000] = 'a', expected[1001] = 'b';
  EXPECT_EQ(AllBytes(s), expected);
  EXPECT_EQ(s.BLOBDescriptor().NumBlocks, 1);
}

// A block that claims more than the block size counts as a full block: a
// size change inside or past it adds no blocks.
TEST_F(CompressedBLOBStreamTest, ACutAddsNoBlocks) {
  const TVLRBLOBDescriptor d = Store(codecs_testing::MakeText(2000, 12), Descriptor(acaZLIB, 6, 1000));
  SetField<int32_t>(FStored, HeaderPosition(d, 1) + 4, 900000);
  TVLRCompressedBLOBStream s(FStored, d, false, false);
  ASSERT_EQ(s.GetSize(), 2000);
  for (const int64_t size : {5000, 4500, 1500}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(FailureCode([&] { s.SetSize(size); }), 10088);
    EXPECT_EQ(s.Headers().ItemCount(), 2);
  }
}

// Damaged headers claiming hundreds of megabytes in a value of a few
// kilobytes: the value is no larger than its blocks can hold, so a reader
// that sizes its buffer by it takes no more, and the read fails with the
// damaged block's code.
TEST_F(CompressedBLOBStreamTest, ADamagedHeaderNeverSwellsTheValue) {
  // Blocks of 1000, 1000 and 500 bytes.
  const TBytes data = codecs_testing::MakeText(2500, 12);
  const TVLRBLOBDescriptor d = Store(data, Descriptor(acaZLIB, 6, 1000));
  const struct {
    const char* name;
    std::vector<std::pair<int64_t, int32_t>> claims;  // block, claimed size
    int64_t size;                                     // a damaged block counts as a full one
    int64_t first_failing;                            // position of the first block that fails
  } cases[] = {
      {"the last block claims 1.43 GB", {{2, 1430000000}}, 3000, 2000},
      {"the first block claims 755 MB", {{0, 755000000}}, 2500, 0},
      {"every block claims a huge size", {{0, 755000000}, {1, 1430000000}, {2, INT32_MAX}}, 3000, 0},
      {"the last block claims no bytes", {{2, 0}}, 3000, 2000},
      {"the last block claims a negative size", {{2, -5}}, 3000, 2000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TVLRMemoryStream damaged;
    damaged.LoadFromStream(FStored);
    for (const auto& [block, claimed] : c.claims) SetField<int32_t>(damaged, HeaderPosition(d, block) + 4, claimed);
    TVLRCompressedBLOBStream s(damaged, d, false, false);
    EXPECT_EQ(s.GetSize(), c.size);
    EXPECT_EQ(s.BLOBDescriptor().UncompressedSize, c.size);
    TBytes all(static_cast<size_t>(s.GetSize()));
    s.SetPosition(0);
    EXPECT_EQ(FailureCode([&] { s.Read(all.data(), static_cast<int32_t>(all.size())); }), 10088);
    // What lies before the damage reads.
    if (c.first_failing > 0) {
      TBytes before(static_cast<size_t>(c.first_failing));
      s.SetPosition(0);
      ASSERT_EQ(s.Read(before.data(), static_cast<int32_t>(before.size())), c.first_failing);
      EXPECT_TRUE(std::equal(before.begin(), before.end(), data.begin()));
    }
    TVLRMemoryStream copy;
    EXPECT_EQ(FailureCode([&] { copy.CopyFrom(s, 0); }), 10088);
    EXPECT_LE(copy.GetSize(), c.size);
  }
}

// One value read in every way a reader reads, each compared with the whole
// value: in one read, in block-sized, small and odd pieces, at random places
// with random lengths, and through SaveToStream; with EncryptionInUse off
// and on. ZLIB stands for BZIP too (one decompression frame); PPM decodes
// into its buffers by a path of its own.
TEST_F(CompressedBLOBStreamTest, EveryReadPatternGivesTheWholeValue) {
  const TBytes data = codecs_testing::MakeText(5500, 31);
  std::vector<std::pair<int64_t, int32_t>> random_reads;
  std::mt19937 gen(32);
  for (int i = 0; i < 30; ++i) {
    random_reads.emplace_back(static_cast<int64_t>(gen() % 5600), static_cast<int32_t>(1 + gen() % 2500));
  }
  auto in_pieces = [](TVLRCompressedBLOBStream& s, int32_t piece) {
    s.SetPosition(0);
    TBytes out;
    uint8_t buffer[1000];
    for (int32_t n; (n = s.Read(buffer, piece)) > 0;) out.insert(out.end(), buffer, buffer + n);
    return out;
  };
  const struct {
    const char* name;
    std::function<TBytes(TVLRCompressedBLOBStream&)> read;
  } patterns[] = {
      {"whole value", [](TVLRCompressedBLOBStream& s) { return AllBytes(s); }},
      {"block pieces", [&](TVLRCompressedBLOBStream& s) { return in_pieces(s, 1000); }},
      {"small pieces", [&](TVLRCompressedBLOBStream& s) { return in_pieces(s, 64); }},
      {"odd pieces", [&](TVLRCompressedBLOBStream& s) { return in_pieces(s, 333); }},
      {"save to stream",
       [](TVLRCompressedBLOBStream& s) {
         TVLRMemoryStream target;
         s.SaveToStream(target);
         return AllBytes(target);
       }},
  };
  for (const bool encryption_in_use : {false, true}) {
    for (TVLRCompressionAlgorithm algorithm : {acaZLIB, acaPPM}) {
      SCOPED_TRACE(std::to_string(algorithm) + (encryption_in_use ? " encryption in use" : ""));
      ResetEncryptionInUse();
      FStored.Reset();
      // The smallest model keeps the many block loads quick.
      const TVLRBLOBDescriptor d = Store(data, Descriptor(algorithm, algorithm == acaZLIB ? 6 : 1, 1000));
      if (encryption_in_use) MarkEncryptionInUse();
      for (const auto& pattern : patterns) {
        SCOPED_TRACE(pattern.name);
        TVLRCompressedBLOBStream s(FStored, d, false, false);
        EXPECT_EQ(pattern.read(s), data);
        EXPECT_EQ(pattern.read(s), data);  // again, with a block kept from the first time
      }
      TVLRCompressedBLOBStream s(FStored, d, false, false);
      for (const auto& [position, count] : random_reads) {
        SCOPED_TRACE(position);
        const TBytes expected(data.begin() + std::min<int64_t>(position, 5500),
                              data.begin() + std::min<int64_t>(position + count, 5500));
        s.SetPosition(position);
        TBytes out(static_cast<size_t>(count));
        out.resize(static_cast<size_t>(std::max(s.Read(out.data(), count), 0)));
        EXPECT_EQ(out, expected);
      }
    }
  }
}

// A block kept from a read never outlives a change: appends into it, cuts
// and growth are seen by the next read of the same stream.
TEST_F(CompressedBLOBStreamTest, AReadAfterAChangeSeesTheChange) {
  TBytes expected = codecs_testing::MakeText(2500, 33);
  TVLRCompressedBLOBStream s(FStored, Descriptor(acaZLIB, 6, 1000), true, false);
  WriteAll(s, expected);
  auto read_back = [&](int64_t position, int32_t count) {
    s.SetPosition(position);
    TBytes out(static_cast<size_t>(count));
    out.resize(static_cast<size_t>(s.Read(out.data(), count)));
    return out;
  };
  auto expected_at = [&](int64_t position, int32_t count) {
    const auto end = std::min<size_t>(expected.size(), static_cast<size_t>(position + count));
    return TBytes(expected.begin() + position, expected.begin() + static_cast<int64_t>(end));
  };
  EXPECT_EQ(read_back(2100, 100), expected_at(2100, 100));  // keeps the partial last block

  const TBytes more = codecs_testing::MakeText(300, 34);
  s.Seek(0, TSeekOrigin::soEnd);
  WriteAll(s, more);
  expected.insert(expected.end(), more.begin(), more.end());
  // Reads that start inside the block, so they go through the kept one.
  EXPECT_EQ(read_back(2050, 1000), expected_at(2050, 1000));

  s.SetSize(2600);
  expected.resize(2600);
  EXPECT_EQ(read_back(2050, 1000), expected_at(2050, 1000));

  s.SetSize(3200);
  expected.resize(3200, 0);
  EXPECT_EQ(read_back(2550, 700), expected_at(2550, 700));
  EXPECT_EQ(AllBytes(s), expected);
}

// A block that failed its checks is never kept, whichever way it was read:
// every later read of it fails again, and the blocks around it read.
TEST_F(CompressedBLOBStreamTest, AFailedBlockIsNeverKept) {
  const TBytes data = codecs_testing::MakeText(3000, 35);
  const TVLRBLOBDescriptor d = Store(data, Descriptor(acaZLIB, 6, 1000));
  SetField<uint32_t>(FStored, HeaderPosition(d, 1) + 8, 1);  // the second block's checksum
  TVLRCompressedBLOBStream s(FStored, d, false, false);
  uint8_t buffer[3000];
  const struct {
    int64_t position;
    int32_t count;
  } reads[] = {{1000, 1000}, {1500, 10}, {1000, 2000}, {1999, 1}, {0, 3000}};
  for (const auto& r : reads) {
    SCOPED_TRACE(r.position);
    s.SetPosition(r.position);
    EXPECT_EQ(FailureCode([&] { s.Read(buffer, r.count); }), 10089);
    s.SetPosition(0);
    ASSERT_EQ(s.Read(buffer, 1000), 1000);
    EXPECT_TRUE(std::equal(buffer, buffer + 1000, data.begin()));
    s.SetPosition(2500);
    ASSERT_EQ(s.Read(buffer, 500), 500);
    EXPECT_TRUE(std::equal(buffer, buffer + 500, data.begin() + 2500));
  }
}

TEST_F(CompressedBLOBStreamTest, StoringErrorsNameTheirPlace) {
  codecs_testing::TLimitedStream header_only(20);
  TVLRCompressedBLOBStream s(header_only, Descriptor(acaZLIB, 6, 1000), true, false);
  EXPECT_EQ(FailureCode([&] { s.Write("abc", 3); }), 10101);
  codecs_testing::TLimitedStream nothing(10);
  TVLRCompressedBLOBStream t(nothing, Descriptor(acaZLIB, 6, 1000), true, false);
  EXPECT_EQ(FailureCode([&] { t.Write("abc", 3); }), 10100);
  // A mode the algorithm refuses.
  TVLRCompressedBLOBStream u(FStored, Descriptor(acaPPM, 0, 1000), true, false);
  EXPECT_EQ(Failure([&] { u.Write("abc", 3); }).second,
            "Compress buffer failed. CompAlg = 3, CompMode = 0, InSize = 3, OutSize = 0 - Native error: 10085");
}

}  // namespace
}  // namespace vlr
