/*
 * Checks a store that numbers fixed-size records from 0, keeps them in memory blocks and puts what
 * memory will not take into a temporary file. Append fills a manager with images that follow from
 * the record number, and Step and ExpectRecords read them back through one navigation record, so a
 * lost, swapped or stale record shows as a byte mismatch. Where rows lie is steered by a limited
 * memory manager or by the global row memory bound. The later tests cover failing and shortened
 * files, taking records back, and the saved stream form with its refusals.
 */
#include "dbengine/tables/temporary/vlr_temporary_record_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dbengine/codecs/vlr_stream.h"
#include "dbengine/foundation/vlr_engine_settings.h"
#include "platform/rtl/text.h"
#include "platform/win/file_faults.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr {
namespace {

using tables_test::TablesTest;
using tables_test::TBytes;
using test_util::FailureCode;
using test_util::StreamOf;

// Eight bytes for the number and four of fill; a smaller size than eight would make Image copy
// past its vector.
constexpr int32_t kRecordSize = 12;
// One block is 1000 * 12 = 12,000 bytes. The memory limits and the expected block counts below are
// worked out from this.
constexpr int32_t kAllocBy = 1000;

// Record n's image: n in its first eight bytes, then a fill byte from n.
std::vector<uint8_t> Image(int64_t n) {
  // The fill is cut to one byte: record 5000 gives 35001, which is 185 modulo 256. Fills repeat
  // every 256 records, so it is the number in front that makes each image unique.
  std::vector<uint8_t> image(kRecordSize, static_cast<uint8_t>(n * 7 + 1));
  std::memcpy(image.data(), &n, sizeof(n));
  return image;
}

// Starts at the manager's present count, so a second call goes on with the next images and numbers
// dropped earlier are given again. A failed ASSERT leaves only this helper, not the test that
// called it.
void Append(TVLRTemporaryRecordManager& records, int64_t count) {
  for (int64_t n = records.GetRecordCount(), end = n + count; n < end; ++n) {
    TVLRRecordID id;
    ASSERT_TRUE(records.AddRecord(Image(n).data(), id, 0));
    ASSERT_EQ(TVLRTemporaryRecordManager::RecordNumber(id), n);
  }
}

struct TStep {
  TVLRGetRecordResult Result;
  int64_t Number;  // the record reached, when Result is grrOK
  std::vector<uint8_t> Bytes;
};

// One navigation step from info's position; info keeps what it answered.
TStep Step(TVLRTemporaryRecordManager& records, TVLRNavigationInfo& info, TVLRGetRecordMode mode) {
  // Filled with 0xEE so that a step that answers grrOK without copying the record cannot pass for
  // a correct read.
  std::vector<uint8_t> buffer(kRecordSize, 0xEE);
  info.GetRecordMode = mode;
  info.RecordBuffer = buffer.data();
  records.GetRecordBuffer(info);
  // The buffer dies with this call while info lives on to the next step, so the pointer must not
  // stay behind in it.
  info.RecordBuffer = nullptr;
  return {info.GetRecordResult, TVLRTemporaryRecordManager::RecordNumber(info.RecordID), buffer};
}

// Every record read back in storage order, forward from the first position.
void ExpectRecords(TVLRTemporaryRecordManager& records, int64_t count) {
  // The same info is passed to every step, so each one starts from the record the last one
  // reached. The extra step after the loop must answer grrEOF, which shows there are no more than
  // count records.
  TVLRNavigationInfo info;
  info.FirstPosition = true;
  for (int64_t n = 0; n < count; ++n) {
    const TStep step = Step(records, info, grmNext);
    ASSERT_EQ(step.Result, grrOK) << "record " << n;
    ASSERT_EQ(step.Number, n);
    ASSERT_EQ(step.Bytes, Image(n)) << "record " << n;
  }
  EXPECT_EQ(Step(records, info, grmNext).Result, grrEOF);
}

class TemporaryRecordManagerTest : public TablesTest {};

TEST_F(TemporaryRecordManagerTest, RecordsWalkInOrderAcrossBlocks) {
  TVLRTemporaryRecordManager records(kRecordSize, 10, kAllocBy);
  Append(records, 2500);
  // 2500 records need three blocks of 1000, so 3000 places are allocated and the last 500 stay
  // unused.
  EXPECT_EQ(records.BlockCount(), 3);
  EXPECT_EQ(records.AllocatedRecordCount(), 3000);
  EXPECT_EQ(records.TempPageFile(), nullptr);
  ExpectRecords(records, 2500);

  // Backward from the last position down to the first record, then BOF.
  TVLRNavigationInfo info;
  info.LastPosition = true;
  for (int64_t n = 2499; n >= 0; --n) {
    const TStep step = Step(records, info, grmPrior);
    ASSERT_EQ(step.Result, grrOK);
    ASSERT_EQ(step.Number, n);
  }
  EXPECT_EQ(Step(records, info, grmPrior).Result, grrBOF);

  const TVLRRecordID record_1999 = TVLRTemporaryRecordManager::RecordIDOf(1999);
  // Record numbers count from 0 and this answer from 1, so 1999 gives 2000. Number 2500 is the
  // first one not in use and gives -1.
  EXPECT_EQ(records.GetApproximateRecNo(record_1999, 0), 2000);
  EXPECT_EQ(records.GetApproximateRecNo(TVLRTemporaryRecordManager::RecordIDOf(2500), 0), -1);
}

TEST_F(TemporaryRecordManagerTest, RecordIdsHoldTheNumberInSixBytes) {
  // The low 32 bits go to PageNo and the next 16 to PageItemNo: 0x1'0000'0002 splits into 2 and 1.
  // PageNo is signed, so 0xFFFFFFFF is held as -1 and must come back as a positive number, without
  // its sign spreading into the upper bits.
  const struct {
    int64_t Number;
    int32_t PageNo;
    uint16_t PageItemNo;
  } kCases[] = {{0, 0, 0}, {2499, 2499, 0}, {0xFFFFFFFF, -1, 0}, {0x1'0000'0002, 2, 1}, {0xFFFF'FFFF'FFFF, -1, 0xFFFF}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Number);
    const TVLRRecordID id = TVLRTemporaryRecordManager::RecordIDOf(c.Number);
    EXPECT_EQ(id.PageNo, c.PageNo);
    EXPECT_EQ(id.PageItemNo, c.PageItemNo);
    EXPECT_EQ(TVLRTemporaryRecordManager::RecordNumber(id), c.Number);
  }
}

TEST_F(TemporaryRecordManagerTest, NavigationFromEachPosition) {
  TVLRTemporaryRecordManager records(kRecordSize, 10, kAllocBy);
  Append(records, 3);
  // With First or Last set, From names a record that would give another answer, which shows that
  // the flags win over RecordID. For example, "first, next" from 2 must reach 0, where a step from
  // record 2 would answer grrEOF.
  const struct {
    const char* Name;
    bool First, Last;
    int64_t From;
    TVLRGetRecordMode Mode;
    TVLRGetRecordResult Result;
    int64_t Reached;
  } kCases[] = {
      {"first, next", true, false, 2, grmNext, grrOK, 0},
      {"first, prior", true, false, 2, grmPrior, grrBOF, -1},
      {"first, current", true, false, 2, grmCurrent, grrError, -1},
      {"last, prior", false, true, 0, grmPrior, grrOK, 2},
      {"last, next", false, true, 0, grmNext, grrEOF, -1},
      {"last, current", false, true, 0, grmCurrent, grrError, -1},
      {"current", false, false, 1, grmCurrent, grrOK, 1},
      {"current past the end", false, false, 3, grmCurrent, grrError, -1},
      {"next", false, false, 1, grmNext, grrOK, 2},
      {"next at the last", false, false, 2, grmNext, grrEOF, -1},
      {"prior", false, false, 1, grmPrior, grrOK, 0},
      {"prior at the first", false, false, 0, grmPrior, grrBOF, -1},
      {"prior from past the end", false, false, 7, grmPrior, grrError, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    TVLRNavigationInfo info;
    info.FirstPosition = c.First;
    info.LastPosition = c.Last;
    info.RecordID = TVLRTemporaryRecordManager::RecordIDOf(c.From);
    const TStep step = Step(records, info, c.Mode);
    EXPECT_EQ(step.Result, c.Result);
    // A step that fails reaches no record, so the -1 in Reached is only a filler and is not
    // compared.
    if (c.Result != grrOK) continue;
    EXPECT_EQ(step.Number, c.Reached);
    EXPECT_EQ(step.Bytes, Image(c.Reached));
    // A successful step must clear both flags; if one stayed set, the next step would start from
    // that end again and a walk would never advance.
    EXPECT_FALSE(info.FirstPosition);
    EXPECT_FALSE(info.LastPosition);
  }

  TVLRTemporaryRecordManager empty(kRecordSize, 10, kAllocBy);
  TVLRNavigationInfo info;
  info.FirstPosition = true;
  EXPECT_EQ(Step(empty, info, grmNext).Result, grrEOF);
  TVLRRecordID id = TVLRTemporaryRecordManager::RecordIDOf(0);
  EXPECT_FALSE(empty.IsRecordExists(id, 0));
  EXPECT_TRUE(records.IsRecordExists(id, 0));
  id = TVLRTemporaryRecordManager::RecordIDOf(3);
  EXPECT_FALSE(records.IsRecordExists(id, 0));
}

TEST_F(TemporaryRecordManagerTest, RecordsPastTheMemoryLimitGoToAFileThatEmptyingDeletes) {
  // Room for exactly one block: the second is refused.
  TVLRMemoryManager limited(int64_t{kAllocBy} * kRecordSize);
  // The manager is given a pointer to limited, which is declared first so that it is destroyed
  // last.
  TVLRTemporaryRecordManager records(kRecordSize, 10, kAllocBy, &limited);
  Append(records, 2500);
  EXPECT_EQ(records.CachedRecordCount(), 1000);
  EXPECT_EQ(records.TempPageRecordCount(), 1500);
  ASSERT_NE(records.TempPageFile(), nullptr);
  EXPECT_EQ(records.TempPageFile()->GetSize(), 1500 * kRecordSize);
  ExpectRecords(records, 2500);

  // The name is copied while the file object still exists, because Empty deletes the file and the
  // check after it needs the name.
  const WideString file_name = records.TempPageFile()->FileName();
  EXPECT_TRUE(WideFileExists(file_name.c_str()));
  records.Empty(0);
  EXPECT_FALSE(WideFileExists(file_name.c_str()));
  EXPECT_EQ(records.GetRecordCount(), 0);
  // Every block must be handed back to the limit, or the appends below would be refused memory and
  // go to a file again.
  EXPECT_EQ(limited.TotalMemAllocated(), 0);

  // Memory is free again, but the records start over in memory.
  Append(records, 10);
  EXPECT_EQ(records.CachedRecordCount(), 10);
  EXPECT_EQ(records.TempPageFile(), nullptr);
}

// Sets the bytes of rows a table keeps in memory, and the default again at
// the end.
struct TRowMemoryBound {
  explicit TRowMemoryBound(int64_t bytes) { SetTemporaryRowMemoryBound(bytes); }
  // Runs also when an ASSERT leaves the test early, so the bound does not carry over into the next
  // test.
  ~TRowMemoryBound() { SetTemporaryRowMemoryBound(kDefaultTemporaryRowMemoryBound); }
};

// The file's bytes as they lie on the disk.
std::string FileBytes(const WideString& file_name) {
  // Goes past the manager and reads the file by name. A file that cannot be opened gives an empty
  // string, so a caller that expects something to be absent must check the length too.
  std::ifstream file(WideToUtf8(file_name), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A table keeps its bound's blocks of rows in memory and the rest in its
// file; a scan finds every record in both directions, also one taken back
// and written again. While an encrypted database is in use the file holds
// no record in the clear.
TEST_F(TemporaryRecordManagerTest, RowsPastTheMemoryBoundGoToTheFileAndAreReadInOrderBothWays) {
  // Two blocks, 24,000 bytes: records 0 to 1999 stay in memory and the rest go to the file.
  const TRowMemoryBound bound(int64_t{2} * kAllocBy * kRecordSize);
  // The mark is global, and the first half of the test expects to find a record in the clear on
  // the disk.
  ResetEncryptionInUse();
  // 12,000 file records: several blocks of the file.
  constexpr int64_t kCount = 14000;
  TVLRTemporaryRecordManager records(kRecordSize, 10, kAllocBy);
  Append(records, kCount);
  EXPECT_EQ(records.CachedRecordCount(), 2 * kAllocBy);
  EXPECT_EQ(records.TempPageRecordCount(), kCount - 2 * kAllocBy);
  ExpectRecords(records, kCount);
  TVLRNavigationInfo info;
  info.LastPosition = true;
  for (int64_t n = kCount - 1; n >= 0; --n) {
    const TStep step = Step(records, info, grmPrior);
    ASSERT_EQ(step.Result, grrOK) << "record " << n;
    ASSERT_EQ(step.Bytes, Image(n)) << "record " << n;
  }
  EXPECT_EQ(Step(records, info, grmPrior).Result, grrBOF);
  records.DropLastRecord();
  std::vector<uint8_t> image = Image(kCount - 1);
  // The new last record gets the same number as the dropped one, so one byte is flipped to tell it
  // from stale bytes of the old record.
  image[kRecordSize - 1] ^= 0xFF;
  TVLRRecordID id;
  ASSERT_TRUE(records.AddRecord(image.data(), id, 0));
  info.LastPosition = true;
  EXPECT_EQ(Step(records, info, grmPrior).Bytes, image);
  // Record 5000 lies past the 2000 kept in memory, so its twelve bytes must be found in the file.
  const std::string plain(reinterpret_cast<const char*>(Image(5000).data()), kRecordSize);
  EXPECT_NE(FileBytes(records.TempPageFile()->FileName()).find(plain), std::string::npos);

  // Takes the mark back on every way out of the test. It is declared before the manager, so the
  // mark still stands when that manager is destroyed.
  struct TEncryptionInUse {
    TEncryptionInUse() { MarkEncryptionInUse(); }
    ~TEncryptionInUse() { ResetEncryptionInUse(); }
  } encryption;
  TVLRTemporaryRecordManager enciphered(kRecordSize, 10, kAllocBy);
  Append(enciphered, kCount);
  ExpectRecords(enciphered, kCount);
  const std::string bytes = FileBytes(enciphered.TempPageFile()->FileName());
  // The enciphered file is as long as the plain one, 12,000 * 12 = 144,000 bytes. This also shows
  // that the file was really read, since the search below would succeed on an empty string.
  EXPECT_EQ(static_cast<int64_t>(bytes.size()), (kCount - 2 * kAllocBy) * kRecordSize);
  EXPECT_EQ(bytes.find(plain), std::string::npos);
}

// A write of the file that fails refuses the record that needed it and
// every later one, and the records the lost write held answer an error
// rather than other bytes, also when the file works again.
TEST_F(TemporaryRecordManagerTest, AFailedWriteOfTheFileRefusesRecordsAndNeverReadsWrongOnes) {
  const TRowMemoryBound bound(0);
  TVLRTemporaryRecordManager records(kRecordSize, 10, kAllocBy);
  Append(records, kAllocBy);
  int64_t refused = -1;
  {
    TFileFaultScope faults({{TFileOperation::Write, 1}});
    // A refusal comes only once a write is needed, so the loop looks for the record that meets it.
    // The limit of 20 blocks ends the search if none does, and refused then stays -1 and fails the
    // ASSERT below.
    for (int64_t n = kAllocBy; n < 20 * kAllocBy && refused < 0; ++n) {
      TVLRRecordID id;
      if (!records.AddRecord(Image(n).data(), id, 0)) refused = n;
    }
  }
  // Strictly greater: record 1000 was accepted before the write failed, so there are accepted
  // records that were lost with it.
  ASSERT_GT(refused, kAllocBy);
  TVLRRecordID id;
  EXPECT_FALSE(records.AddRecord(Image(refused).data(), id, 0));
  // Lost records keep their numbers and still count; only the refused ones do not.
  EXPECT_EQ(records.GetRecordCount(), refused);
  TVLRNavigationInfo info;
  info.FirstPosition = true;
  int64_t read = 0;
  for (TStep step = Step(records, info, grmNext); step.Result == grrOK; step = Step(records, info, grmNext), ++read) {
    ASSERT_EQ(step.Bytes, Image(read)) << "record " << read;
  }
  EXPECT_EQ(read, kAllocBy);
  // Asks again for the record the walk stopped at. The error shows that the walk ended on a lost
  // record and not at the end of the records.
  EXPECT_EQ(Step(records, info, grmCurrent).Result, grrError);
}

TEST_F(TemporaryRecordManagerTest, TheLastRecordCanBeTakenBackFromMemoryAndFromTheFile) {
  TVLRMemoryManager one_block(int64_t{kAllocBy} * kRecordSize);
  TVLRTemporaryRecordManager records(kRecordSize, 10, kAllocBy, &one_block);
  // 1000 records fill the one block and the last goes to the file. The first drop therefore
  // empties the file, which stays open, and the second takes record 999 out of memory.
  Append(records, 1001);
  records.DropLastRecord();
  EXPECT_EQ(records.TempPageRecordCount(), 0);
  EXPECT_EQ(records.TempPageFile()->GetSize(), 0);
  records.DropLastRecord();
  EXPECT_EQ(records.CachedRecordCount(), 999);
  // The numbers are given again, and the file still takes what memory
  // cannot.
  Append(records, 3);
  // The three new records are 999, 1000 and 1001: the first fills the free place in the block and
  // the other two go to the file.
  EXPECT_EQ(records.CachedRecordCount(), 1000);
  EXPECT_EQ(records.TempPageRecordCount(), 2);
  ExpectRecords(records, 1002);
}

TEST_F(TemporaryRecordManagerTest, DestroyingTheManagerDeletesItsFile) {
  // No block fits in one byte, so every record goes to the file.
  TVLRMemoryManager no_room(1);
  WideString file_name;
  {
    TVLRTemporaryRecordManager records(kRecordSize, 10, kAllocBy, &no_room);
    Append(records, 5);
    EXPECT_EQ(records.CachedRecordCount(), 0);
    file_name = records.TempPageFile()->FileName();
  }
  EXPECT_FALSE(WideFileExists(file_name.c_str()));
}

TEST_F(TemporaryRecordManagerTest, AFileRecordThatCannotBeReadAnswersError) {
  TVLRMemoryManager no_room(1);
  TVLRTemporaryRecordManager records(kRecordSize, 10, kAllocBy, &no_room);
  Append(records, 3);
  // Leaves 29 bytes: records 0 and 1 whole, and five of the twelve bytes of record 2.
  records.TempPageFile()->SetSize(2 * kRecordSize + 5);
  TVLRNavigationInfo info;
  info.RecordID = TVLRTemporaryRecordManager::RecordIDOf(1);
  EXPECT_EQ(Step(records, info, grmCurrent).Result, grrOK);
  EXPECT_EQ(Step(records, info, grmNext).Result, grrError);
  // The failed step still moves to the record it could not read, so the caller can tell which one
  // it was.
  EXPECT_EQ(TVLRTemporaryRecordManager::RecordNumber(info.RecordID), 2);
}

TEST_F(TemporaryRecordManagerTest, ARecordSizeOfZeroIsRefused) {
  EXPECT_EQ(FailureCode([] { TVLRTemporaryRecordManager records(0, 10, kAllocBy); }), 10124);
  // Zero records per page is not refused but taken as 1, which makes a page as large as one
  // record.
  TVLRTemporaryRecordManager records(kRecordSize, 0, kAllocBy);
  EXPECT_EQ(records.RecordsPerPage(), 1);
  EXPECT_EQ(records.PageSize(), kRecordSize);
}

// The record block spelt out: five numbers, then the records.
TBytes RecordBlock(int32_t record_size, int64_t count, int32_t alloc_by, int64_t records_written) {
  TBytes bytes;
  // The numbers take 4 + 8 + 4 + 4 + 4 = 24 bytes. The count and the records written are separate
  // arguments so that a block can claim more records than it holds.
  bytes.I32(record_size).I64(count).I32(10).I32(10 * record_size).I32(alloc_by);
  for (int64_t n = 0; n < records_written; ++n) bytes.Raw(Image(n));
  return bytes;
}

TEST_F(TemporaryRecordManagerTest, TheRecordBlockHasItsStoredForm) {
  // Five records in blocks of two leave one place free in the third block; the expected bytes show
  // that it is not saved.
  TVLRTemporaryRecordManager records(kRecordSize, 10, 2);
  Append(records, 5);
  TMemoryStream stream;
  records.SaveToStream(stream);
  EXPECT_EQ(test_util::StreamBytes(stream), RecordBlock(kRecordSize, 5, 2, 5).Get());
  EXPECT_EQ(stream.GetPosition(), stream.Size());
}

TEST_F(TemporaryRecordManagerTest, SavedRecordsLoadBackWhereverTheyLay) {
  TVLRMemoryManager one_block(int64_t{kAllocBy} * kRecordSize);
  TVLRMemoryManager no_room(1);
  // Both limits are shared by the cases. The managers of a case are destroyed at the end of its
  // round, which frees the block for the next one.
  const struct {
    const char* Name;
    TVLRMemoryManager* Saver;
    TVLRMemoryManager* Loader;
    int64_t LoadedToFile;
  } kCases[] = {
      {"memory to memory", nullptr, nullptr, 0},
      {"memory and file to memory", &one_block, nullptr, 0},
      {"memory to memory and file", nullptr, &one_block, 1500},
      {"file to file", &no_room, &no_room, 2500},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    TVLRTemporaryRecordManager saved(kRecordSize, 10, kAllocBy, c.Saver);
    Append(saved, 2500);
    TMemoryStream stream;
    // The bytes before and after the block show that loading starts at the stream's position and
    // stops right after the last record, at 3 + 24 + 30,000 = 30,027.
    stream.WriteBuffer("pre", 3);
    saved.SaveToStream(stream);
    const int64_t end = stream.GetPosition();
    EXPECT_EQ(end, 3 + 24 + 2500 * kRecordSize);
    stream.WriteBuffer("post", 4);

    // Made with 7 records per block so that the 1000 expected after the load can only come from
    // the stream.
    TVLRTemporaryRecordManager loaded(kRecordSize, 10, 7, c.Loader);
    Append(loaded, 3);  // dropped by the load
    stream.SetPosition(3);
    loaded.LoadFromStream(stream);
    EXPECT_EQ(stream.GetPosition(), end);
    EXPECT_EQ(loaded.AllocRecordsBy(), kAllocBy);
    EXPECT_EQ(loaded.GetRecordCount(), 2500);
    EXPECT_EQ(loaded.TempPageRecordCount(), c.LoadedToFile);
    ExpectRecords(loaded, 2500);
    Append(loaded, 1);  // appending goes on after the loaded records
    ExpectRecords(loaded, 2501);
  }
}

TEST_F(TemporaryRecordManagerTest, DamagedRecordBlocksAreRefusedBeforeAnythingIsTaken) {
  // The codes tell the stages apart: 11218 for numbers cut short, 20171 for numbers that cannot be
  // right, 11221 for a believable count with too few bytes, here 36 claimed and 24 present. The
  // largest count times 12 does not fit 64 bits, so it has to be refused before it is multiplied.
  const struct {
    const char* Name;
    TBytes Bytes;
    int32_t Code;
  } kCases[] = {
      {"cut in the numbers", TBytes().I32(kRecordSize).I32(0), 11218},
      {"another record size", RecordBlock(kRecordSize + 1, 1, kAllocBy, 1), 20171},
      {"negative count", RecordBlock(kRecordSize, -1, kAllocBy, 0), 20171},
      {"no records per block", RecordBlock(kRecordSize, 1, 0, 1), 20171},
      {"a block past 32 bits", RecordBlock(kRecordSize, 1, 0x7FFFFFFF, 1), 20171},
      {"more records than bytes", RecordBlock(kRecordSize, 3, kAllocBy, 2), 11221},
      {"a count as large as can be", RecordBlock(kRecordSize, 0x7FFFFFFFFFFFFFFF, kAllocBy, 2), 20171},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    TVLRTemporaryRecordManager records(kRecordSize, 10, kAllocBy);
    Append(records, 2);
    TMemoryStream stream = StreamOf(c.Bytes);
    EXPECT_EQ(FailureCode([&] { records.LoadFromStream(stream); }), c.Code);
    // The two records from before are gone as well, so a failed load leaves an empty manager and
    // not its old contents.
    EXPECT_EQ(records.GetRecordCount(), 0);
    EXPECT_EQ(records.BlockCount(), 0);
  }
}

}  // namespace
}  // namespace vlr
