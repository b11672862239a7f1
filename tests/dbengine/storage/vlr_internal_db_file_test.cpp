/*
 * Exercises files kept as chains of database pages, and the system directory stored in such a
 * file. A test makes a small database on disk, changes a file through one object and checks the
 * result by another route: a second object that knows the start page alone, the raw bytes on disk,
 * or the allocation maps. Streamed files go from a memory stream through a save to the pages,
 * while direct files move byte ranges in place. A file has to be created, or opened and read,
 * before it is saved, emptied or deleted. Expected numbers follow from the page size less its
 * 21-byte header, with 10 more bytes taken by the file header on the first page.
 */
#include "dbengine/storage/vlr_internal_db_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/storage/vlr_cache.h"
#include "dbengine/storage/vlr_disk_page_manager.h"
#include "dbengine/storage/vlr_free_space_manager.h"
#include "dbengine/storage/vlr_system_directory.h"
#include "platform/rtl/clock.h"
#include "platform/win/file_faults.h"
#include "tests/dbengine/storage/disk_database.h"
#include "tests/dbengine/storage/lock_agent.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using storage_test::CheckMaps;
using storage_test::ReadAll;
using storage_test::TBytes;
using storage_test::TDatabaseOptions;
using storage_test::TLockAgent;
using storage_test::TMapImage;
using test_util::Failure;
using test_util::FailureCode;
using testing::ElementsAre;
using testing::IsEmpty;

// Content bytes that tell their positions apart.
TBytes Content(size_t size, uint8_t salt = 1) {
  // The i / 251 term breaks the period of 256 that i * 7 has in a byte: position 0 gives salt and
  // position 256 gives salt + 1. A different salt gives content of the same size that differs in
  // each byte.
  TBytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + salt + i / 251);
  return bytes;
}

TBytes Int32(int32_t value) {
  TBytes bytes(4);
  // Page and file header fields are little-endian, so 1000 becomes E8 03 00 00.
  PutLE(bytes.data(), value);
  return bytes;
}

// Overwrites bytes of a page's header (plain in a plain database).
void Patch(TVLRDiskPageManager& pm, int32_t page_no, int32_t offset, const TBytes& bytes) {
  // The offset counts from the start of the page, header included: 4 is the next page number, 21
  // the first data byte, where a start page holds the file signature, and 25 the file size.
  pm.WritePagePart(bytes.data(), page_no, offset, static_cast<int32_t>(bytes.size()), true);
}

TBytes StreamContent(const TVLRInternalDBFile& file) {
  // Copies the whole buffer from its beginning, so the stream's current position does not matter;
  // an empty stream gives an empty result.
  const auto* data = static_cast<const uint8_t*>(file.DataStream()->Buffer());
  return TBytes(data, data + file.DataStream()->StreamSize());
}

// Fixture with three views of a file: Stored and Put write it, ReadBack loads it through a fresh
// object, and RawData shows what is on disk.
class InternalFileTest : public storage_test::DiskTest {
 protected:
  // A loaded file (no cache, not direct) of page type 7 holding content.
  std::unique_ptr<TVLRInternalDBFile> Stored(const TBytes& content, bool compressed = false) {
    auto file =
        std::make_unique<TVLRInternalDBFile>(pm_.get(), PageTypeIDTableList, kNoObject, false, compressed, nullptr);
    // Creating comes first because a save is refused until the file is created or read. Even with
    // size 0 the file gets its first page here.
    file->CreateFile(0, -1, dbstNone, 0);
    Put(*file, content);
    return file;
  }
  static void Put(TVLRInternalDBFile& file, const TBytes& content, int32_t session_id = -1,
                  TVLRDBStateType state_type = dbstNone) {
    // Emptying the stream first keeps a shorter content from carrying the tail of a longer one: 20
    // bytes put after 300 are saved as 20.
    file.DataStream()->SetSize(0);
    file.DataStream()->WriteBuffer(content.data(), static_cast<int32_t>(content.size()));
    file.WriteFile(session_id, state_type, 0);
  }
  // The file at start_page read by an object of its own.
  TBytes ReadBack(int32_t start_page, uint16_t page_type = PageTypeIDTableList) {
    // Nothing is shared with the writer, so size, chain and packing must all come from the pages.
    // Compression is off here even for packed files, as unpacking follows the stored header. With
    // no cache given, changes still waiting in a table cache are not seen.
    TVLRInternalDBFile file(pm_.get(), page_type, kNoObject, false, false, nullptr);
    file.OpenFile(start_page);
    file.ReadFile(-1, dbstNone, 0);
    return StreamContent(file);
  }
  // The stored bytes of a page's data area from offset on.
  TBytes RawData(int32_t page_no, int32_t offset, size_t count) {
    // Reads the disk file itself, past the page manager, so content of an encrypted database shows
    // up enciphered. The range must lie within the file, and offset 0 of a start page is the file
    // header, not the content.
    const TBytes file = ReadAll(path);
    const auto at = static_cast<size_t>(pm_->GetPageOffset(page_no) + kPageHeaderSize + offset);
    return TBytes(file.begin() + static_cast<std::ptrdiff_t>(at),
                  file.begin() + static_cast<std::ptrdiff_t>(at + count));
  }

};

TEST_F(InternalFileTest, AFileTakesThePagesItsSizeAndHeaderNeed) {
  Make({4096, 8});
  // PageDataSize 4075: the first page holds 4065 content bytes after the header.
  const struct {
    uint32_t size;
    int32_t pages;
  } cases[] = {{0, 1}, {4065, 1}, {4066, 2}, {8140, 2}, {8141, 3}};
  // The first page takes 4075 - 10 = 4065 bytes and a later one the full 4075, so 8140 fills two
  // pages exactly and 8141 needs a third. An empty file still keeps one page for its header.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const TBytes content = Content(c.size);
    auto file = Stored(content);
    EXPECT_EQ(file->Pages().Count(), c.pages);
    EXPECT_EQ(file->Size(), c.size);
    EXPECT_EQ(ReadBack(file->StartPageNo()), content);
    file->DeleteFile(-1, dbstNone, 0);
  }
  const TBytes content = Content(4066);
  auto file = Stored(content);
  const int32_t first = file->Pages().GetItem(0);
  const int32_t second = file->Pages().GetItem(1);
  // The header is the signature, the size as four bytes (4066 = 0x0FE2), then one byte each for
  // compression algorithm and mode.
  EXPECT_EQ(RawData(first, 0, 10), TBytes({'V', 'L', 'S', 'F', 0xE2, 0x0F, 0, 0, 0, 0}));  // Size 4066
  // Data offset 4074 is the last on the page and holds content byte 4074 - 10 = 4064. The second
  // page has no file header, so byte 4065 stands at its offset 0.
  EXPECT_EQ(RawData(first, 4074, 1), TBytes{content[4064]});
  EXPECT_EQ(RawData(second, 0, 1), TBytes{content[4065]});
  TBytes header(21);
  pm_->ReadPagePart(header.data(), first, 0, 21, true);
  EXPECT_EQ(ReadDiskPageHeader(header.data()).NextPageNo, second);
  EXPECT_EQ(ReadDiskPageHeader(header.data()).PageType, PageTypeIDTableList);
  EXPECT_EQ(ReadDiskPageHeader(header.data()).ObjectID, -1);
  pm_->ReadPagePart(header.data(), second, 0, 21, true);
  // A next page number of -1 ends the chain.
  EXPECT_EQ(ReadDiskPageHeader(header.data()).NextPageNo, -1);
}

TEST_F(InternalFileTest, ACompressedFileIsPackedOnlyPastTheThreshold) {
  Make({128, 8});
  // The two sizes lie on either side of the threshold: 1433 bytes are stored as they are, 1434 are
  // packed.
  for (const auto& [size, algorithm, mode] : {std::tuple{1433u, acaNone, 0}, std::tuple{1434u, acaZLIB, 1}}) {
    SCOPED_TRACE(size);
    const TBytes content(size, 'a');
    auto file = Stored(content, true);
    EXPECT_EQ(file->CompressionAlgorithm(), algorithm);
    EXPECT_EQ(file->CompressionMode(), mode);
    EXPECT_EQ(StreamContent(*file), content);  // the stream keeps the content unpacked
    const TBytes header = RawData(file->StartPageNo(), 0, 10);
    EXPECT_EQ(header[8], algorithm);
    EXPECT_EQ(header[9], mode);
    // Size() counts the stored bytes, not the content, so it drops below the content size only
    // when the file was packed. The stored header carries the same number.
    EXPECT_EQ(file->Size() < size, algorithm != acaNone);
    EXPECT_EQ(GetLE<uint32_t>(header.data() + 4), file->Size());
    EXPECT_EQ(ReadBack(file->StartPageNo()), content);
  }
}

TEST_F(InternalFileTest, DamagedChainsAreReportedNotFollowed) {
  using TFile = const TVLRInternalDBFile;
  // Each case spoils one field of a sound three-page file. Cutting the chain after the second page
  // leaves 97 + 107 = 204 bytes for a size of 300, and a size of 1000 exceeds the 311 that three
  // pages hold; both give the same code.
  const struct {
    const char* name;
    std::function<void(TVLRDiskPageManager&, TFile&)> damage;
    int32_t code;
    const char* message = nullptr;  // checked when given
  } cases[] = {
      {"a chain that loops back",
       [](TVLRDiskPageManager& pm, TFile& f) { Patch(pm, f.Pages().GetItem(2), 4, Int32(f.Pages().GetItem(1))); },
       11812},
      {"no file signature", [](TVLRDiskPageManager& pm, TFile& f) { Patch(pm, f.StartPageNo(), 21, {'X'}); }, 11847},
      {"a signature of no text",
       [](TVLRDiskPageManager& pm, TFile& f) { Patch(pm, f.StartPageNo(), 21, {0x00, 0x9C, 0x07, 0x0A}); }, 11847,
       "Invalid signature = \\x00\\x9C\\x07\\x0A. Should be VLSF - Native error: 11847"},
      {"a chain shorter than the size",
       [](TVLRDiskPageManager& pm, TFile& f) { Patch(pm, f.Pages().GetItem(1), 4, Int32(-1)); }, 10662},
      {"a size past the chain", [](TVLRDiskPageManager& pm, TFile& f) { Patch(pm, f.StartPageNo(), 25, Int32(1000)); },
       10662},
      {"a next page past the file",
       [](TVLRDiskPageManager& pm, TFile& f) { Patch(pm, f.Pages().GetItem(2), 4, Int32(5000)); }, 11673},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Make({128, 8});
    // The 300 bytes are split as 97, 107 and 96.
    auto file = Stored(Content(300));  // pages of 107 data bytes: 3 pages
    ASSERT_EQ(file->Pages().Count(), 3);
    c.damage(*pm_, *file);
    // A fresh reader is needed, since the writer already holds the intact chain in memory.
    TVLRInternalDBFile reader(pm_.get(), PageTypeIDTableList, kNoObject, false, false, nullptr);
    // Opening stands outside the checked call: it must succeed even on a damaged file, and the
    // damage is reported by the read.
    reader.OpenFile(file->StartPageNo());
    const auto [code, message] = Failure([&] { reader.ReadFile(-1, dbstNone, 0); });
    EXPECT_EQ(code, c.code);
    if (c.message != nullptr) {
      EXPECT_EQ(message, c.message);
    }
    // A failed read must not leave the object marked as read, or a partial chain could pass for a
    // loaded file.
    EXPECT_FALSE(reader.FileRead());
  }
}

TEST_F(InternalFileTest, OperationsRefuseAFileInTheWrongState) {
  Make({128, 8});
  TVLRInternalDBFile file(pm_.get(), PageTypeIDTableList, kNoObject, false, false, nullptr);
  TVLRInternalDBFile direct(pm_.get(), PageTypeIDActiveSessionList, kNoObject, true, false, nullptr);
  uint8_t byte = 0;
  // The cases share two objects and run in order. The one that creates the direct file comes last,
  // because after it the direct calls would no longer be refused for want of a read.
  const struct {
    const char* name;
    std::function<void()> call;
    int32_t code;
  } cases[] = {
      {"read before open", [&] { file.ReadFile(-1, dbstNone, 0); }, 11849},
      {"open at a map page", [&] { file.OpenFile(2); }, 10698},
      {"write before read", [&] { file.WriteFile(-1, dbstNone, 0); }, 11850},
      {"empty before read", [&] { file.EmptyFile(-1, dbstNone, 0); }, 11852},
      {"delete before read", [&] { file.DeleteFile(-1, dbstNone, 0); }, 11835},
      {"direct read before read", [&] { direct.DirectReadBuffer(&byte, 1, 0, false); }, 11853},
      {"direct write before read", [&] { direct.DirectWriteBuffer(&byte, 1, 0, false); }, 11854},
      {"whole write in direct access",
       [&] {
         // Creation has to succeed here, so that the code checked is that of the whole-file write.
         direct.CreateFile(10, -1, dbstNone, 0);
         direct.WriteFile(-1, dbstNone, 0);
       },
       11851},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FailureCode(c.call), c.code);
  }
  // The object refused above is still usable, and page 3 is the first one after the map pages 0 to
  // 2.
  file.OpenFile(3);  // the directory's page may begin a file
  EXPECT_EQ(file.StartPageNo(), 3);
}

TEST_F(InternalFileTest, DirectRangesAreCheckedAgainstTheChainAndTheSize) {
  Make({4096, 8});
  TVLRInternalDBFile file(pm_.get(), PageTypeIDActiveSessionList, kNoObject, true, false, nullptr);
  // 4065 bytes + the header fill the one page's 4075 data bytes exactly.
  file.CreateFile(4065, -1, dbstNone, 0);
  ASSERT_EQ(file.Pages().Count(), 1);
  const TBytes tail = {1, 2, 3, 4, 5};
  // Positions count content bytes, so 4060 lies at data offset 4070, and these five bytes end
  // exactly at the end of the page.
  file.DirectWriteBuffer(tail.data(), 5, 4060, false);
  TBytes back(5);
  file.DirectReadBuffer(back.data(), 5, 4060, false);
  EXPECT_EQ(back, tail);
  EXPECT_EQ(RawData(file.StartPageNo(), 4070, 5), tail);

  // Size 4000 on the same one page: 65 data bytes to spare.
  file.DeleteFile(-1, dbstNone, 0);
  // With the header the content now ends at data offset 4010, so a range can pass the size and
  // still be on the page.
  file.CreateFile(4000, -1, dbstNone, 0);
  const struct {
    uint32_t position;
    int32_t count;
    // Each operation reports the same fault with a code of its own.
    int32_t read, write, locked;
  } cases[] = {
      {4070, 1, 10647, 10651, 10658},    // begins on a page past the chain
      {3990, 100, 10648, 10652, 10659},  // ends on a page past the chain
      {3999, 2, 10649, 10653, 10660},    // within the page, past the size
  };
  // Adding the 10 header bytes decides the page: 4070 becomes 4080, past the page's 4075 bytes;
  // 3990 becomes 4000 but its range ends at 4099; 3999 becomes 4009 and stays on the page, though
  // its second byte is past the size.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    TBytes buffer(static_cast<size_t>(c.count));
    EXPECT_EQ(FailureCode([&] { file.DirectReadBuffer(buffer.data(), c.count, c.position, true); }), c.read);
    EXPECT_EQ(FailureCode([&] { file.DirectWriteBuffer(buffer.data(), c.count, c.position, true); }), c.write);
    EXPECT_EQ(FailureCode([&] { file.IsRegionLocked(c.position, c.count); }), c.locked);
  }
  // An empty region is an error for a lock query, whereas the empty read below passes even at a
  // position past the size.
  EXPECT_EQ(FailureCode([&] { file.IsRegionLocked(0, 0); }), 10729);
  file.DirectReadBuffer(back.data(), 0, 5000, false);  // nothing to move
}

TEST_F(InternalFileTest, InAnEncryptedDatabaseContentIsEncipheredAndDirectHeadersArePlain) {
  Make({128, 8, 1, "pw"});
  const TBytes content = Content(250);
  auto file = Stored(content);
  // The 250 bytes take three pages, and the four bytes searched for lie on the second, at data
  // offset 3. Checking all the pages also catches them if they are stored elsewhere.
  for (int32_t i = 0; i < file->Pages().Count(); ++i) {
    const TBytes raw = RawData(file->Pages().GetItem(i), 0, 107);
    EXPECT_EQ(std::search(raw.begin(), raw.end(), content.begin() + 100, content.begin() + 104), raw.end());
  }
  EXPECT_EQ(ReadBack(file->StartPageNo()), content);

  TVLRInternalDBFile direct(pm_.get(), PageTypeIDActiveSessionList, kNoObject, true, false, nullptr);
  direct.CreateFile(200, -1, dbstNone, 0);
  // A direct file's header can be read without the key: the signature, then the size 200.
  EXPECT_EQ(RawData(direct.StartPageNo(), 0, 8), TBytes({'V', 'L', 'S', 'F', 200, 0, 0, 0}));
  TBytes range = Content(150, 9);
  // Position 20 is data offset 30, so 77 bytes go to the first page (107 - 30) and the other 73 to
  // the second.
  direct.DirectWriteBuffer(range.data(), 150, 20, false);
  // One cipher buffer over the whole range, across the page border.
  TBytes expected = range;
  // Enciphers the copy in place as one run of 150 bytes; the stored pieces are joined in chain
  // order before comparing.
  EncryptBuffer(pm_->CryptoInfo(), expected.data(), 150);
  TBytes stored = RawData(direct.Pages().GetItem(0), 30, 77);
  const TBytes rest = RawData(direct.Pages().GetItem(1), 0, 73);
  stored.insert(stored.end(), rest.begin(), rest.end());
  EXPECT_EQ(stored, expected);
  TBytes back(150);
  direct.DirectReadBuffer(back.data(), 150, 20, false);
  EXPECT_EQ(back, range);
  // With the last argument true the bytes are stored as given, even in an encrypted database.
  direct.DirectWriteBuffer(range.data(), 10, 0, true);
  EXPECT_EQ(RawData(direct.StartPageNo(), 10, 10), TBytes(range.begin(), range.begin() + 10));

  TVLRInternalDBFile reader(pm_.get(), PageTypeIDActiveSessionList, kNoObject, true, false, nullptr);
  reader.OpenFile(direct.StartPageNo());
  // For a direct file this read supplies the size and the chain: 200 + 10 bytes need two pages of
  // 107.
  reader.ReadFile(-1, dbstNone, 0);
  EXPECT_EQ(reader.Size(), 200u);
  EXPECT_EQ(reader.Pages().Count(), 2);
}

TEST_F(InternalFileTest, DeletingAndShrinkingGiveTheirPagesBack) {
  Make({128, 8});
  auto file = Stored(Content(300));
  // The page numbers are copied before the deletion, while the chain is still known.
  std::set<int32_t> used{file->Pages().GetItem(0), file->Pages().GetItem(1), file->Pages().GetItem(2)};
  EXPECT_THAT(CheckMaps(TMapImage(path), used), IsEmpty());
  file->DeleteFile(-1, dbstNone, 0);
  EXPECT_THAT(CheckMaps(TMapImage(path), {}), IsEmpty());
  // Only the three map pages remain, so the freed tail was cut from the page count as well.
  EXPECT_EQ(pm_->GetTotalPageCount(), 3);

  // Through a table cache: the pages go when the cache applies its changes.
  TVLRTableCache cache(*pm_, &pm_->Cache());
  cache.SetTableID(9);
  TVLRInternalDBFile cached(pm_.get(), VLRPageTypeIDTableMetadata, 9, false, false, &cache);
  cached.CreateFile(0, 1, dbstTableMetaData, 0);
  Put(cached, Content(300), 1, dbstTableMetaData);
  // The session number must match that of the save, 1 here. The maps are compared only after this
  // call, as the changes wait in the cache until then.
  cache.ApplyChanges(1, dbstNone, 0);
  ASSERT_EQ(cached.Pages().Count(), 3);
  used = {cached.Pages().GetItem(0), cached.Pages().GetItem(1), cached.Pages().GetItem(2)};
  EXPECT_THAT(CheckMaps(TMapImage(path), used), IsEmpty());
  // 20 bytes fit the first page, so two of the three pages are released; the start page stays,
  // which keeps references to the file valid.
  Put(cached, Content(20), 2, dbstTableMetaData);
  cache.ApplyChanges(2, dbstNone, 0);
  EXPECT_EQ(cached.Pages().Count(), 1);
  EXPECT_THAT(CheckMaps(TMapImage(path), {cached.StartPageNo()}), IsEmpty());
  EXPECT_EQ(ReadBack(cached.StartPageNo(), VLRPageTypeIDTableMetadata), Content(20));

  // Emptying differs from deleting: the start page remains and reads back as a file of no bytes.
  cached.EmptyFile(3, dbstTableMetaData, 2);
  cache.ApplyChanges(3, dbstNone, 0);
  EXPECT_EQ(ReadBack(cached.StartPageNo(), VLRPageTypeIDTableMetadata), TBytes{});
}

TEST_F(InternalFileTest, TransfersOfASaveFailWithTheirOwnCodes) {
  // A null password makes a plain database. The same faults then give different codes from those
  // of an encrypted one.
  for (const char* password : {static_cast<const char*>(nullptr), "pw"}) {
    SCOPED_TRACE(password == nullptr ? "plain" : "encrypted");
    Make({128, 8, 1, password});
    auto file = Stored(Content(300));
    const int32_t start = file->StartPageNo();
    {
      // The new content has the old size, so no page is allocated or released and the failing
      // write belongs to the save itself.
      TFileFaultScope faults({{TFileOperation::Write, 2}});
      EXPECT_EQ(FailureCode([&] { Put(*file, Content(300, 5)); }), password == nullptr ? 10469 : 10715);
    }
    {
      TFileFaultScope faults({{TFileOperation::Read, 1}});
      EXPECT_EQ(FailureCode([&] { ReadBack(start); }), password == nullptr ? 10466 : 10716);
    }
    // Growing and shrinking: the first write of the allocation or the
    // release, the journal's, fails first; the chain keeps its pages and
    // the maps, read after a reopen, hold those pages alone.
    for (const uint32_t size : {600u, 100u}) {
      SCOPED_TRACE(size);
      const std::set<int32_t> chain{file->Pages().GetItem(0), file->Pages().GetItem(1), file->Pages().GetItem(2)};
      {
        TFileFaultScope faults({{TFileOperation::Write, 1}});
        EXPECT_EQ(FailureCode([&] { Put(*file, Content(size)); }), 20471);
      }
      EXPECT_EQ(file->Pages().Count(), 3);
      EXPECT_THAT(CheckMaps(TMapImage(path), chain), IsEmpty());
      // The object keeps a pointer to the page manager it was built with, so it is dropped before
      // the reopen and built again from the current one.
      file.reset();
      Reopen();
      file = std::make_unique<TVLRInternalDBFile>(pm_.get(), PageTypeIDTableList, kNoObject, false, false, nullptr);
      file->OpenFile(start);
      file->ReadFile(-1, dbstNone, 0);
      // The stored header still gives the old size, in step with the unchanged chain.
      EXPECT_EQ(file->Size(), 300u);
      EXPECT_THAT(CheckMaps(TMapImage(path), chain), IsEmpty());
    }
    // After the failures an ordinary save must go through and be read back whole.
    Put(*file, Content(300, 5));
    EXPECT_EQ(ReadBack(start), Content(300, 5));
  }
}

TEST_F(InternalFileTest, LocksOfAFileAndItsBytesAreSeenByOtherHandles) {
  Make({128, 8}, true);
  TVLRInternalDBFile file(pm_.get(), PageTypeIDTableLocks, 4, true, false, nullptr);
  file.CreateFile(300, -1, dbstNone, 0);
  // A second page manager on the same shared file plays the other user; locks taken through one
  // must be visible through the other.
  TVLRDiskPageManager other(TVLRLockParams{});
  Open(other, true);
  TVLRInternalDBFile seen(&other, PageTypeIDTableLocks, 4, true, false, nullptr);
  seen.OpenFile(file.StartPageNo());
  seen.ReadFile(-1, dbstNone, 0);

  EXPECT_TRUE(file.LockByte(0));
  // Position 200 is data offset 210, which is 103 on the second page.
  EXPECT_TRUE(file.LockByte(200));  // on the chain's second page
  EXPECT_TRUE(seen.IsByteLocked(0));
  EXPECT_TRUE(seen.IsByteLocked(200));
  EXPECT_FALSE(seen.IsByteLocked(1));
  // The region covers positions 150 to 209, with the locked 200 inside, and runs on to the third
  // page. The next one covers 1 to 150 and misses both locked bytes, though it also crosses a page
  // border.
  EXPECT_TRUE(seen.IsRegionLocked(150, 60));
  EXPECT_FALSE(seen.IsRegionLocked(1, 150));
  // A byte held by another handle gives false, not an error; errors are kept for positions outside
  // the file, as below.
  EXPECT_FALSE(seen.LockByte(200));
  EXPECT_TRUE(file.UnlockByte(200));
  EXPECT_TRUE(seen.LockByte(200));
  // Position 300 is the first past the size. Its data offset 310 is still within the chain's 321
  // bytes, so it is the size that refuses it.
  EXPECT_EQ(Failure([&] { file.LockByte(300); }),
            std::make_pair(10655, std::string("Cannot access byte in the file. Position = 300, Count = 1, PageCount = "
                                              "3, FSize = 300 - Native error: 10655")));
  EXPECT_EQ(FailureCode([&] { file.UnlockByte(400); }), 10656);
  EXPECT_EQ(FailureCode([&] { file.IsByteLocked(400); }), 10657);
}

TEST_F(InternalFileTest, LockingAFileWaitsTheLockBudgetAndThenFails) {
  Make({128, 8}, true);
  pm_->SetLockParams({300, 2});  // 600 ms
  TVLRInternalDBFile file(pm_.get(), PageTypeIDTableLocks, 4, true, false, nullptr);
  file.CreateFile(10, -1, dbstNone, 0);
  // The clock starts just short of the 32-bit limit and wraps during the wait, so the elapsed time
  // must be a wrapping difference. The wait ends at 601 ms, the first value above the budget of
  // 600.
  TFakeClock clock(0xFFFFFFFFu - 100);
  ASSERT_TRUE(file.LockFile(true));
  EXPECT_TRUE(file.ExclusiveLock());
  // The holder asking again would wait for itself for good: it fails.
  EXPECT_EQ(Failure([&] { file.LockFile(true); }),
            std::make_pair(
                10661, "Error - cannot lock internal file, type = 9, pageNo = " + std::to_string(file.StartPageNo()) +
                           ". Elapsed time, ms = 601 - Native error: 10661"));
  EXPECT_TRUE(file.UnlockFile(true));
  EXPECT_FALSE(file.ExclusiveLock());

  // Another process holds it, then dies.
  TLockAgent agent;
  ASSERT_EQ(agent.Ask("proxy " + folder.Path("locks")), "ok");
  ASSERT_EQ(agent.Ask("open 0 " + path + " 1 1"), "ok 1");
  // The agent locks one byte at the start page's offset in the disk file, and that is enough to
  // block LockFile.
  ASSERT_EQ(agent.Ask("lock 0 " + std::to_string(pm_->GetPageOffset(file.StartPageNo())) + " 1"), "1");
  EXPECT_EQ(FailureCode([&] { file.LockFile(false); }), 10661);
  agent.Kill();
  // The system drops the locks of a process that has ended, so the next attempt succeeds with no
  // clean-up.
  EXPECT_TRUE(file.LockFile(false));
  EXPECT_TRUE(file.UnlockFile(false));
}

// ---- the system directory -------------------------------------------------------------

class SystemDirectoryTest : public InternalFileTest {};

TEST_F(SystemDirectoryTest, ANewDirectoryBeginsAtPage3AndKeepsItsItemsInOrder) {
  Make({128, 8});
  TVLRSystemDirectory directory(pm_.get());
  directory.CreateDirectory();
  // A new database has only the map pages 0 to 2, so the first file created gets page 3.
  EXPECT_EQ(directory.Handle().StartPageNo(), 3);
  directory.CreateFile(dbftActiveSessionsList, 4);
  directory.CreateFile(dbftTablesList, 5);
  directory.CreateFile(dbftStoredFunctionManager, 6);
  directory.SaveDirectory();
  EXPECT_EQ(RawData(3, 0, 10), TBytes({'V', 'L', 'S', 'F', 15, 0, 0, 0, 0, 0}));  // 15 bytes, not packed
  // An item takes five bytes: the first page number in four, little-endian, then the file type in
  // one. They stand in the order of creation, not sorted by type.
  EXPECT_EQ(RawData(3, 10, 15), TBytes({4, 0, 0, 0, 2, 5, 0, 0, 0, 1, 6, 0, 0, 0, 3}));

  TVLRSystemDirectory loaded(pm_.get());
  loaded.LoadDirectory();
  ASSERT_EQ(loaded.FileList().size(), 3u);
  EXPECT_EQ(loaded.GetFileFirstPageNo(dbftActiveSessionsList), 4);
  EXPECT_EQ(loaded.GetFileFirstPageNo(dbftTablesList), 5);
  EXPECT_EQ(loaded.GetFileFirstPageNo(dbftStoredFunctionManager), 6);
  // A type with no item gives -1 instead of an error.
  EXPECT_EQ(loaded.GetFileFirstPageNo(dbftUnknown), -1);
}

TEST_F(SystemDirectoryTest, ADirectoryOfFewerThanTwoItemsIsRefused) {
  const struct {
    size_t bytes;
    int32_t code;
    size_t items;
  } cases[] = {{5, 10633, 0}, {9, 10633, 0}, {10, 0, 2}, {14, 0, 2}, {2000, 0, 400}};
  // The item count is the byte count divided by 5, rounded down: 9 bytes hold one whole item and
  // are refused, 14 hold two and the last four bytes are ignored. 2000 bytes give 400 items, read
  // from a chain of 19 pages.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    Make({128, 8});
    TVLRSystemDirectory directory(pm_.get());
    directory.CreateDirectory();
    TBytes content(c.bytes);
    // Each fifth byte is an item's type and is set to 1; the others form the page numbers.
    for (size_t i = 0; i < c.bytes; ++i) content[i] = static_cast<uint8_t>(i % 5 == 4 ? 1 : i);
    // Writing through the directory's own file handle allows sizes that are no whole number of
    // items.
    Put(directory.Handle(), content);
    TVLRSystemDirectory loaded(pm_.get());
    EXPECT_EQ(FailureCode([&] { loaded.LoadDirectory(); }), c.code);
    // After a refusal the list is empty; the one item that could be read is not kept.
    EXPECT_EQ(loaded.FileList().size(), c.items);
  }
}

TEST_F(SystemDirectoryTest, ADirectoryThatCannotHavePage3IsRefused) {
  Make({128, 8});
  // Taking page 3 beforehand leaves page 4 for the directory. That has to fail, because
  // LoadDirectory is given no page number and relies on the fixed place.
  EXPECT_EQ(pm_->DirectAddPage(), 3);
  TVLRSystemDirectory directory(pm_.get());
  EXPECT_EQ(Failure([&] { directory.CreateDirectory(); }),
            std::make_pair(30392, std::string("Error Creating SystemDirectory. SystemDirectoryPageNo=3. Real PageNo=4. "
                                              "- Native error: 30392")));
}

}  // namespace
}  // namespace vlr
