/*
 * Pins down the stored form of the database header, the small headers behind it and the page
 * header, byte by byte, and the file offsets that follow from them. Encoders are compared with
 * literal bytes and decoders with hand-made or encoded images, so a mistake made alike in both
 * directions would still show. The layout tests build a header, pass it to ComputeDBLayout and
 * check each area's offset, then use such a layout to place pages. These expectations stand for
 * the file format itself: changing one means that existing files are read differently.
 */
#include "dbengine/storage/vlr_database_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "dbengine/foundation/vlr_constants.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using test_util::FailureCode;

// Vectors let the test framework compare whole byte runs and print both sides when they differ.
std::vector<uint8_t> Bytes(const uint8_t* data, size_t size) { return std::vector<uint8_t>(data, data + size); }

template <size_t N>
std::vector<uint8_t> Bytes(const std::array<uint8_t, N>& bytes) {
  return Bytes(bytes.data(), N);
}

TEST(DBHeaderTest, NewHeaderStoresEveryFieldAtItsOffset) {
  TVLRDBHeader header = NewDBHeader();
  header.PageSize = 4096;
  header.ExtentPageCount = 64;
  header.MaxSessionCount = 100000;
  // Values such as 7 and 2 are cast in so that each of these one-byte fields holds a different
  // number; two swapped fields would then be noticed.
  header.CryptoHeader.CryptoAlgorithm = static_cast<TVLRCryptoAlgorithm>(7);
  header.CryptoHeader.CryptoMode = static_cast<TVLRCryptoMode>(2);
  header.CryptoHeader.CryptoAskPassword = 1;
  const TVLRDBHeaderBytes b = EncodeDBHeader(header);

  const TVLRSignature& signature = VLRSignature();
  EXPECT_EQ(Bytes(b.data(), 4), Bytes(signature));
  // 6.0 as an IEEE 754 double, little-endian.
  EXPECT_EQ(Bytes(b.data() + 4, 8), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0x18, 0x40}));
  EXPECT_EQ(Bytes(b.data() + 12, 2), (std::vector<uint8_t>{0x00, 0x10}));              // PageSize 4096
  EXPECT_EQ(Bytes(b.data() + 14, 2), (std::vector<uint8_t>{0x2A, 0x01}));              // HeaderSize 298
  EXPECT_EQ(Bytes(b.data() + 16, 2), (std::vector<uint8_t>{0x40, 0x00}));              // ExtentPageCount 64
  EXPECT_EQ(Bytes(b.data() + 18, 4), (std::vector<uint8_t>{0xA0, 0x86, 0x01, 0x00}));  // 100000
  EXPECT_EQ(Bytes(b.data() + 22, 4), (std::vector<uint8_t>{0, 0, 0, 0}));              // ReservedSize
  EXPECT_EQ(b[286], 7);  // CryptoAlgorithm
  EXPECT_EQ(b[287], 2);  // CryptoMode
  EXPECT_EQ(b[288], 1);  // CryptoAskPassword
  // The last four bytes, 294 to 297, complete the header size of 298. In order they are
  // FSMHeaderSize, TLHeaderSize, LockedBytesCount and FUnicodeNames.
  EXPECT_EQ(Bytes(b.data() + 294, 4), (std::vector<uint8_t>{12, 12, 3, 0xFF}));
}

TEST(DBHeaderTest, DecodeReadsAHandMadeImage) {
  // Zero-filled, so the signature stays blank: decoding only unpacks fields, and judging the
  // record is left to IsDBHeaderRecordValid.
  TVLRDBHeaderBytes b{};
  // 5.5 is 1.375 times 2 squared. The exponent is stored as 1025 (0x401) and .375 gives the hex
  // digit 6, so the top bytes are 0x4016, stored low byte first.
  const uint8_t version_5_5[8] = {0, 0, 0, 0, 0, 0, 0x16, 0x40};
  std::memcpy(b.data() + 4, version_5_5, 8);
  b[12] = 0x00, b[13] = 0x02;                            // PageSize 512
  b[14] = 0x2C, b[15] = 0x01;                            // HeaderSize 300
  b[16] = 0x04;                                          // ExtentPageCount 4
  b[18] = 0xFF, b[19] = 0xFF, b[20] = 0xFF, b[21] = 0xFF;  // MaxSessionCount
  b[22] = 100;                                           // ReservedSize
  b[26] = 0xAB;                                          // first byte of the key-check block
  // Low byte first, so these four read back as 0x12345678.
  b[282] = 0x78, b[283] = 0x56, b[284] = 0x34, b[285] = 0x12;
  b[286] = 3, b[287] = 4, b[288] = 1;
  b[294] = 16, b[295] = 20, b[296] = 5, b[297] = 0;

  const TVLRDBHeader h = DecodeDBHeader(b);
  EXPECT_EQ(h.Version, 5.5);
  EXPECT_EQ(h.PageSize, 512);
  EXPECT_EQ(h.HeaderSize, 300);
  EXPECT_EQ(h.ExtentPageCount, 4);
  EXPECT_EQ(h.MaxSessionCount, 0xFFFFFFFFu);
  EXPECT_EQ(h.ReservedSize, 100u);
  EXPECT_EQ(h.CryptoHeader.ControlBlock.Data[0], 0xAB);
  EXPECT_EQ(h.CryptoHeader.ControlBlockCRC, 0x12345678u);
  EXPECT_EQ(h.CryptoHeader.CryptoAlgorithm, 3);
  EXPECT_EQ(h.CryptoHeader.CryptoMode, 4);
  EXPECT_EQ(h.CryptoHeader.CryptoAskPassword, 1);
  EXPECT_EQ(h.FSMHeaderSize, 16);
  EXPECT_EQ(h.TLHeaderSize, 20);
  EXPECT_EQ(h.LockedBytesCount, 5);
  EXPECT_EQ(h.FUnicodeNames, 0);
  // Encoding the decoded header must give back the whole image, which also covers bytes that no
  // check above names.
  EXPECT_EQ(EncodeDBHeader(h), b);
}

// Builds a header that is valid apart from the version, so the version alone decides the result.
TVLRDBHeaderBytes HeaderWithVersion(double version) {
  TVLRDBHeader header = NewDBHeader();
  header.Version = version;
  return EncodeDBHeader(header);
}

TEST(DBHeaderTest, RecordTestTakesTheSignatureAndTheVersionRange) {
  // Both ends of the range, 5.0 and 6.999999, belong to it. Comparisons with a NaN are false, so a
  // test written as "refuse if below or above" would let it through; its row guards against that.
  const struct {
    const char* name;
    double version;
    bool valid;
  } cases[] = {
      {"4.99", 4.99, false},
      {"5.0", 5.0, true},
      {"6.0", 6.0, true},
      {"6.999999", 6.999999, true},
      {"just above 6.999999", 6.9999991, false},
      {"7.0", 7.0, false},
      {"negative", -6.0, false},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), false},
      {"infinity", std::numeric_limits<double>::infinity(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsDBHeaderRecordValid(HeaderWithVersion(c.version)), c.valid);
  }

  TVLRDBHeaderBytes unfinished = HeaderWithVersion(6.0);
  unfinished[0] = 0;  // the signature as the program file keeps it
  EXPECT_FALSE(IsDBHeaderRecordValid(unfinished));
  // A page's signature in front of an otherwise good header must not pass, or a search could take
  // a page for the start of a database.
  TVLRDBHeaderBytes page = HeaderWithVersion(6.0);
  std::memcpy(page.data(), kPageSignature.data(), 4);
  EXPECT_FALSE(IsDBHeaderRecordValid(page));
}

TEST(DBLayoutTest, AreasFollowTheStoredSizes) {
  // Each area starts where the one before it ends: 298 + 12 = 310, + 12 = 322, + 8 for the
  // stored-function header = 330, + 3 locked bytes = 333. Below version 5.1 those 8 bytes are
  // absent, the offset is -1 and what follows moves up to 322 and 325. The reserved area comes
  // after the locked bytes and so moves only the first page.
  const struct {
    const char* name;
    int64_t h;
    double version;
    uint16_t header_size;
    uint8_t fsm, tl, locked;
    uint32_t reserved;
    int64_t fsm_at, tl_at, sfm_at, lock_at, first_page;
  } cases[] = {
      {"current format", 0, 6.0, 298, 12, 12, 3, 0, 298, 310, 322, 330, 333},
      {"5.0 has no stored-function header", 0, 5.0, 298, 12, 12, 3, 0, 298, 310, -1, 322, 325},
      {"just below 5.1", 0, 5.0999999, 298, 12, 12, 3, 0, 298, 310, -1, 322, 325},
      {"5.1", 0, 5.1, 298, 12, 12, 3, 0, 298, 310, 322, 330, 333},
      {"reserved area of 100", 0, 6.0, 298, 12, 12, 3, 100, 298, 310, 322, 330, 433},
      {"appended at 1000", 1000, 6.0, 298, 12, 12, 3, 0, 1298, 1310, 1322, 1330, 1333},
      {"other stored sizes", 0, 6.0, 300, 16, 20, 5, 0, 300, 316, 336, 344, 349},
      {"largest reserved area", 7, 6.0, 298, 12, 12, 3, 0xFFFFFFFFu, 305, 317, 329, 337, 340 + 0xFFFFFFFFll},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from a complete new header and replaces just the fields that the layout depends on.
    TVLRDBHeader header = NewDBHeader();
    header.Version = c.version;
    header.HeaderSize = c.header_size;
    header.FSMHeaderSize = c.fsm;
    header.TLHeaderSize = c.tl;
    header.LockedBytesCount = c.locked;
    header.ReservedSize = c.reserved;
    const TVLRDBLayout layout = ComputeDBLayout(c.h, header);
    EXPECT_EQ(layout.OffsetToDBHeader, c.h);
    EXPECT_EQ(layout.OffsetToFSMHeader, c.fsm_at);
    EXPECT_EQ(layout.OffsetToTLHeader, c.tl_at);
    EXPECT_EQ(layout.OffsetToSFMHeader, c.sfm_at);
    EXPECT_EQ(layout.OffsetToLockedBytes, c.lock_at);
    EXPECT_EQ(layout.OffsetToFirstPage, c.first_page);
  }
}

TEST(DBLayoutTest, PagesArePlacedIn64Bits) {
  TVLRDBLayout layout = ComputeDBLayout(0, NewDBHeader());
  EXPECT_EQ(GetPageOffset(layout, 4096, 0), 333);
  // Pages are numbered from 0, so page 2 lies two whole pages behind the first.
  EXPECT_EQ(GetPageOffset(layout, 4096, 2), 333 + 8192);
  // 2^31 - 1 pages of 65535 bytes lie far beyond 32 bits.
  EXPECT_EQ(GetPageOffset(layout, 65535, std::numeric_limits<int32_t>::max()), 333 + 65535ll * 2147483647ll);
  // The header's own offset shifts each page by the same amount: 1000 + 333 = 1333.
  layout = ComputeDBLayout(1000, NewDBHeader());
  EXPECT_EQ(GetPageOffset(layout, 512, 0), 1333);
}

TEST(DBLayoutTest, NegativePageNumbersAreNeverPlaced) {
  const TVLRDBLayout layout = ComputeDBLayout(0, NewDBHeader());
  // The smallest 32-bit number is included because a check that negated it would overflow.
  for (int32_t page_no : {kNoPage, -2, std::numeric_limits<int32_t>::min()}) {
    SCOPED_TRACE(page_no);
    const auto failure = test_util::Failure([&] { GetPageOffset(layout, 4096, page_no); });
    EXPECT_EQ(failure.first, 10471);
    EXPECT_EQ(failure.second, "Invalid PageNo = " + std::to_string(page_no) + " - Native error: 10471");
  }
}

TEST(DBLayoutTest, SystemPagesDependOnTheVersion) {
  const struct {
    double version;
    int32_t page_no;
    bool system;
  } cases[] = {
      {5.0, 5, true}, {5.0, 6, false}, {6.0, 6, true}, {6.0, 7, false}, {6.0, -4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " page " << c.page_no);
    EXPECT_EQ(IsSystemPage(c.version, c.page_no), c.system);
  }
}

TEST(SmallHeadersTest, StoredLittleEndianAtFixedSizes) {
  // The four bytes of the first number all differ, which makes their order visible; -1 shows that
  // a signed count is stored as four 0xFF bytes.
  const auto fsm = EncodeFSMHeader({0x01020304, -1, 0xA0B0C0D0u});
  EXPECT_EQ(Bytes(fsm), (std::vector<uint8_t>{4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xD0, 0xC0, 0xB0, 0xA0}));
  const TVLRFSMHeader f = DecodeFSMHeader(fsm);
  EXPECT_EQ(f.TotalPageCount, 0x01020304);
  EXPECT_EQ(f.FreePageCount, -1);
  EXPECT_EQ(f.State, 0xA0B0C0D0u);

  const auto tl = EncodeTLHeader({7, 0xFFFFFFFEu, 3});
  EXPECT_EQ(Bytes(tl), (std::vector<uint8_t>{7, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0}));
  const TVLRTLHeader t = DecodeTLHeader(tl);
  EXPECT_EQ(t.TableCount, 7u);
  EXPECT_EQ(t.State, 0xFFFFFFFEu);
  EXPECT_EQ(t.StatePageCount, 3u);

  // Eight bytes long, the same 8 that the layout adds for this header from version 5.1 on.
  const auto sfm = EncodeSFMHeader({-2, 9});
  EXPECT_EQ(Bytes(sfm), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 9, 0, 0, 0}));
  const TVLRSFMHeader s = DecodeSFMHeader(sfm);
  EXPECT_EQ(s.Count, -2);
  EXPECT_EQ(s.State, 9u);
}

TEST(DiskPageHeaderTest, NewBufferHeaderAndFieldOffsets) {
  // Three bytes longer than the header and filled with 0xEE, so a write past the 21 header bytes
  // would show in the tail.
  uint8_t page[kPageHeaderSize + 3];
  std::memset(page, 0xEE, sizeof page);
  WriteDiskPageHeader(page, TVLRDiskPageHeader{});
  EXPECT_EQ(Bytes(page, sizeof page),
            (std::vector<uint8_t>{'V', 'L', 'S', 'P', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0,
                                  0, 0, 0, 0xEE, 0xEE, 0xEE}));

  TVLRDiskPageHeader header;
  // The two low bytes differ, so the checks of bytes 4 and 5 prove the byte order.
  header.NextPageNo = 0x00000102;
  header.ObjectID = 5;
  header.PageType = PageTypeIDStoredFunctions;
  WriteDiskPageHeader(page, header);
  EXPECT_EQ(page[4], 0x02);
  EXPECT_EQ(page[5], 0x01);
  EXPECT_EQ(page[8], 5);
  EXPECT_EQ(page[16], 17);
  EXPECT_EQ(page[17], 0);
  const TVLRDiskPageHeader back = ReadDiskPageHeader(page);
  EXPECT_EQ(back.NextPageNo, 0x102);
  EXPECT_EQ(back.ObjectID, 5);
  EXPECT_EQ(back.PageType, 17);
  EXPECT_EQ(back.Signature, kPageSignature);
  // A page's data is what the header leaves: 4096 - 21 = 4075.
  EXPECT_EQ(PageDataSize(4096), 4075);
}

}  // namespace
}  // namespace vlr
