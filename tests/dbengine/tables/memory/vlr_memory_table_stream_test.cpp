/*
 * Checks the header block of a table stream against bytes built by hand, for writing and for
 * reading. HeaderBytes spells the layout out without the code under test, and SampleHeader holds
 * the same values as a structure, so the two have to change together. Written headers are compared
 * byte for byte, while reads go through ReadHeader, whose returned position shows how much was
 * consumed. Further tests cover refused versions, cut or damaged input and the lookup of the table
 * name alone.
 */
#include "dbengine/tables/memory/vlr_memory_table_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr::tables_test {
namespace {

using test_util::Failure;
using test_util::FailureCode;

// A Double's 8 little-endian bytes.
Bytes DoubleBytes(double value) {
  // The copy keeps the host's byte order, so the golden bytes rely on a little-endian host.
  Bytes bytes(8);
  std::memcpy(bytes.data(), &value, 8);
  return bytes;
}

// The header block spelt out item by item.
Bytes HeaderBytes(double version, int64_t records, int64_t uncompressed, int32_t compressed, uint8_t algorithm,
                  uint8_t mode, bool with_comment) {
  // The fixed part takes 42 bytes: signature at 0, version at 4, three 64-bit values at 12, 20 and
  // 28, block size at 36, algorithm at 40 and mode at 41. The name starts at 42. The tests that
  // cut the block short depend on these offsets.
  TBytes b;
  b.Raw({'V', 'L', 'S', '5'}).Raw(DoubleBytes(version)).I64(records).I64(uncompressed).I64(0).I32(compressed);
  b.U8(algorithm).U8(mode).WS(u"Orders");
  if (with_comment) {
    b.Raw(DoubleBytes(45000.5));
    // TableState 7, metadata state 3, flags 0, ltoInsert, date 45001.25.
    b.I32(7).U8(3).I16(0).U8(ltoInsert).Raw(DoubleBytes(45001.25));
    b.WS(u"all orders");
  }
  // The last object id closes the block in both forms; without the comment part it follows the
  // name directly.
  return b.I64(42);
}

// Reads a header block from bytes; the position the reader stopped at.
int64_t ReadHeader(TVLRMemoryTableHeader& header, const Bytes& bytes) {
  TMemoryStream stream = test_util::StreamOf(bytes);
  ReadMemoryTableHeader(header, stream);
  return stream.GetPosition();
}

TVLRMemoryTableHeader SampleHeader() {
  TVLRMemoryTableHeader header;
  header.RecordCount = 3;
  header.CompressedSize = 4096;
  header.CompressionAlgorithm = acaNone;
  header.CompressionMode = 0;
  header.TableName = u"Orders";
  header.CreationDate = 45000.5;
  header.TableState.TableState = 7;
  header.TableState.TableMetaDataState = 3;
  header.TableState.LastTableOperation = ltoInsert;
  header.TableState.LastModificationDate = 45001.25;
  header.Comment = u"all orders";
  header.LastObjectID = 42;
  return header;
}

class MemoryTableStreamTest : public TablesTest {};

// The block size stands at offset 36 of an uncompressed table, whose
// UncompressedSize is 0; a mode of 0 is written as 1.
TEST_F(MemoryTableStreamTest, TheHeaderBlockHasItsGoldenBytes) {
  TMemoryStream stream;
  WriteMemoryTableHeader(SampleHeader(), stream);
  EXPECT_EQ(test_util::StreamBytes(stream), HeaderBytes(6.0, 3, 0, 4096, acaNone, 1, true));

  // With compression on, the mode 9 and the uncompressed size 900 have to come through unchanged.
  TVLRMemoryTableHeader compressed = SampleHeader();
  compressed.CompressionAlgorithm = acaZLIB;
  compressed.CompressionMode = 9;
  compressed.CompressedSize = 123;
  compressed.UncompressedSize = 900;
  TMemoryStream second;
  WriteMemoryTableHeader(compressed, second);
  EXPECT_EQ(test_util::StreamBytes(second), HeaderBytes(6.0, 3, 900, 123, acaZLIB, 9, true));
}

TEST_F(MemoryTableStreamTest, HeadersReadBackAndOldVersionsHaveNoComment) {
  TVLRMemoryTableHeader header;
  const Bytes bytes = HeaderBytes(6.0, 3, 0, 4096, acaNone, 1, true);
  // Stopping exactly at the end shows that no item was skipped or read twice.
  EXPECT_EQ(ReadHeader(header, bytes), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(header.TableName, u"Orders");
  EXPECT_EQ(header.Comment, u"all orders");
  EXPECT_EQ(header.CreationDate, 45000.5);
  EXPECT_EQ(header.TableState.TableState, 7u);
  EXPECT_EQ(header.TableState.LastTableOperation, ltoInsert);
  EXPECT_EQ(header.LastObjectID, 42);
  EXPECT_EQ(header.RecordCount, 3);
  EXPECT_EQ(header.CompressedSize, 4096);

  // Before version 5.0 the date, state and comment are not there.
  TVLRMemoryTableHeader old;
  // Filled beforehand, so that the empty comment below proves the reader clears it and does not
  // just leave it alone.
  old.Comment = u"left over";
  const Bytes old_bytes = HeaderBytes(4.0, 1, 0, 10, acaNone, 1, false);
  EXPECT_EQ(ReadHeader(old, old_bytes), static_cast<int64_t>(old_bytes.size()));
  EXPECT_EQ(old.Comment, u"");
  EXPECT_EQ(old.LastObjectID, 42);
}

// The accepted versions lie above 1.02 and reach 6.0001; those rows expect code 0. Beyond the top,
// and for NaN, the code is 10162. Below, 1.02 and 1.015 give 10455, 1.005 gives 10454, and 1.0 and
// -1.0 give 10443.
TEST_F(MemoryTableStreamTest, VersionsOutsideTheReadRangeAreRefusedByHowFarOut) {
  struct Case {
    double version;
    int32_t code;
  };
  const Case cases[] = {
      {6.0002, 10162}, {7.0, 10162}, {std::nan(""), 10162}, {1.015, 10455}, {1.02, 10455},
      {1.005, 10454},  {1.0, 10443}, {-1.0, 10443},         {1.020001, 0},  {6.0001, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    TVLRMemoryTableHeader header;
    // The comment part is put in from 5.0 on, where the reader expects it. NaN compares false with
    // 5.0 and so gets none, which does not matter because its version is refused.
    const Bytes bytes = HeaderBytes(c.version, 0, 0, 0, acaNone, 1, c.version >= 5.0);
    EXPECT_EQ(FailureCode([&] { ReadHeader(header, bytes); }), c.code);
  }
  Bytes wrong = HeaderBytes(6.0, 0, 0, 0, acaNone, 1, true);
  wrong[3] = '4';
  TVLRMemoryTableHeader header;
  EXPECT_EQ(Failure([&] { ReadHeader(header, wrong); }),
            std::make_pair(10161, std::string("Invalid signature = VLS4. Should be VLS5 - Native error: 10161")));
  // Bytes that are no text are shown as such, never written as they are.
  Bytes garbage = wrong;
  garbage[0] = 0x00;
  garbage[1] = 0xFF;
  garbage[2] = '\\';
  EXPECT_EQ(Failure([&] { ReadHeader(header, garbage); }).second,
            "Invalid signature = \\x00\\xFF\\\\4. Should be VLS5 - Native error: 10161");
  // 41 bytes leave out the mode, the last byte of the fixed part. The signature is wrong here too,
  // yet the code is 10160 and not 10161, so the length is judged first.
  EXPECT_EQ(FailureCode([&] { ReadHeader(header, Bytes(wrong.begin(), wrong.begin() + 41)); }), 10160);
  const Bytes full = HeaderBytes(6.0, 0, 0, 0, acaNone, 1, true);
  // Losing one byte at the end cuts the last object id, well past the fixed part, and gives 10417
  // instead of 10160.
  EXPECT_EQ(FailureCode([&] { ReadHeader(header, Bytes(full.begin(), full.end() - 1)); }), 10417);
}

TEST_F(MemoryTableStreamTest, TheTableNameIsReadWithoutMovingTheStream) {
  Bytes bytes{1, 2, 3};
  const Bytes header = HeaderBytes(6.0, 0, 0, 0, acaNone, 1, true);
  bytes.insert(bytes.end(), header.begin(), header.end());
  TMemoryStream stream = test_util::StreamOf(bytes);
  // The block starts behind three foreign bytes, so the name is found only if offsets count from
  // the current position and not from 0.
  stream.SetPosition(3);
  WideString name = u"before";
  ReadTableNameFromStream(stream, name);
  EXPECT_EQ(name, u"Orders");
  EXPECT_EQ(stream.GetPosition(), 3);
  // Too short for the name: an empty name, the position kept.
  TMemoryStream short_stream = test_util::StreamOf(Bytes(header.begin(), header.begin() + 45));
  // 45 bytes hold the fixed part and only three bytes of the name item. The variable still holds
  // Orders from the first call, so an empty result shows that it was cleared.
  ReadTableNameFromStream(short_stream, name);
  EXPECT_EQ(name, u"");
  EXPECT_EQ(short_stream.GetPosition(), 0);
}

}  // namespace
}  // namespace vlr::tables_test
