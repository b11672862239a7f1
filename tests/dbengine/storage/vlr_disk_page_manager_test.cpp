/*
 * Tests the disk page manager against the bytes of real files. A test makes a small database,
 * often damages or patches its bytes, opens it through a manager and compares the file, the
 * failure code or the page contents with what is expected. Page n lies at 333 + n * page size, so
 * page 3 of a 128-byte database starts at 717. An encrypted database needs its password set on the
 * manager before the open. File faults are counted from the moment their scope is made, so a scope
 * is set up after the preparations whose transfers must not count.
 */
#include "dbengine/storage/vlr_disk_page_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_engine_settings.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/storage/vlr_cache.h"
#include "dbengine/storage/vlr_free_space_manager.h"
#include "platform/rtl/exception.h"
#include "platform/win/file_faults.h"
#include "tests/dbengine/storage/disk_database.h"
#include "tests/dbengine/storage/vlr_disk_page_manager_fixture.h"
#include "tests/dbengine/vlr_engine_test_util.h"
#include "tests/support/recording_log.h"

namespace vlr {
namespace {

using storage_test::DiskPageManagerTest;
using storage_test::HeaderImage;
using storage_test::ProgramBytes;
using storage_test::PutAt;
using storage_test::ReadAll;
using storage_test::TBytes;
using storage_test::TDatabaseOptions;
using storage_test::TMapImage;
using storage_test::WriteAll;
using test_util::Failure;
using test_util::FailureCode;

TEST_F(DiskPageManagerTest, ANewDatabaseHasTheCreationDefaultsAndItsOptions) {
  {
    // The manager lives in a block of its own, so that it has closed the file before the bytes are
    // read back below.
    TVLRDiskPageManager pm(TVLRLockParams{});
    Create(pm, {4096, 16, 100000});
    EXPECT_TRUE(pm.Exclusive());
    EXPECT_FALSE(pm.ReadOnly());
    const TVLRDBLayout& layout = pm.Layout();
    EXPECT_EQ(layout.OffsetToDBHeader, 0);
    // The parts follow each other without gaps: a header of 298 bytes, two headers of 12, one of 8
    // and three lock bytes. That gives 298 + 12 + 12 + 8 + 3 = 333 for page 0.
    EXPECT_EQ(layout.OffsetToFSMHeader, 298);
    EXPECT_EQ(layout.OffsetToTLHeader, 310);
    EXPECT_EQ(layout.OffsetToSFMHeader, 322);
    EXPECT_EQ(layout.OffsetToLockedBytes, 330);
    EXPECT_EQ(layout.OffsetToFirstPage, 333);
    EXPECT_EQ(pm.GetTotalPageCount(), 3);
    EXPECT_EQ(pm.GetFreePageCount(), 0);
  }
  const TBytes file = ReadAll(path);
  // Creation makes three pages, and the file ends right behind the last: 333 + 3 * 4096 = 12621
  // bytes. The fixture's own pages start at 3 for that reason.
  ASSERT_EQ(file.size(), 333u + 3 * 4096);
  const TVLRDBHeader header = DecodeDBHeader(std::span<const uint8_t, kDBHeaderSize>(file.data(), kDBHeaderSize));
  EXPECT_EQ(header.Signature, VLRSignature());
  EXPECT_EQ(header.Version, 6.0);
  EXPECT_EQ(header.PageSize, 4096);
  EXPECT_EQ(header.ExtentPageCount, 16);
  EXPECT_EQ(header.MaxSessionCount, 100000u);
  EXPECT_EQ(header.HeaderSize, 298);
  EXPECT_EQ(header.CryptoHeader.CryptoAlgorithm, craNone);
  EXPECT_EQ(header.FUnicodeNames, 0xFF);
}

TEST_F(DiskPageManagerTest, AFailedCreateLeavesNoFileBehind) {
  const struct {
    const char* name;
    TDatabaseOptions options;
    int32_t code;  // 0: a range error
  } cases[] = {
      {"extent of 3", {4096, 3}, 50028},
      {"page without room for an internal file", {30, 8}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TVLRDiskPageManager pm(TVLRLockParams{});
    if (c.code != 0) {
      EXPECT_EQ(FailureCode([&] { Create(pm, c.options); }), c.code);
    } else {
      // This refusal is an ERangeError without an engine code, so it is caught by type instead of
      // by number.
      EXPECT_THROW(Create(pm, c.options), ERangeError);
    }
    // The create has to delete the file it began, and the manager must not keep it open.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(pm.IsFileOpened());
  }
  // An encrypted database that failed is no longer counted as open.
  {
    TVLRDiskPageManager pm(TVLRLockParams{});
    EXPECT_EQ(FailureCode([&] { Create(pm, {4096, 3, 1, "pw"}); }), 50028);
  }
  // The reset leaves the mark set while an encrypted database counts as open. A clear mark
  // afterwards therefore shows that the failed create took its count back.
  ResetEncryptionInUse();
  EXPECT_FALSE(EncryptionInUse());
  // A fault in any write of the creation (the header, the first map pages):
  // the same.
  int64_t writes = 0;
  {
    TVLRDiskPageManager pm(TVLRLockParams{});
    // An undisturbed creation counts the writes first, so that the loop below can fail each of
    // them in turn.
    TFileFaultScope faults;
    Create(pm, {});
    writes = faults.Count(TFileOperation::Write);
  }
  // The file of the counting run has to go, or the checks for a leftover file below would find
  // this one.
  std::filesystem::remove(path);
  ASSERT_GE(writes, 2);
  for (int nth = 1; nth <= writes; ++nth) {
    SCOPED_TRACE(nth);
    TVLRDiskPageManager pm(TVLRLockParams{});
    TFileFaultScope faults({{TFileOperation::Write, nth}});
    // Only the failure itself is checked, since the code depends on which write was hit.
    EXPECT_NE(FailureCode([&] { Create(pm, {}); }), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST_F(DiskPageManagerTest, ACreateRefusedBecauseTheFileIsInUseLeavesTheFileAlone) {
  // The file holds known bytes that are no database. A create that emptied the file before finding
  // it in use would lose them, and the last comparison would show it.
  WriteAll(path, ProgramBytes(1000));
  TVLRDatabaseFile holder;
  TVLRAccessMode access = amReadOnly;
  TVLRShareMode share = smShared;
  holder.OpenFile("", wide, access, share, false);
  TVLRDiskPageManager pm(TVLRLockParams{});
  EXPECT_EQ(FailureCode([&] { Create(pm, {}); }), 30361);
  holder.CloseFile();
  EXPECT_EQ(ReadAll(path), ProgramBytes(1000));
}

TEST_F(DiskPageManagerTest, OpeningChecksTheFileInOrder) {
  // Overwrites bytes in place, leaving the length alone. The offsets used below are 4 for the
  // version, 12 for the page size, 16 for the extent size, 298 for the page count and 302 for the
  // free count.
  const auto patch = [&](size_t at, const TBytes& bytes) {
    TBytes file = ReadAll(path);
    PutAt(file, at, bytes);
    WriteAll(path, file);
  };
  // The version is stored as the eight raw bytes of a double.
  const auto version = [](double value) {
    TBytes bytes(8);
    std::memcpy(bytes.data(), &value, 8);
    return bytes;
  };
  const struct {
    const char* name;
    std::function<void()> damage;
    const char* password;
    int32_t code;
  } cases[] = {
      {"missing file", [&] { std::filesystem::remove(path); }, nullptr, 11351},
      {"no signature anywhere", [&] { WriteAll(path, ProgramBytes(5000)); }, nullptr, 11289},
      {"version 7.0 at the start", [&] { patch(4, version(7.0)); }, nullptr, 10637},
      {"version 4.99 at the start", [&] { patch(4, version(4.99)); }, nullptr, 10637},
      {"header cut short",
       [&] {
         TBytes file = ReadAll(path);
         // 200 bytes keep the signature and the version but not the whole header of 298. The file
         // is still taken for a database, so the code differs from that of a file without a
         // signature.
         file.resize(200);
         WriteAll(path, file);
       },
       nullptr, 11290},
      {"page size 30",
       [&] {
         // Little-endian 30, the same size that a create refuses because a page has no room for an
         // internal file.
         patch(12, {30, 0});
       },
       nullptr, 11290},
      {"extents of no pages",
       [&] {
         patch(16, {0, 0});
       },
       nullptr, 11290},
      {"free-space header of no pages", [&] { patch(298, TBytes(12, 0)); }, nullptr, 11291},
      {"free count above the pages",
       [&] {
         // Nine free pages cannot be right in a file of six. The count is checked against the
         // total before any map is used.
         patch(302, {9, 0, 0, 0});
       },
       nullptr, 11291},
      {"a password for a plain database", [] {}, "secret", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new file, so that the damage of one does not reach the next.
    MakeDatabase();
    c.damage();
    EXPECT_EQ(OpenCode(false, c.password), c.code);
  }
}

// A wrong password and none at all fail alike. With the check skipped, the open succeeds even with
// the wrong key, so its success says nothing about whether the pages can be deciphered.
TEST_F(DiskPageManagerTest, AWrongKeyIsRefusedUnlessTheCheckIsSkipped) {
  MakeDatabase({128, 8, 1, "right"});
  EXPECT_EQ(OpenCode(false, "right"), 0);
  EXPECT_EQ(OpenCode(false, "wrong"), 10712);
  EXPECT_EQ(OpenCode(false, nullptr), 10712);
  EXPECT_EQ(OpenCode(false, "wrong", true), 0);
  {
    // The failed open is closed by the destructor: the file is free again.
    TVLRDiskPageManager pm(TVLRLockParams{});
    storage_test::SetPassword(pm.CryptoInfo(), "wrong");
    bool read_only = false;
    EXPECT_EQ(FailureCode([&] { pm.OpenDatabase("", wide, read_only, true, false); }), 10712);
    // A refused key leaves the file open in the manager. The caller has to close it or destroy the
    // manager before others can have the file.
    EXPECT_TRUE(pm.IsFileOpened());
    pm.CloseDatabase();
    EXPECT_FALSE(pm.IsFileOpened());
  }
  // This open asks for exclusive use, so it would fail if one of the managers above still held the
  // file.
  EXPECT_EQ(OpenCode(false, "right"), 0);
}

TEST_F(DiskPageManagerTest, OpeningTakesTheFilesCipherAndPageGeometry) {
  MakeDatabase({256, 4, 1, "pw"});
  TVLRDiskPageManager pm(TVLRLockParams{});
  storage_test::SetPassword(pm.CryptoInfo(), "pw");
  pm.CryptoInfo().CryptoAlgorithm = craBlowfish;  // the file's own replaces it
  bool read_only = false;
  pm.OpenDatabase("", wide, read_only, false, false);
  EXPECT_EQ(pm.CryptoInfo().CryptoAlgorithm, craRijndael_128);
  EXPECT_EQ(pm.CryptoInfo().CryptoMode, acmCBC);
  EXPECT_EQ(pm.PageSize(), 256);
  // The page header takes 21 bytes of each page: 256 - 21 = 235.
  EXPECT_EQ(pm.PageDataSize(), 235);
  EXPECT_FALSE(pm.Exclusive());
  // A manager holds one database at a time, and a second open without a close is refused.
  EXPECT_EQ(FailureCode([&] { pm.OpenDatabase("", wide, read_only, false, false); }), 10462);
}

TEST_F(DiskPageManagerTest, AWritableOpenEndsTheFileAtItsLastPageAndAReadOnlyOpenDoesNot) {
  MakeDatabase();
  // Six pages of 128 bytes behind the 333 bytes of headers make 1101.
  const size_t length = 333 + 6 * 128;
  ASSERT_EQ(ReadAll(path).size(), length);
  TBytes longer = ReadAll(path);
  // The 1000 extra bytes lie past the last counted page. The read-only open comes first, because
  // the writable one cuts them off.
  longer.resize(length + 1000, 0xAB);
  WriteAll(path, longer);
  EXPECT_EQ(OpenCode(true), 0);
  EXPECT_EQ(ReadAll(path).size(), length + 1000);
  EXPECT_EQ(OpenCode(false), 0);
  EXPECT_EQ(ReadAll(path).size(), length);
  // Pages counted, free in the maps and never written: a writable open
  // grows the file to hold them, a read-only one leaves it.
  TBytes counted = ReadAll(path);
  const int32_t total = 8;
  const int32_t free_pages = 2;
  // The header now claims 8 pages with 2 free. The maps have no bits set for pages 6 and 7, so
  // header and maps agree and only the length is short.
  std::memcpy(counted.data() + 298, &total, sizeof total);
  std::memcpy(counted.data() + 302, &free_pages, sizeof free_pages);
  WriteAll(path, counted);
  EXPECT_EQ(OpenCode(true), 0);
  EXPECT_EQ(ReadAll(path), counted);
  EXPECT_EQ(OpenCode(false), 0);
  // Growing adds the two counted pages: 1101 + 256 = 1357 bytes.
  EXPECT_EQ(ReadAll(path).size(), length + 2 * 128);
}

// Unlike the missing free pages of the test before, pages 3 to 5 are in use and their contents are
// lost. Growing the file would put empty pages in their place, so even a writable open must refuse
// and leave the length as it is.
TEST_F(DiskPageManagerTest, AFileThatLostPagesInUseIsRefusedAndLeftAsItIs) {
  MakeDatabase();
  const TBytes whole = ReadAll(path);
  // A byte, the last page, two pages, and a map page with the pages after it.
  for (const size_t cut : {size_t{1}, size_t{128}, size_t{2 * 128}, whole.size() - 333 - 5}) {
    SCOPED_TRACE(cut);
    TBytes shorter = whole;
    shorter.resize(whole.size() - cut);
    WriteAll(path, shorter);
    for (const bool read_only : {false, true}) {
      SCOPED_TRACE(read_only ? "read-only" : "writable");
      TVLRDiskPageManager pm(TVLRLockParams{});
      // The open takes a variable here because it can change the mode it was asked for, and the
      // loop's own value is constant.
      bool read_only_open = read_only;
      try {
        pm.OpenDatabase("", wide, read_only_open, true, false);
        ADD_FAILURE() << "the open succeeded";
      } catch (const EVLRException& e) {
        EXPECT_EQ(e.NativeError(), 20470);
        const std::string message = WideToUtf8(e.Message());
        EXPECT_THAT(message, testing::HasSubstr(WideToUtf8(wide)));
        // The message names the length found and the length needed, such as 1100 and 1101 for the
        // first cut.
        EXPECT_THAT(message, testing::HasSubstr(std::to_string(shorter.size()) + " bytes"));
        EXPECT_THAT(message, testing::HasSubstr(std::to_string(whole.size()) + " bytes"));
      }
      pm.CloseDatabase();
      EXPECT_EQ(ReadAll(path), shorter);
    }
  }
}

TEST_F(DiskPageManagerTest, AFileThatCannotBeWrittenOpensReadOnlyWhenWritingIsAsked) {
  MakeDatabase();
  TBytes longer = ReadAll(path);
  // Ten bytes too many show whether the open treated the file as writable, since such an open
  // would cut them off.
  longer.resize(longer.size() + 10);
  WriteAll(path, longer);
  TVLRDiskPageManager pm(TVLRLockParams{});
  bool read_only = false;
  {
    // Only the first open fails, so the manager's second try, for reading, gets through.
    TFileFaultScope faults({{TFileOperation::Open, 1, 1, EACCES}});  // the writable open is refused
    pm.OpenDatabase("", wide, read_only, false, false);
  }
  // The mode really used comes back through the argument. A caller has to look at it before trying
  // to write.
  EXPECT_TRUE(read_only);
  EXPECT_TRUE(pm.ReadOnly());
  EXPECT_EQ(pm.GetTotalPageCount(), 6);
  EXPECT_NE(FailureCode([&] { pm.DirectAddPage(); }), 0);
  pm.CloseDatabase();
  EXPECT_EQ(ReadAll(path), longer);
}

TEST_F(DiskPageManagerTest, MapPagesAndSessionPagesStayPlainWhileOtherPagesAreEnciphered) {
  MakeDatabase({128, 8, 1, "pw"});
  TVLRDiskPageManager pm(TVLRLockParams{});
  Open(pm, false, "pw");
  // Two things keep a page plain: its state type, as for free-space and table lock file pages, or
  // the page type in its header, as for session lists and table locks. The row page has neither
  // and is enciphered.
  const struct {
    const char* name;
    int32_t page_no;
    TVLRDBStateType state_type;
    uint16_t page_type;
    bool plain;
  } cases[] = {
      {"row page", 3, dbstRow, PageTypeIDTableRows, false},
      {"free-space state", 4, dbstFreeSpaceManager, PageTypeIDEmpty, true},
      {"table lock file state", 5, dbstTableLockFile, PageTypeIDEmpty, true},
      {"active-session page", 4, dbstData, PageTypeIDActiveSessionList, true},
      {"table lock page", 5, dbstData, PageTypeIDTableLocks, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = PageWith(pm, c.page_no, 0x5A, c.state_type);
    TVLRDiskPageHeader header = page->PageHeader();
    header.PageType = c.page_type;
    page->SetPageHeader(header);
    const TBytes plain(page->PageBuffer(), page->PageBuffer() + 128);
    pm.DirectWritePage(page.get());
    EXPECT_EQ(TBytes(page->PageBuffer(), page->PageBuffer() + 128), plain);  // the page's own bytes stay plain
    const TBytes raw = RawPage(c.page_no);
    if (c.plain) {
      EXPECT_EQ(raw, plain);
    } else {
      TBytes deciphered = raw;
      // The whole page, header included, is one cipher buffer of 128 bytes.
      DecryptBuffer(pm.CryptoInfo(), deciphered.data(), 128);
      EXPECT_NE(raw, plain);
      EXPECT_EQ(deciphered, plain);
    }
    // Read back through a page of the same kind.
    auto read = PageWith(pm, c.page_no, 0, c.state_type);
    read->SetPageHeader(header);
    pm.DirectReadPage(read.get());
    EXPECT_EQ(TBytes(read->PageBuffer(), read->PageBuffer() + 128), plain);
  }
  // The free-space maps themselves: bits in the clear.
  EXPECT_EQ(RawPage(0)[21], 0x3F);  // pages 0 to 5
}

TEST_F(DiskPageManagerTest, ANewPageOfAnEncryptedDatabaseIsFilledWithOneByte) {
  MakeDatabase({128, 8, 1, "pw"});
  TVLRDiskPageManager pm(TVLRLockParams{});
  Open(pm, false, "pw");
  TVLRPage page(&pm, nullptr);
  pm.InternalAddPage(&page);
  const uint8_t* bytes = page.PageBuffer();
  const TVLRDiskPageHeader header = page.PageHeader();
  EXPECT_EQ(header.Signature, kPageSignature);
  EXPECT_EQ(header.PageType, PageTypeIDEmpty);
  EXPECT_EQ(header.NextPageNo, -1);
  EXPECT_EQ(header.ObjectID, -1);
  const uint8_t fill = bytes[12];  // CRC32 is never computed: it keeps the fill
  // The value of the fill byte is not fixed, so the others are compared with byte 12. Bytes 16 and
  // 17 are left out, and those below 12 are covered only by the header fields checked above.
  for (int i = 12; i < 16; ++i) EXPECT_EQ(bytes[i], fill);
  for (int i = 18; i < 128; ++i) EXPECT_EQ(bytes[i], fill) << i;
}

TEST_F(DiskPageManagerTest, PagePartsAreCipherBuffersOfTheirOwn) {
  MakeDatabase({128, 8, 1, "pw"});
  TVLRDiskPageManager pm(TVLRLockParams{});
  Open(pm, false, "pw");
  TBytes part(16);
  for (int i = 0; i < 16; ++i) part[i] = static_cast<uint8_t>(i * 3);
  pm.WritePagePart(part.data(), 4, 100, 16, false);
  TBytes expected = part;
  // The part is enciphered as a buffer that starts at its own first byte, not as a stretch of the
  // whole page. It has to be read back with the same offset and length it was written with.
  EncryptBuffer(pm.CryptoInfo(), expected.data(), 16);
  const TBytes raw = RawPage(4);
  EXPECT_EQ(TBytes(raw.begin() + 100, raw.begin() + 116), expected);
  TBytes back(16);
  pm.ReadPagePart(back.data(), 4, 100, 16, false);
  EXPECT_EQ(back, part);
  // With the last argument true the bytes go to the file as they are. Offset 112 plus 16 ends
  // exactly at 128, the last position that fits.
  pm.WritePagePart(part.data(), 4, 112, 16, true);
  const TBytes plain = RawPage(4);
  EXPECT_EQ(TBytes(plain.begin() + 112, plain.begin() + 128), part);

  // One byte further is too far: the message reports the end of the part, 113 + 16 = 129, and not
  // its start.
  EXPECT_EQ(
      Failure([&] { pm.ReadPagePart(back.data(), 4, 113, 16, false); }),
      std::make_pair(10476, std::string("Error - invalid page offset = 129, page size = 128 - Native error: 10476")));
  EXPECT_EQ(FailureCode([&] { pm.WritePagePart(part.data(), 4, 113, 16, true); }), 10477);
  EXPECT_EQ(FailureCode([&] { pm.GetPageOffset(-1); }), 10471);
}

TEST_F(DiskPageManagerTest, PageTransfersFailWithTheirOwnCodes) {
  MakeDatabase({128, 8, 1, "pw"});
  TVLRDiskPageManager pm(TVLRLockParams{});
  Open(pm, false, "pw");
  uint8_t part[4] = {};
  // The same operation has different codes depending on its path: a failed page write is 10469 for
  // a plain page and 10715 for an enciphered one. The free-space state type is what selects the
  // plain path here.
  const struct {
    const char* name;
    TFileOperation operation;
    std::function<void()> transfer;
    int32_t code;
  } cases[] = {
      {"plain read", TFileOperation::Read, [&] { pm.DirectReadPage(PageWith(pm, 3, 0, dbstFreeSpaceManager).get()); },
       10466},
      {"enciphered read", TFileOperation::Read, [&] { pm.DirectReadPage(PageWith(pm, 3, 0).get()); }, 10716},
      {"plain write", TFileOperation::Write,
       [&] { pm.DirectWritePage(PageWith(pm, 3, 0, dbstFreeSpaceManager).get()); }, 10469},
      {"enciphered write", TFileOperation::Write, [&] { pm.DirectWritePage(PageWith(pm, 3, 0).get()); }, 10715},
      {"header read", TFileOperation::Read, [&] { pm.ReadDBHeader(); }, 10464},
      {"header write", TFileOperation::Write, [&] { pm.WriteDBHeader(); }, 10462},
      {"free-space header", TFileOperation::Write,
       [&] {
         pm.WriteFSMHeader({6, 0, 0});
       },
       11781},
      {"catalog header", TFileOperation::Read, [&] { pm.ReadTLHeader(); }, 11782},
      {"stored-function header", TFileOperation::Write, [&] { pm.WriteSFMHeader({}); }, 12174},
      {"enciphered part", TFileOperation::Write, [&] { pm.WritePagePart("abcd", 3, 30, 4, false); }, 10725},
      {"plain part", TFileOperation::Read, [&] { pm.ReadPagePart(part, 3, 30, 4, true); }, 10474},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new scope for each case starts the count again, so the fault hits the first transfer of
    // that case.
    TFileFaultScope faults({{c.operation, 1}});
    EXPECT_EQ(FailureCode(c.transfer), c.code);
  }
  // A page whose header is not a page header is never written.
  auto page = PageWith(pm, 3, 0);
  // Spoiling the first byte of the signature is enough to make the header check fail before
  // anything reaches the file.
  page->PageBuffer()[0] = 'X';
  EXPECT_EQ(FailureCode([&] { pm.DirectWritePage(page.get()); }), 12291);
  EXPECT_EQ(FailureCode([&] { pm.InternalWritePage(nullptr); }), 12290);
}

// A commit hands the store many pages at once: pages of consecutive numbers,
// all enciphered or all plain, go in one transfer (at most kWriteRunBytes),
// and the file ends up as writing each page alone would leave it. The runs
// are copied (and enciphered) into one block the size of the longest; a lone
// plain page goes from its own buffer, so scattered pages of a plain file
// take no block at all.
TEST_F(DiskPageManagerTest, ManyPagesAreWrittenInRunsOfConsecutivePages) {
  // Neighbouring pages share a transfer only if they are of one kind: plain pages 3 and 4 go
  // together and enciphered page 5 goes alone, which makes two. In the last case, pages 3 and 4
  // are copied into the block while page 6 goes from its own buffer, so two transfers take one
  // block.
  const struct {
    const char* name;
    uint16_t page_size;
    const char* password;
    std::vector<std::pair<int32_t, TVLRDBStateType>> pages;
    int64_t transfers;
    int64_t blocks;  // of the memory manager
  } cases[] = {
      // 3-5 | 6 plain | 7 | gap | 9-10 | gap | 12
      {"gaps and a plain page",
       128,
       "pw",
       {{3, dbstRow}, {4, dbstRow}, {5, dbstRow}, {6, dbstFreeSpaceManager}, {7, dbstRow}, {9, dbstRow},
        {10, dbstRow}, {12, dbstRow}},
       5,
       1},
      {"plain pages in a run", 128, "pw", {{3, dbstFreeSpaceManager}, {4, dbstFreeSpaceManager}, {5, dbstRow}}, 2, 1},
      // 16 pages of 4096 bytes fill a transfer.
      {"longer than a transfer", 4096, "pw", {}, 2, 1},
      {"scattered pages of a plain file", 128, nullptr, {{3, dbstRow}, {5, dbstRow}, {7, dbstRow}, {9, dbstRow}}, 4, 0},
      {"a run and a lone page of a plain file", 128, nullptr, {{3, dbstRow}, {4, dbstRow}, {6, dbstRow}}, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<int32_t, TVLRDBStateType>> numbers = c.pages;
    if (numbers.empty()) {
      // An empty list stands for pages 3 to 22. These 20 pages of 4096 bytes exceed one transfer
      // of 65536, so they split into 16 and 4, and the one block serves both.
      for (int32_t page_no = 3; page_no < 23; ++page_no) numbers.emplace_back(page_no, dbstRow);
    }
    MakeDatabase({c.page_size, 8, 1, c.password});
    TVLRDiskPageManager pm(TVLRLockParams{});
    Open(pm, false, c.password);
    while (pm.GetPageCount() <= numbers.back().first) pm.DirectAddPage();
    // The unique pointers own the pages. The raw pointers handed to the manager are valid only as
    // long as this vector lives.
    std::vector<std::unique_ptr<TVLRPage>> owned;
    std::vector<TVLRPage*> pages;
    std::vector<TBytes> plain;
    for (const auto& [page_no, state_type] : numbers) {
      owned.push_back(PageWith(pm, page_no, static_cast<uint8_t>(0x40 + page_no), state_type));
      pages.push_back(owned.back().get());
      plain.emplace_back(pages.back()->PageBuffer(), pages.back()->PageBuffer() + c.page_size);
    }
    std::vector<int32_t> stored;
    // With the room reserved, the callback's push_back does not have to allocate in the middle of
    // the measured call.
    stored.reserve(pages.size());
    TFileFaultScope faults;
    // The counter runs on for the whole process, so only its growth during the call counts.
    const int64_t blocks_before = MemoryManager()->GetMemCallCount();
    pm.DirectWritePages(pages, [&](TVLRPage* page) { stored.push_back(page->PageNo()); });
    EXPECT_EQ(MemoryManager()->GetMemCallCount() - blocks_before, c.blocks);
    EXPECT_EQ(faults.Count(TFileOperation::Write), c.transfers);
    for (size_t i = 0; i < pages.size(); ++i) {
      SCOPED_TRACE(pages[i]->PageNo());
      // Pages are reported stored one by one, in the order they were passed.
      EXPECT_EQ(stored[i], pages[i]->PageNo());
      // Enciphering works on the copy in the block, so the cached page keeps its plain bytes.
      EXPECT_EQ(TBytes(pages[i]->PageBuffer(), pages[i]->PageBuffer() + c.page_size), plain[i]);
      TBytes expected = plain[i];
      if (c.password != nullptr && numbers[i].second == dbstRow) {
        // Every page of a run is enciphered as a buffer of its own. Otherwise a page written in a
        // run could not be read back alone.
        EncryptBuffer(pm.CryptoInfo(), expected.data(), c.page_size);
      }
      EXPECT_EQ(RawPage(pages[i]->PageNo(), c.page_size), expected);
    }
    EXPECT_EQ(stored.size(), pages.size());
  }
}

// A transfer of a run that fails, at once or half-way, fails with the code
// its pages would have failed with alone; the pages of the runs before it
// are stored, the others are not reported stored. A page that fails its
// checks fails after the pages before it are written, and nothing behind it
// is written.
TEST_F(DiskPageManagerTest, AFailureAmongManyPagesStopsThereWithThePagesCode) {
  MakeDatabase({128, 8, 1, "pw"});
  TVLRDiskPageManager pm(TVLRLockParams{});
  Open(pm, false, "pw");
  while (pm.GetPageCount() <= 10) pm.DirectAddPage();
  // Runs: 3-5 enciphered, 6 plain, 9-10 enciphered.
  const std::vector<std::pair<int32_t, TVLRDBStateType>> numbers = {
      {3, dbstRow}, {4, dbstRow}, {5, dbstRow}, {6, dbstFreeSpaceManager}, {9, dbstRow}, {10, dbstRow}};
  // The last number of a fault is how many bytes still reach the file. With 128 + 64 of the last
  // run's 256, page 9 is written whole and page 10 by half, yet neither is reported stored. The
  // damaged page waits for a 99th write that never comes, so only the header check can stop that
  // case.
  const struct {
    const char* name;
    TFileFault fault;
    int32_t damaged_page;  // its header is not a page header; -1: none
    int32_t code;
    std::vector<int32_t> stored;
  } cases[] = {
      {"first run", {TFileOperation::Write, 1}, -1, 10715, {}},
      {"plain run", {TFileOperation::Write, 2}, -1, 10469, {3, 4, 5}},
      {"half-way into the last run", {TFileOperation::Write, 3, 1, ENOSPC, 128 + 64}, -1, 10715, {3, 4, 5, 6}},
      {"half-way into the first run", {TFileOperation::Write, 1, 1, EIO, 200}, -1, 10715, {}},
      {"a damaged page", {TFileOperation::Write, 99}, 9, 12291, {3, 4, 5, 6}},
  };
  uint8_t fill = 0x30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TBytes before = RawPage(10);
    // A new fill for each case makes sure that page 10, had it been written, would differ from
    // what the case before left there.
    ++fill;
    std::vector<std::unique_ptr<TVLRPage>> owned;
    std::vector<TVLRPage*> pages;
    for (const auto& [page_no, state_type] : numbers) {
      owned.push_back(PageWith(pm, page_no, fill, state_type));
      if (page_no == c.damaged_page) owned.back()->PageBuffer()[0] = 'X';
      pages.push_back(owned.back().get());
    }
    std::vector<int32_t> stored;
    TFileFaultScope faults({c.fault});
    EXPECT_EQ(FailureCode([&] {
                pm.DirectWritePages(pages, [&](TVLRPage* page) { stored.push_back(page->PageNo()); });
              }),
              c.code);
    // The callback runs for a run's pages only after its transfer succeeded, so this list is what
    // a caller may treat as stored.
    EXPECT_EQ(stored, c.stored);
    if (c.damaged_page >= 0) {
      // Only the damaged page guarantees an untouched page 10, because the half-way failure writes
      // part of it.
      EXPECT_EQ(RawPage(10), before);
    }
  }
}

// A commit goes to the file in runs: when the transfer of one fails, the
// pages of the runs before it are committed, the others stay in the change
// set, and applying it again writes them. With the undo on, the runs written
// before the failed one are put back first: the file holds every page as
// before and the whole change set waits.
TEST_F(DiskPageManagerTest, ACommitWhoseRunFailsWritesTheRestWhenAppliedAgain) {
  MakeDatabase({128, 8, 1, "pw"});
  TVLRDiskPageManager pm(TVLRLockParams{});
  Open(pm, false, "pw");
  while (pm.GetPageCount() <= 9) pm.DirectAddPage();
  const std::vector<int32_t> numbers = {3, 4, 5, 8, 9};  // runs 3-5 and 8-9
  // Reads the page straight from the file, past the cache, and returns its first data byte in the
  // clear.
  const auto stored_byte = [&](int32_t page_no) {
    TBytes raw = RawPage(page_no);
    DecryptBuffer(pm.CryptoInfo(), raw.data(), 128);
    return raw[kPageHeaderSize];
  };
  // The second round asks for its pages with state 2 and applies state 3, as the first round has
  // already moved the pages from 0 to 1.
  for (const bool undo : {false, true}) {
    SCOPED_TRACE(undo ? "undo" : "no undo");
    for (int32_t page_no : numbers) pm.DirectWritePage(PageWith(pm, page_no, 0x11).get());
    const TBytes file_before = ReadAll(path);
    for (int32_t page_no : numbers) {
      TVLRPage* page = pm.GetPage(6, page_no, dbstRow, undo ? 2 : 0, true, true, false);
      // Each page gets a byte of its own, 0x63 for page 3 and 0x69 for page 9, so that pages
      // written to the wrong place would show.
      std::memset(page->PageData(), 0x60 + page_no, 10);
      pm.PutPage(page);
    }
    pm.Cache().SetUndoFailedWrites(undo);
    {
      // The first write is run 3-5 and the second is run 8-9, which fails.
      TFileFaultScope faults({{TFileOperation::Write, 2}});
      EXPECT_EQ(FailureCode([&] { pm.ApplyChanges(undo ? 3 : 1, dbstNone, 0); }), 10715);
    }
    pm.Cache().SetUndoFailedWrites(false);
    EXPECT_EQ(pm.Cache().CommitUndone(), undo);
    for (int32_t page_no : numbers) {
      // Without the undo, pages 3 to 5 hold the new bytes and 8 and 9 still the old 0x11. With it,
      // all five are back at 0x11.
      EXPECT_EQ(stored_byte(page_no), !undo && page_no < 8 ? 0x60 + page_no : 0x11) << page_no;
    }
    if (undo) {
      EXPECT_EQ(ReadAll(path), file_before);
    }
    // The change set still belongs to session 6, so the same session can apply it again.
    EXPECT_EQ(pm.Cache().ActiveSessionID(), 6);
    // The failed commit is repeated with the same state, as it never completed. Afterwards no
    // session holds changes any more.
    pm.ApplyChanges(undo ? 3 : 1, dbstNone, 0);
    for (int32_t page_no : numbers) EXPECT_EQ(stored_byte(page_no), 0x60 + page_no) << page_no;
    EXPECT_EQ(pm.Cache().ActiveSessionID(), TVLRCache::kNoSession);
  }
}

// Inside a change, a commit that keeps the bytes it overwrites, to put them
// back when a write fails, takes them from the journal's read of the same
// pages ahead of the commit instead of reading the pages again, while nothing
// wrote them since: a page written in between, directly or by an earlier
// commit of the change, is read as the file holds it then. A failed write
// puts back every page as the file held it before the commit.
TEST_F(DiskPageManagerTest, ACommitKeepsTheBytesItOverwritesFromTheJournalsReadOfThem) {
  MakeDatabase({128, 8, 1, "pw"});
  TVLRDiskPageManager pm(TVLRLockParams{});
  Open(pm, false, "pw");
  while (pm.GetPageCount() <= 32) pm.DirectAddPage();
  // Runs 10-19 and 21-30.
  std::vector<int32_t> numbers;
  // Leaving out page 20 splits the change into two runs, so that the first can be on disk when the
  // second fails.
  for (int32_t page_no = 10; page_no <= 30; ++page_no) {
    if (page_no != 20) numbers.push_back(page_no);
  }
  const auto stored_byte = [&](int32_t page_no) {
    TBytes raw = RawPage(page_no);
    DecryptBuffer(pm.CryptoInfo(), raw.data(), 128);
    return raw[kPageHeaderSize];
  };
  // The state runs on through all cases. A successful apply raises it by one, and the next pages
  // have to be asked for with the new value.
  uint32_t state = 2;
  const auto change_pages = [&](const std::vector<int32_t>& pages, uint8_t byte) {
    for (const int32_t page_no : pages) {
      TVLRPage* page = pm.GetPage(6, page_no, dbstRow, state, true, true, false);
      std::memset(page->PageData(), byte, 10);
      pm.PutPage(page);
    }
  };
  const auto apply = [&] {
    pm.ApplyChanges(state + 1, dbstNone, 0);
    ++state;
  };
  const struct {
    const char* name;
    std::vector<int32_t> committed_before;  // by an earlier commit of the change
    int32_t written_between;                // directly, after the commit's journal read; -1: none
    int64_t reads;                          // of the file by the failed commit
    // The second run's: after the journal's epoch unless the direct write
    // wrote that already.
    int32_t failing_write;
  } cases[] = {
      {"nothing written in between", {}, -1, 0, 3},
      {"a page written directly", {}, 12, 1, 2},
      {"pages of an earlier commit", {10, 11, 12, 13, 14}, -1, 5, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from 0x11 in all pages, written before the atomic change begins.
    for (const int32_t page_no : numbers) pm.DirectWritePage(PageWith(pm, page_no, 0x11).get());
    TVLRAtomicChange change(&pm);
    if (!c.committed_before.empty()) {
      change_pages(c.committed_before, 0x22);
      apply();
    }
    change_pages(numbers, 0x44);
    // This is where the journal reads the pages ahead. Whatever is written after it makes its copy
    // of that page out of date.
    pm.Cache().PrepareCommit();
    if (c.written_between >= 0) pm.DirectWritePage(PageWith(pm, c.written_between, 0x33).get());
    // The picture is taken after the direct write. An undo from the outdated journal copy would
    // put 0x11 into page 12 instead of 0x33, and the comparison below would catch it.
    const TBytes file_before = ReadAll(path);
    pm.Cache().SetUndoFailedWrites(true);
    {
      TFileFaultScope faults({{TFileOperation::Write, c.failing_write}});
      EXPECT_EQ(FailureCode([&] { pm.ApplyChanges(state + 1, dbstNone, 0); }), 10715);
      // One read for each page whose copy is out of date: none, page 12 alone, or the five pages
      // 10 to 14 of the earlier commit.
      EXPECT_EQ(faults.Count(TFileOperation::Read), c.reads);
    }
    EXPECT_TRUE(pm.Cache().CommitUndone());
    EXPECT_EQ(ReadAll(path), file_before);
    // The undone commit left its changes in the cache, so they are applied again without being
    // made a second time, and the atomic change can then end.
    apply();
    pm.Cache().SetUndoFailedWrites(false);
    change.Commit();
    for (const int32_t page_no : numbers) EXPECT_EQ(stored_byte(page_no), 0x44) << page_no;
  }
}

TEST_F(DiskPageManagerTest, AFormat50DatabaseHasNoStoredFunctionHeaderAndSixSystemPages) {
  MakeDatabase();
  // A 5.0 file: the stored-function header's 8 bytes are missing, so the lock
  // bytes lie at 322 and page 0 at 325.
  TBytes file = ReadAll(path);
  // Dropping bytes 322 to 329 moves all that follows down by 8, from 330 to 322 and from 333 to
  // 325. The version has to be patched as well, since the layout is chosen by it.
  file.erase(file.begin() + 322, file.begin() + 330);
  const double version = 5.0;
  std::memcpy(file.data() + 4, &version, 8);
  WriteAll(path, file);
  TVLRDiskPageManager pm(TVLRLockParams{});
  Open(pm);
  EXPECT_EQ(pm.Layout().OffsetToSFMHeader, -1);
  EXPECT_EQ(pm.Layout().OffsetToLockedBytes, 322);
  EXPECT_EQ(pm.Layout().OffsetToFirstPage, 325);
  EXPECT_EQ(pm.GetTotalPageCount(), 6);
  // Without a place in the file the write does nothing and the read returns an empty header.
  // Writing at the offset of -1 would damage the file.
  pm.WriteSFMHeader({7, 7});
  EXPECT_EQ(pm.ReadSFMHeader().Count, 0);
  EXPECT_FALSE(pm.IsSystemPage(6));
  EXPECT_TRUE(pm.IsSystemPage(5));
  pm.CloseDatabase();
  // The length also proves that page 0 was looked for at 325. With the newer layout the writable
  // open would have ended the file 8 bytes later.
  EXPECT_EQ(ReadAll(path).size(), 325u + 6 * 128);

  MakeDatabase();
  // The same manager opens a current file after the close, so the layout and the number of system
  // pages must be worked out anew at each open.
  Open(pm);
  EXPECT_TRUE(pm.IsSystemPage(6));
  pm.WriteSFMHeader({7, 9});
  EXPECT_EQ(pm.ReadSFMHeader().State, 9u);
}

TEST_F(DiskPageManagerTest, ADatabaseAppendedToAProgramIsFoundAndCutOff) {
  MakeDatabase();
  const TBytes database = ReadAll(path);
  TBytes program = ProgramBytes(5000);
  TBytes joined = program;
  joined.insert(joined.end(), database.begin(), database.end());
  WriteAll(path, joined);
  {
    TVLRDiskPageManager pm(TVLRLockParams{});
    EXPECT_TRUE(pm.IsVelmorantDatabaseFile("", wide));
    Open(pm);
    // All offsets move by the length of the program: 5000 + 333 = 5333 for page 0.
    EXPECT_EQ(pm.Layout().OffsetToDBHeader, 5000);
    EXPECT_EQ(pm.Layout().OffsetToFirstPage, 5333);
    EXPECT_EQ(pm.GetTotalPageCount(), 6);
    // The cut is refused while the manager has the database open.
    EXPECT_EQ(FailureCode([&] { pm.RemoveDatabaseFromExe("", wide); }), 11832);
  }
  TVLRDiskPageManager pm(TVLRLockParams{});
  // Cutting ends the file where the database begins, so the program's bytes come back unchanged.
  pm.RemoveDatabaseFromExe("", wide);
  EXPECT_EQ(ReadAll(path), program);
  EXPECT_FALSE(pm.IsVelmorantDatabaseFile("", wide));
  pm.RemoveDatabaseFromExe("", wide);  // nothing to cut
  EXPECT_EQ(ReadAll(path), program);
  // A plain database file becomes empty, a missing file stays missing.
  MakeDatabase();
  pm.RemoveDatabaseFromExe("", wide);
  EXPECT_EQ(ReadAll(path).size(), 0u);
  std::filesystem::remove(path);
  pm.RemoveDatabaseFromExe("", wide);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A file that starts with the signature counts as a database, whatever its header test says.
// Searching on would find the inner image, and an open would then show the wrong data or a cut
// would destroy the outer file.
TEST_F(DiskPageManagerTest, AFileWhoseOwnHeaderFailsItsTestIsNeverSearchedForAnInnerDatabase) {
  // A database file with a whole database image in its bytes (as a BLOB
  // could hold one), whose own header fails the header test.
  const struct {
    const char* name;
    size_t keep;     // bytes of the outer file kept
    double version;  // written into the outer header
    int32_t code;
  } cases[] = {
      {"version past the last", 1000, 7.0, 10637},
      {"header cut short", 200, 6.0, 11290},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeDatabase();
    const TBytes inner = ReadAll(path);
    TBytes outer(inner.begin(), inner.begin() + static_cast<std::ptrdiff_t>(c.keep));
    std::memcpy(outer.data() + 4, &c.version, 8);
    // The short file gets no inner image, because the added bytes would fill the header up to its
    // 298 and it would no longer be cut short.
    if (c.keep > 298) outer.insert(outer.end(), inner.begin(), inner.end());
    WriteAll(path, outer);
    TVLRDiskPageManager pm(TVLRLockParams{});
    EXPECT_EQ(OpenCode(false), c.code);
    // All three entry points must refuse with the same code, and the comparison below shows that
    // the cut did not happen either.
    EXPECT_EQ(FailureCode([&] { pm.IsVelmorantDatabaseFile("", wide); }), c.code);
    EXPECT_EQ(FailureCode([&] { pm.RemoveDatabaseFromExe("", wide); }), c.code);
    EXPECT_EQ(ReadAll(path), outer);
  }
}

TEST_F(DiskPageManagerTest, IsVelmorantDatabaseFileAnswersForTheOpenFileByEitherName) {
  EXPECT_FALSE(TVLRDiskPageManager(TVLRLockParams{}).IsVelmorantDatabaseFile("", wide));  // missing
  MakeDatabase();
  TVLRDiskPageManager pm(TVLRLockParams{});
  Open(pm);
  EXPECT_TRUE(pm.IsVelmorantDatabaseFile("", wide));
  // One matching name is enough: the wide name is that of the open file, though the other is not.
  // When neither matches, the call fails instead of answering for a different file.
  EXPECT_TRUE(pm.IsVelmorantDatabaseFile("other", wide));
  EXPECT_EQ(FailureCode([&] { pm.IsVelmorantDatabaseFile("other", folder.WidePath("other.vdb")); }), 11296);
}

TEST_F(DiskPageManagerTest, EncryptionInUseStaysSetWhileAnEncryptedDatabaseIsOpen) {
  MakeDatabase({128, 8, 1, "pw"});
  const std::string plain_path = folder.Path("plain.vdb");
  {
    TVLRDiskPageManager plain(TVLRLockParams{});
    Create(plain, plain_path, {128, 8});
  }
  // Making the encrypted file set the mark. No encrypted database is open now, so the reset can
  // clear it and the test starts from a known state.
  ResetEncryptionInUse();
  auto encrypted = std::make_unique<TVLRDiskPageManager>(TVLRLockParams{});
  Open(*encrypted, false, "pw");
  ResetEncryptionInUse();  // as if nothing else marked it
  {
    TVLRDiskPageManager plain(TVLRLockParams{});
    bool read_only = false;
    // Opening and closing a plain database must not take the mark away from the encrypted one that
    // is still open.
    plain.OpenDatabase("", Utf8ToWide(plain_path), read_only, true, false);
    EXPECT_TRUE(EncryptionInUse());
  }
  EXPECT_TRUE(EncryptionInUse());
  // Destroying the manager closes the last encrypted database, and that alone clears the mark,
  // without another reset.
  encrypted.reset();
  EXPECT_FALSE(EncryptionInUse());
}

TEST_F(DiskPageManagerTest, ClosingDropsAndLogsChangesThatWereNeverApplied) {
  MakeDatabase();
  TVLRDiskPageManager pm(TVLRLockParams{});
  Open(pm);
  const TBytes before = ReadAll(path);
  TRecordingLog log;
  // The table's cache is a child of the manager's own cache. Each then holds changes of a
  // different session, so the close has to look through both levels.
  TVLRTableCache table(pm, &pm.Cache());
  table.SetTableID(7);
  table.ImportPagesFromParent();
  TVLRPage* changed = table.GetPage(5, 4, dbstRow, 0, true, true, false);
  std::memset(changed->PageData(), 0x77, 10);
  table.PutPage(changed);
  TVLRPage* own = pm.GetPage(6, 5, dbstData, 0, true, true, false);
  pm.PutPage(own);
  pm.CloseDatabase();
  // One line for each cache with changes, the table's before the database's, naming the session
  // and the number of pages dropped.
  ASSERT_EQ(log.Lines.size(), 2u);
  EXPECT_EQ(U8(log.Lines[0].text),
            "Database '" + path + "' closed with unsaved changes of session 5 in TVLRTableCache: 1 page(s) dropped");
  EXPECT_EQ(log.Lines[0].type, 1005);
  EXPECT_EQ(U8(log.Lines[1].text),
            "Database '" + path + "' closed with unsaved changes of session 6 in TVLRDatabaseCache: 1 page(s) dropped");
  // Dropped means never written: the file is byte for byte as it was before the changes.
  EXPECT_EQ(ReadAll(path), before);
  EXPECT_EQ(pm.Cache().ActiveSessionID(), TVLRCache::kNoSession);
}

TEST_F(DiskPageManagerTest, ClosingGivesBackPagesStillTakenAhead) {
  MakeDatabase();
  TVLRDiskPageManager pm(TVLRLockParams{});
  Open(pm, true);
  pm.BeginTakingAhead();
  std::set<int32_t> in_use{3, 4, 5};
  // The bound is inclusive, so one page more than kTakeAheadAfter is requested. That last request
  // takes a run and leaves pages in hand.
  for (int64_t i = 0; i <= kTakeAheadAfter; ++i) in_use.insert(pm.DirectAddPage());
  ASSERT_FALSE(pm.PagesTakenAhead().empty());
  // The close comes without the matching end, so it must return the pages in hand itself.
  // Otherwise the maps would mark pages that nobody uses.
  pm.CloseDatabase();
  EXPECT_THAT(storage_test::CheckMaps(TMapImage(path), in_use), testing::IsEmpty());
  // A later give-back of the ended change set finds nothing to do.
  pm.EndTakingAhead();
}

}  // namespace
}  // namespace vlr
