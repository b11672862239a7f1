/*
 * Runs a disk-based table against real database files and checks what is left after an opening, a
 * change, a failure or the end of a transaction. A test usually writes through one cursor and then
 * reads through another one, often in a new process object, so that what it sees comes from the
 * file and not from the writer's memory. Faults are armed on the nth file read or write, and some
 * files are edited byte by byte between two openings. Cursors hold the current row in a buffer,
 * and the table object they share per process holds the definitions, counts and locks, so the
 * order of opening, closing and committing matters throughout.
 */
#include "dbengine/tables/disk/vlr_disk_table_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/storage/vlr_disk_page_manager.h"
#include "dbengine/tables/vlr_blob_slot.h"
#include "platform/win/file_faults.h"
#include "tests/dbengine/tables/disk/disk_table_fixture.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr::disk_test {
namespace {

using test_util::Failure;
using test_util::FailureCode;

// ---- opening and closing ---------------------------------------------------------------------------

TEST_F(DiskTableTest, AMissingTableIsRefusedAndItsObjectStaysClosed) {
  auto process = NewProcess();
  // Opened exclusively, the table locks live in memory only.
  auto& session = process->Connect(true);
  // Neither NewCursor nor Table opens anything. The test can therefore call OpenTable itself under
  // Failure and still examine the table object after the refusal.
  TLocalCursor& cursor = process->NewCursor(session, u"NOSUCH");
  TVLRDiskTableData& table = process->Table(cursor);
  const std::string message = "Table 'NOSUCH' does not exist in the database file '" + folder_.Path("content.vdb") +
                              "' - Native error: 10797";
  // Failure answers the error code and the message as a pair, so a right code with the wrong table
  // name or path in its text fails here too.
  EXPECT_EQ(Failure([&] { table.OpenTable(cursor); }), std::make_pair(10797, message));
  EXPECT_FALSE(table.IsTableOpened());
  EXPECT_EQ(table.FieldManager(), nullptr);
  EXPECT_TRUE(table.CursorList().empty());
  // No table lock was taken: another session may have it exclusively.
  auto& other = process->Connect(true);
  EXPECT_TRUE(table.TryToLockTableX(other.SessionID()));
  table.TryToUnlockTableX(other.SessionID());
}

// The field and record managers belong to the table, not to a cursor: the first opening creates
// them, later cursors share them, and they go when the last cursor closes.
TEST_F(DiskTableTest, TwoSharedCursorsLoadTheDefinitionsOnceAndTheLastCloseUnloadsThem) {
  auto process = NewProcess();
  auto& session = process->Connect();
  CreateContentTable(*process, session);
  TLocalCursor& first = process->NewCursor(session, u"CONTENT");
  TLocalCursor& second = process->NewCursor(session, u"CONTENT");
  TVLRDiskTableData& table = process->Open(first);
  ASSERT_TRUE(table.IsTableOpened());
  // The addresses serve only to recognise the same managers later. They must not be followed after
  // the last close, when the table no longer has these objects.
  const TVLRBaseFieldManager* fields = table.FieldManager();
  const TVLRBaseRecordManager* records = table.RecordManager();
  ASSERT_NE(fields, nullptr);
  EXPECT_EQ(table.FieldManager()->FieldDefs().Count(), 3);
  EXPECT_TRUE(table.BLOBFieldsPresent());
  process->Open(second);
  EXPECT_EQ(table.FieldManager(), fields) << "the second opening loads nothing";
  EXPECT_EQ(table.RecordManager(), records);
  // Closing the cursor that caused the loading must not unload anything while the other one is
  // still open.
  process->CloseCursor(first);
  EXPECT_TRUE(table.IsTableOpened());
  EXPECT_EQ(table.FieldManager(), fields);
  process->CloseCursor(second);
  EXPECT_FALSE(table.IsTableOpened());
  EXPECT_EQ(table.FieldManager(), nullptr);
  EXPECT_EQ(table.RecordManager(), nullptr);
}

// A lookup by the name's CRC alone would take the second name for the first table. Different ids,
// names and values go into each table so that a mix-up shows in the counts as well as in the rows.
TEST_F(DiskTableTest, TablesWhoseNamesShareACRCAreTwoTables) {
  auto process = NewProcess();
  auto& session = process->Connect();
  CreateContentTable(*process, session, tables_test::kCollisionA);
  CreateContentTable(*process, session, tables_test::kCollisionB);
  TLocalCursor& a = process->NewCursor(session, tables_test::kCollisionA);
  TLocalCursor& b = process->NewCursor(session, tables_test::kCollisionB);
  TVLRDiskTableData& table_a = process->Open(a);
  TVLRDiskTableData& table_b = process->Open(b);
  ASSERT_NE(&table_a, &table_b);
  ASSERT_TRUE(Insert(table_a, a, 1, "in a", Noise(10, 1)));
  ASSERT_TRUE(Insert(table_b, b, 2, "in b", Noise(10, 2)));
  // If both names led to the same storage, each count would be 2.
  EXPECT_EQ(table_a.GetRecordCount(a, false), 1);
  EXPECT_EQ(table_b.GetRecordCount(b, false), 1);
  ASSERT_TRUE(FindByName(table_b, b, "in b"));
  EXPECT_EQ(ReadBLOB(table_b, b), Noise(10, 2));
  // The search must also fail across the tables. Finding the other table's row would mean that the
  // two share an index.
  EXPECT_FALSE(FindByName(table_b, b, "in a"));
}

// The cases build on each other: which cursors are open, and in which process, decides the code
// that comes next. Moving a close or an opening changes what the following case tests.
TEST_F(DiskTableTest, OpenTableRefusalsByCode) {
  auto a = NewProcess();
  auto& creator = a->Connect();
  CreateContentTable(*a, creator);
  // Another process's X or IS on the table, seen through the lock file.
  auto b = NewProcess();
  auto& b_session = b->Connect();
  // The third argument makes the cursor exclusive, so opening it takes X on the table instead of
  // the IS a shared cursor takes.
  TLocalCursor& b_exclusive = b->NewCursor(b_session, u"CONTENT", true);
  b->Open(b_exclusive);
  auto& shared = a->Connect();
  TLocalCursor& a_shared = a->NewCursor(shared, u"CONTENT");
  EXPECT_EQ(Failure([&] { a->Table(a_shared).OpenTable(a_shared); }),
            std::make_pair(10800, std::string("Error - cannot lock table in 'IS' mode, table name = 'CONTENT', "
                                              "SessionID = ") +
                                      std::to_string(shared.SessionID()) + " - Native error: 10800"));
  EXPECT_FALSE(a->Table(a_shared).IsTableOpened());
  // Process b must give up its X first, or the shared opening on the next line would be refused
  // again. From there on a_shared stays open and is the obstacle for the next two refusals.
  b->CloseCursor(b_exclusive);
  a->Open(a_shared);
  TLocalCursor& b_x = b->NewCursor(b_session, u"CONTENT", true);
  EXPECT_EQ(FailureCode([&] { b->Table(b_x).OpenTable(b_x); }), 10799) << "X beside another process's IS";
  EXPECT_FALSE(b->Table(b_x).IsTableOpened());
  // In this process: a second session's exclusive cursor.
  auto& second = a->Connect();
  // The same a_shared cursor now stands in the way from inside the process. That conflict has its
  // own code, 10810, where the one met through the lock file gave 10799.
  TLocalCursor& a_x = a->NewCursor(second, u"CONTENT", true);
  EXPECT_EQ(Failure([&] { a->Table(a_x).OpenTable(a_x); }),
            std::make_pair(10810, std::string("Error - table 'CONTENT' is already opened in exclusive mode - Native "
                                              "error: 10810")));
  // A session without a valid id.
  test_support::TTestLocalSession lost(*a->Db, -3);
  TLocalCursor& lost_cursor = a->NewCursor(lost, u"CONTENT");
  EXPECT_EQ(FailureCode([&] { a->Table(lost_cursor).OpenTable(lost_cursor); }), 10669);
  // The catalog lock held by another process past the lock budget.
  a->CloseCursor(a_shared);
  // A page manager of its own on the same file plays the other process. It holds the table list
  // lock until UnlockTableList, so the attempt in between runs out of its lock budget.
  auto handle = std::make_unique<TVLRDiskPageManager>(TVLRLockParams{});
  bool read_only = false;
  handle->OpenDatabase("", path, read_only, false, false);
  ASSERT_TRUE(handle->LockTableList(true));
  EXPECT_EQ(FailureCode([&] { a->Table(a_shared).OpenTable(a_shared); }), 10796);
  EXPECT_FALSE(a->Table(a_shared).IsTableOpened());
  handle->UnlockTableList();
  // The same cursor opens once the lock is gone, so a refused opening leaves both the cursor and
  // its table usable.
  a->Open(a_shared);
  EXPECT_TRUE(a->Table(a_shared).IsTableOpened());
}

TEST_F(DiskTableTest, AFailedOpeningGivesBackTheTableLockItWasGranted) {
  auto process = NewProcess();
  auto& session = process->Connect();
  CreateContentTable(*process, session);
  TLocalCursor& probe = process->NewCursor(session, u"CONTENT");
  TVLRDiskTableData& table = process->Open(probe);
  // The page number is read from a successful opening, because the damaged table can no longer be
  // opened to ask for it.
  const int32_t metadata_page = table.TableItem().MetaDataFilePageNo;
  process->CloseCursor(probe);
  // The process is closed before the file's bytes are rewritten. The damage is then met by a new
  // process that has kept no page of the earlier one.
  process->Close();
  // The metadata file's first page loses its file signature.
  {
    auto bytes = storage_test::ReadAll(folder_.Path("content.vdb"));
    // Page 0 starts at byte 333 and each page takes 4096 bytes, with the signature 21 bytes into
    // the page. For page 2 the offset would be 333 + 8192 + 21 = 8546.
    const size_t at = 333 + static_cast<size_t>(metadata_page) * 4096 + 21;
    bytes.at(at) = 'X';
    storage_test::WriteAll(folder_.Path("content.vdb"), bytes);
  }
  auto again = NewProcess();
  auto& first = again->Connect();
  auto& second = again->Connect();
  // An exclusive cursor is used because a leftover X lock would block even the weak IS that the
  // second session asks for at the end.
  TLocalCursor& exclusive = again->NewCursor(first, u"CONTENT", true);
  TVLRDiskTableData& reopened = again->Table(exclusive);
  EXPECT_EQ(FailureCode([&] { reopened.OpenTable(exclusive); }), 11847);
  EXPECT_FALSE(reopened.IsTableOpened());
  EXPECT_EQ(reopened.FieldManager(), nullptr);
  // The X lock went with the failure: another session's IS is granted.
  EXPECT_TRUE(reopened.TryToLockTableIS(second.SessionID()));
  reopened.TryToUnlockTableIS(second.SessionID());
}

// KeepTableLock separates the life of the lock from that of the opening: the table closes in both
// rounds, but with the flag set its X lock stays with the session.
TEST_F(DiskTableTest, ALocalCursorThatKeepsItsTableLockKeepsItAfterClosing) {
  auto process = NewProcess();
  auto& session = process->Connect();
  auto& other = process->Connect();
  CreateContentTable(*process, session);
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    TLocalCursor& cursor = process->NewCursor(session, u"CONTENT", true);
    cursor.KeepTableLock = keep;
    TVLRDiskTableData& table = process->Open(cursor);
    process->CloseCursor(cursor);
    EXPECT_FALSE(table.IsTableOpened());
    // IS cannot be granted beside another session's X, so the answer tells whether the lock
    // outlived the cursor: refused in the first round, granted in the second.
    EXPECT_EQ(table.TryToLockTableIS(other.SessionID()), !keep) << "X held by the closed cursor's session";
    table.TryToUnlockTableIS(other.SessionID());
    // The kept lock has no open cursor left to release it. It is released by hand here so that the
    // second round does not start with it.
    if (keep) table.TryToUnlockTableX(session.SessionID());
  }
}

TEST_F(DiskTableTest, StreamsAreRefused) {
  auto process = NewProcess();
  auto& session = process->Connect();
  CreateContentTable(*process, session);
  TLocalCursor& cursor = process->NewCursor(session, u"CONTENT");
  // The table is opened first, so the two codes are about streams and not about a closed table.
  TVLRDiskTableData& table = process->Open(cursor);
  TVLRMemoryStream stream;
  EXPECT_EQ(FailureCode([&] { table.SaveTableToStream(stream, acaNone, 0, 0, true); }), 11669);
  EXPECT_EQ(FailureCode([&] { table.LoadTableFromStream(&cursor, stream); }), 11668);
}

// ---- record ids and numbers ------------------------------------------------------------------------

TEST_F(DiskTableTest, BitmapNumbersPackThePageAboveThePlaceInSixtyFourBits) {
  auto process = NewProcess();
  auto& session = process->Connect();
  TVLRFieldDefs fields;
  TVLRFieldDef& bytes = *fields.AddCreated();
  bytes.SetName(u"B");
  bytes.SetFieldDefDataType(aftBytes, 99);  // 1 null-flag byte + 99: 40 rows a page
  TVLRIndexDefs indexes;
  TVLRConstraintDefs constraints;
  TLocalCursor& creator = process->NewCursor(session, u"WIDE", true);
  process->Table(creator).CreateTable(creator, fields, indexes, constraints);
  TLocalCursor& cursor = process->NewCursor(session, u"WIDE");
  TVLRDiskTableData& table = process->Open(cursor);
  // The shift in the numbers below depends on this count. 40 places need six bits, since 32 is too
  // few and 64 is enough, so a different row size could change every expected value.
  ASSERT_EQ(table.DiskRecordManager()->RecordsPerPage(), 40);
  struct TCase {
    TVLRRecordID Id;
    int64_t Number;
  };
  // k = 6 (40 = 101000b): number = PageNo x 64 + PageItemNo.
  const TCase cases[] = {
      {{3, 5}, 197},
      {{0, 39}, 39},
      {{(1 << 25) + 3, 5}, 2147483845LL},  // 2^31 + 197: past 32 bits
      {{0x7FFFFFFF, 63}, 137438953471LL},  // 2^37 - 1
  };
  // Packing and unpacking are checked against each other: 3 x 64 + 5 = 197, and 197 splits back
  // into page 3, place 5. Place 39 is the last one on a page of 40 rows, while 63 is the largest
  // that six bits can hold.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Number);
    EXPECT_EQ(table.GetBitmapRecNoByRecordID(c.Id), c.Number);
    EXPECT_EQ(table.GetRecordIDByBitmapRecNo(c.Number), c.Id);
  }
  // The page decides first and the place counts only within one page, so place 9 of page 1 comes
  // before place 0 of page 2.
  EXPECT_EQ(table.CompareRecordID({1, 9}, {2, 0}), -1);
  EXPECT_EQ(table.CompareRecordID({2, 0}, {1, 9}), 1);
  // Read as a signed 16-bit value, 0xFFFF would be -1 and would sort before place 1.
  EXPECT_EQ(table.CompareRecordID({2, 0xFFFF}, {2, 1}), 1) << "places compare unsigned";
  EXPECT_EQ(table.CompareRecordID({2, 7}, {2, 7}), 0);
}

TEST_F(DiskTableTest, RecordNumbersFollowStorageOrder) {
  auto process = NewProcess();
  auto& session = process->Connect();
  CreateContentTable(*process, session);
  TLocalCursor& cursor = process->NewCursor(session, u"CONTENT");
  TVLRDiskTableData& table = process->Open(cursor);
  // The ids equal the order of insertion, so the id read back is also the expected record number.
  // The rows carry no BLOB value because only their positions matter.
  for (int32_t id = 1; id <= 3; ++id) ASSERT_TRUE(Insert(table, cursor, id, "n" + std::to_string(id), {}));
  table.InternalSetRecNo(cursor, 2);
  // Setting the number positions the cursor, and this read then brings the row into its buffer.
  // The id must not be checked before it.
  ASSERT_EQ(table.GetRecordBuffer(cursor, grmCurrent), grrOK);
  EXPECT_EQ(Id(cursor), 2);
  EXPECT_EQ(table.InternalGetRecNo(cursor), 2);
  // With three rows, 9 lies past the end. The message must name both the number asked for and the
  // table.
  EXPECT_EQ(Failure([&] { table.InternalSetRecNo(cursor, 9); }),
            std::make_pair(10580, std::string("Error - cannot set RecNo = 9, TableName = 'CONTENT' - Native error: "
                                              "10580")));
}

// ---- end to end: write, close, reopen, read ----------------------------------------------------------

TEST_F(DiskTableTest, AContentTableReadsBackByteForByteAfterReopening) {
  // The sizes cover no value at all, a single byte, less than a page, exactly 4096 bytes, and 5 x
  // 4096 + 17 = 20497 bytes, which needs a chain of pages.
  const std::vector<std::pair<std::string, Bytes>> rows = {
      {"empty", {}},
      {"one", Bytes{0x42}},
      {"small", Noise(1000, 1)},
      {"page", Noise(4096, 2)},
      {"pages", Noise(5 * 4096 + 17, 3)},
  };
  struct TCase {
    TVLRCryptoAlgorithm Cipher;
    TVLRCryptoMode Mode;
    TVLRCompressionAlgorithm Compression;
  };
  // Each compression on plain pages, then each cipher the crypto header
  // allows (modes in turn) under ZLIB.
  std::vector<TCase> cases = {
      {craNone, acmCTS, acaNone}, {craNone, acmCTS, acaZLIB}, {craNone, acmCTS, acaBZIP}, {craNone, acmCTS, acaPPM}};
  // Taking the cipher's number modulo the number of modes walks through the modes without testing
  // every pair. With four modes, for instance, cipher 5 would get mode 1 and cipher 6 mode 2.
  for (uint8_t cipher = craRijndael_128; cipher <= kMaxCryptoAlgorithm; ++cipher) {
    cases.push_back({static_cast<TVLRCryptoAlgorithm>(cipher), static_cast<TVLRCryptoMode>(cipher % (kMaxCryptoMode + 1)),
                     acaZLIB});
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "cipher " << int{c.Cipher} << " mode " << int{c.Mode} << " compression "
                                    << int{c.Compression});
    // The crypto settings belong to the fixture and outlive a round, so they are reset here and
    // filled in before the file of this case is made.
    crypto = TVLRCryptoInfo();
    if (c.Cipher != craNone) {
      crypto.Password = "content";
      crypto.CryptoAlgorithm = c.Cipher;
      crypto.CryptoMode = c.Mode;
    }
    // Cipher and compression together give each case its own file: the plain cases differ in
    // compression, the encrypted ones in cipher.
    NewFile("content-" + std::to_string(c.Cipher) + "-" + std::to_string(c.Compression) + ".vdb");
    WriteContentTable(rows, c.Compression);
    auto reader = NewProcess();
    auto& session = reader->Connect();
    EXPECT_EQ(reader->Db->IsDatabaseEncrypted(&session), c.Cipher != craNone);
    TLocalCursor& cursor = reader->NewCursor(session, u"CONTENT");
    TVLRDiskTableData& table = reader->Open(cursor);
    EXPECT_EQ(table.InternalGetRecordCount(), static_cast<int64_t>(rows.size()));
    // The rows are read in the reverse of the order they were written, so each must be found
    // through its name and not by stepping on from the last one. The test i-- > 0 ends the loop at
    // 0 without the unsigned index wrapping.
    for (size_t i = rows.size(); i-- > 0;) {
      SCOPED_TRACE(rows[i].first);
      ASSERT_TRUE(FindByName(table, cursor, rows[i].first));
      // WriteContentTable numbers the rows by their place in the list, so the id shows that the
      // name led to its own row.
      EXPECT_EQ(Id(cursor), static_cast<int32_t>(i));
      EXPECT_EQ(ReadBLOB(table, cursor), rows[i].second);
    }
    EXPECT_FALSE(FindByName(table, cursor, "absent"));
  }
}

// A stored size that disagrees with the page chain must be noticed while reading. The failure has
// to stay with that one value and not spoil the table for the other rows.
TEST_F(DiskTableTest, ABLOBWhoseChainEndsEarlyFailsAndTheOtherRowsStillRead) {
  const Bytes value = Noise(5 * 4096 + 17, 4);
  int32_t first_page = 0;
  {
    auto writer = NewProcess();
    auto& session = writer->Connect();
    CreateContentTable(*writer, session);
    TLocalCursor& cursor = writer->NewCursor(session, u"CONTENT");
    TVLRDiskTableData& table = writer->Open(cursor);
    ASSERT_TRUE(Insert(table, cursor, 1, "big", value));
    ASSERT_TRUE(Insert(table, cursor, 2, "small", Noise(100, 5)));
    ASSERT_TRUE(FindByName(table, cursor, "big"));
    // The BLOB column in the row's buffer does not hold the value but a slot with the record id of
    // its first page. That id is the only way the test learns which page to damage.
    const uint8_t* slot = cursor.CurrentRecordBuffer() + cursor.FieldDefs().GetDef(kData)->MemoryOffset();
    first_page = GetBLOBSlotRecordID(slot).PageNo;
  }
  // The item's stored size claims two pages more than its chain holds (the
  // file has room for them, so the size alone is not refused).
  {
    auto bytes = storage_test::ReadAll(folder_.Path("content.vdb"));
    // The start of the page is computed as for other pages, with the size field 21 + 12 = 33 bytes
    // into it. For page 3 that is 333 + 12288 + 33 = 12654.
    const size_t at = 333 + static_cast<size_t>(first_page) * 4096 + 21 + 12;
    // The size is stored as a 64-bit little-endian number. It grows by 8192 from whatever is
    // there, so the test does not depend on how the value was stored.
    PutLE(bytes.data() + at, GetLE<int64_t>(bytes.data() + at) + 2 * 4096);
    storage_test::WriteAll(folder_.Path("content.vdb"), bytes);
  }
  auto reader = NewProcess();
  auto& session = reader->Connect();
  TLocalCursor& cursor = reader->NewCursor(session, u"CONTENT");
  TVLRDiskTableData& table = reader->Open(cursor);
  ASSERT_TRUE(FindByName(table, cursor, "big"));
  // The second attempt must fail with the same code as the first, so the first has left nothing
  // behind that changes the answer.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(FailureCode([&] { table.InternalCreateBlobStream(cursor, false, kData, bomRead); }), 10538);
  }
  // Nothing of the failed reads stays held: the other rows read as before.
  ASSERT_TRUE(FindByName(table, cursor, "small"));
  EXPECT_EQ(ReadBLOB(table, cursor), Noise(100, 5));
}

// ---- the row found, read by the cursor's next GetRecordBuffer -------------------------------------------

TEST_F(DiskTableTest, AChangeBetweenFindKeyAndTheReadOfTheRowFoundIsRead) {
  using TSession = test_support::TTestLocalSession;
  struct TCase {
    const char* Name;
    // Changes the row "row" (id 1) after the reader's FindKey found it
    // (its buffer holds the row); answers the id it has now, 0 when it is
    // gone.
    std::function<int32_t(TDiskProcess&, TVLRDiskTableData&, TSession&, TLocalCursor&)> Change;
  };
  const TCase cases[] = {
      {"another session of this process",
       [](TDiskProcess& process, TVLRDiskTableData& table, TSession&, TLocalCursor&) {
         TLocalCursor& writer = process.NewCursor(process.Connect(), u"CONTENT");
         process.Open(writer);
         EXPECT_TRUE(SetId(table, writer, "row", 2));
         return 2;
       }},
      {"another session's transaction, committed",
       [](TDiskProcess& process, TVLRDiskTableData& table, TSession&, TLocalCursor&) {
         TSession& other = process.Connect();
         TLocalCursor& writer = process.NewCursor(other, u"CONTENT");
         process.Open(writer);
         // The change goes through a transaction of another session and is committed before the
         // reader reads, so the reader must see the committed id.
         other.StartTransaction();
         EXPECT_TRUE(SetId(table, writer, "row", 3));
         other.Commit(false);
         return 3;
       }},
      {"another session deletes it",
       [](TDiskProcess& process, TVLRDiskTableData& table, TSession&, TLocalCursor&) {
         TLocalCursor& writer = process.NewCursor(process.Connect(), u"CONTENT");
         process.Open(writer);
         EXPECT_TRUE(FindByName(table, writer, "row"));
         // The row the reader found is gone when it reads. The 0 answered below stands for that
         // and makes the loop expect grrError.
         EXPECT_TRUE(table.DeleteRecord(writer));
         return 0;
       }},
      {"another handle on the file",
       [this](TDiskProcess&, TVLRDiskTableData&, TSession&, TLocalCursor&) {
         // This opens the existing file a second time with its own process object, so the reader
         // can learn of the change only through the file.
         TOpenedTable other = OpenContentTable(false);
         EXPECT_TRUE(SetId(other.Table, other.Cursor, "row", 4));
         return 4;
       }},
      {"the reader's own transaction, through another cursor",
       [](TDiskProcess& process, TVLRDiskTableData& table, TSession& session, TLocalCursor&) {
         TLocalCursor& writer = process.NewCursor(session, u"CONTENT");
         process.Open(writer);
         // The transaction is still open when the reader reads. Both cursors belong to the same
         // session, so the reader must see the uncommitted id; the loop rolls the transaction back
         // afterwards.
         session.StartTransaction();
         EXPECT_TRUE(SetId(table, writer, "row", 5));
         return 5;
       }},
      {"the reader itself",
       [](TDiskProcess&, TVLRDiskTableData& table, TSession&, TLocalCursor& reader) {
         table.EditRecord(reader);
         // The edit buffer receives the row as it was before the id is overwritten in the current
         // buffer. Copying after the change would make the old and the new row look the same to
         // UpdateRecord.
         std::copy_n(reader.CurrentRecordBuffer(), reader.RecordBufferSize(), reader.EditRecordBuffer());
         PutLE(reader.CurrentRecordBuffer() + reader.FieldDefs().GetDef(kId)->MemoryOffset(), 6);
         EXPECT_TRUE(table.UpdateRecord(reader));
         // The buffer the next read must fill again.
         std::fill_n(reader.CurrentRecordBuffer(), reader.RecordBufferSize(), uint8_t{0});
         return 6;
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The position of the case in the array numbers its file, so no case meets the rows of an
    // earlier one.
    NewFile(std::string("found-") + std::to_string(&c - cases) + ".vdb");
    TOpenedTable opened = OpenContentTable(true);
    TSession& session = opened.Session;
    TLocalCursor& reader = opened.Cursor;
    TVLRDiskTableData& table = opened.Table;
    ASSERT_TRUE(Insert(table, reader, 1, "row", Noise(100, 1)));
    ASSERT_TRUE(Insert(table, reader, 7, "other", Noise(100, 7)));
    // FindByName reads the row into the buffer first, and FindKeyByName then finds it again. The
    // buffer thus holds the row in its old form when the change comes, which is the situation a
    // stale read would need.
    ASSERT_TRUE(FindByName(table, reader, "row"));
    ASSERT_TRUE(FindKeyByName(table, reader, "row"));
    const int32_t id = c.Change(*opened.Process, table, session, reader);
    ASSERT_EQ(table.GetRecordBuffer(reader, grmCurrent), id == 0 ? grrError : grrOK);
    if (id != 0) {
      EXPECT_EQ(Id(reader), id);
      EXPECT_EQ(Text(reader, reader.CurrentRecordBuffer(), kName), "row");
    }
    // Only the case with the reader's own transaction gets here with one open.
    if (session.InTransaction()) session.Rollback();
  }
}

// ---- a BLOB opened from the row a cursor holds ---------------------------------------------------------

TEST_F(DiskTableTest, ABLOBIsReadOnlyFromTheRowTheCursorHolds) {
  using TSession = test_support::TTestLocalSession;
  struct TCase {
    const char* Name;
    // Runs after the reader read the row "row" (id 1); false when the
    // reader's BLOB read must be refused (20790).
    std::function<bool(TDiskProcess&, TVLRDiskTableData&, TSession&, TLocalCursor&)> Change;
  };
  const TCase cases[] = {
      {"another session replaces the row",
       [](TDiskProcess& process, TVLRDiskTableData& table, TSession&, TLocalCursor&) {
         TLocalCursor& writer = process.NewCursor(process.Connect(), u"CONTENT");
         process.Open(writer);
         EXPECT_TRUE(FindByName(table, writer, "row"));
         EXPECT_TRUE(table.DeleteRecord(writer));
         // The new row goes in right after the delete to take over the place the reader still
         // points at. Its value has another length and content, so reading the wrong one would
         // show.
         EXPECT_TRUE(Insert(table, writer, 9, "new", Noise(300, 9)));
         return false;
       }},
      {"another session replaces the row with one without a value",
       [](TDiskProcess& process, TVLRDiskTableData& table, TSession&, TLocalCursor&) {
         TLocalCursor& writer = process.NewCursor(process.Connect(), u"CONTENT");
         process.Open(writer);
         EXPECT_TRUE(FindByName(table, writer, "row"));
         EXPECT_TRUE(table.DeleteRecord(writer));
         // The new row has no BLOB, so the refusal must come from the row having changed and not
         // from what is found in a new value.
         EXPECT_TRUE(Insert(table, writer, 9, "new", {}));
         return false;
       }},
      {"another session inserts a row",
       [](TDiskProcess& process, TVLRDiskTableData& table, TSession&, TLocalCursor&) {
         TLocalCursor& writer = process.NewCursor(process.Connect(), u"CONTENT");
         process.Open(writer);
         // The reader's row stays where it is and only the table changes around it. A change
         // elsewhere in the table is no reason to refuse the read.
         EXPECT_TRUE(Insert(table, writer, 9, "new", Noise(300, 9)));
         return true;
       }},
      {"the reader's own edit, in its buffer",
       [](TDiskProcess&, TVLRDiskTableData& table, TSession&, TLocalCursor& reader) {
         table.EditRecord(reader);
         // Only the buffer is changed and UpdateRecord is not called, so the buffer differs from
         // the stored row. The difference is the reader's own and must not be taken for another
         // row.
         PutLE(reader.CurrentRecordBuffer() + reader.FieldDefs().GetDef(kId)->MemoryOffset(), 5);
         return true;
       }},
      {"the reader's own transaction, through another cursor",
       [](TDiskProcess& process, TVLRDiskTableData& table, TSession& session, TLocalCursor&) {
         TLocalCursor& writer = process.NewCursor(session, u"CONTENT");
         process.Open(writer);
         session.StartTransaction();
         // The id changes but the row and its value stay the same, so the original 100 bytes are
         // still expected.
         EXPECT_TRUE(SetId(table, writer, "row", 5));
         return true;
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    NewFile(std::string("held-") + std::to_string(&c - cases) + ".vdb");
    TOpenedTable opened = OpenContentTable(true);
    TLocalCursor& reader = opened.Cursor;
    TVLRDiskTableData& table = opened.Table;
    ASSERT_TRUE(Insert(table, reader, 1, "row", Noise(100, 1)));
    ASSERT_TRUE(Insert(table, reader, 7, "other", Noise(100, 7)));
    ASSERT_TRUE(FindByName(table, reader, "row"));
    if (c.Change(*opened.Process, table, opened.Session, reader)) {
      EXPECT_EQ(ReadBLOB(table, reader), Noise(100, 1));
    } else {
      // The single byte is a marker. The assignment inside the lambda happens only if ReadBLOB
      // returns, so an unchanged marker shows that no bytes were handed out.
      Bytes read{1};
      EXPECT_EQ(FailureCode([&] { read = ReadBLOB(table, reader); }), 20790);
      EXPECT_EQ(read, Bytes{1}) << "a value read from another row";
    }
    if (opened.Session.InTransaction()) opened.Session.Rollback();
    // Ends the edit that one of the cases leaves open on the reader.
    table.CancelRecord(reader, false);
  }
}

// The chain is read in runs of pages: a failed transfer fails the read,
// with the page's code wherever it falls in the chain, and leaves nothing
// that spoils the next read.
TEST_F(DiskTableTest, AReadFailureAnywhereInABLOBsChainFailsThatReadOnly) {
  // The value is 163840 bytes, 40 pages' worth, and takes 41 pages in the file. It is long enough
  // for the runs to grow to 16 pages and end in a shorter one.
  const Bytes value = Noise(40 * 4096, 6);
  WriteContentTable({{"big", value}});
  // Each read of a new process: its file reads before the chain's (locks,
  // maps), then the chain's first page and its runs.
  int64_t reads = 0;
  std::vector<int32_t> codes;
  // Round 0 arms nothing and counts the file reads a whole BLOB read makes. Rounds 1 to that count
  // then fail one read each, so the loop finds its own end. With 7 reads, for instance, it would
  // run 8 rounds.
  for (int32_t nth = 0; nth == 0 || nth <= reads; ++nth) {
    SCOPED_TRACE(nth);
    // A new process in each round makes the same reads again from the start. With one process for
    // all rounds, data kept from an earlier round could shift which read is the nth.
    auto reader = NewProcess();
    auto& session = reader->Connect();
    TLocalCursor& cursor = reader->NewCursor(session, u"CONTENT");
    TVLRDiskTableData& table = reader->Open(cursor);
    ASSERT_TRUE(FindByName(table, cursor, "big"));
    if (nth > 0) {
      TFileFaultScope faults({{TFileOperation::Read, nth}});
      // Opening the stream reads the whole chain, so a fault in a late page already shows here and
      // not at a later read of the stream.
      codes.push_back(FailureCode([&] { table.InternalCreateBlobStream(cursor, false, kData, bomRead); }));
      EXPECT_NE(codes.back(), 0);
    } else {
      TFileFaultScope faults;
      EXPECT_EQ(ReadBLOB(table, cursor), value);
      // The count is taken before the scope ends, as it belongs to the scope object.
      reads = faults.Count(TFileOperation::Read);
    }
    // By now the scope is gone and reads work again. The same cursor must deliver the whole value
    // after the failure, without being reopened.
    EXPECT_EQ(ReadBLOB(table, cursor), value);
  }
  // The chain's first page, then its other 40 pages in runs of 4, 8, 16 and
  // the 12 left, one transfer each.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 10466), 5);
  // The next line steps back four elements from the end, which needs at least four of them.
  ASSERT_GE(codes.size(), 4u);
  // The runs are the last reads of the chain, so a failure in each of them must carry the page's
  // code and not that of a lock or map read.
  EXPECT_TRUE(std::all_of(codes.end() - 4, codes.end(), [](int32_t code) { return code == 10466; }));
}

// ---- durability: the failure bit ------------------------------------------------------------------------

class FailureBitTest : public DiskTableTest {
 protected:
  uint16_t StoredFlags(TDiskProcess& process, WideStringView table_name) {
    return process.Db->GetTableState(table_name).TableFailureFlags;
  }
};

TEST_F(FailureBitTest, AChangeOutsideATransactionThatFailsAtAnyWriteIsPutBackWhole) {
  auto process = NewProcess();
  auto& session = process->Connect();
  CreateContentTable(*process, session);
  TLocalCursor& cursor = process->NewCursor(session, u"CONTENT");
  TVLRDiskTableData& table = process->Open(cursor);
  ASSERT_TRUE(Insert(table, cursor, 1, "a", Noise(100, 1)));
  // The whole state is kept, not just the flags, so a count or page number left over from a
  // half-written change would also be noticed.
  const TVLRTableState before = process->Db->GetTableState(u"CONTENT");
  EXPECT_EQ(before.TableFailureFlags & 1, 0);
  // Each write of the change failing in turn (the journal's, the state
  // slot's with the bit set, the pages', the state's again): the file holds
  // the table as it was, its bit clear, until a change is written whole.
  for (int32_t nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    // Stops the test if the insert keeps failing for a reason other than the armed write.
    ASSERT_LT(nth, 100);
    int32_t code = 0;
    {
      TFileFaultScope faults;
      faults.Arm({TFileOperation::Write, nth});
      code = FailureCode([&] { Insert(table, cursor, 2, "b", Noise(100, 2)); });
    }
    if (code == 0) break;
    // Drops the row the writer was inserting, so that the next round can start the same insert
    // afresh.
    table.CancelRecord(cursor, true);
    // A new process in each round judges by the file alone. The writer's own object could still
    // answer correctly from memory while the file is wrong.
    auto reader = NewProcess();
    auto& reader_session = reader->Connect();
    EXPECT_EQ(reader->Db->GetTableState(u"CONTENT"), before);
    TLocalCursor& reader_cursor = reader->NewCursor(reader_session, u"CONTENT");
    TVLRDiskTableData& read_table = reader->Open(reader_cursor);
    EXPECT_EQ(read_table.InternalGetRecordCount(), 1);
    // The count alone would miss an index entry left behind for the row that was taken back.
    EXPECT_FALSE(FindByName(read_table, reader_cursor, "b"));
  }
  EXPECT_EQ(StoredFlags(*process, u"CONTENT") & 1, 0) << "clear after a change written whole";
  auto reader = NewProcess();
  auto& reader_session = reader->Connect();
  TLocalCursor& reader_cursor = reader->NewCursor(reader_session, u"CONTENT");
  TVLRDiskTableData& read_table = reader->Open(reader_cursor);
  ASSERT_TRUE(FindByName(read_table, reader_cursor, "b"));
  EXPECT_EQ(ReadBLOB(read_table, reader_cursor), Noise(100, 2));
}

TEST_F(FailureBitTest, ATransactionWritesItsTablesAtCommitInsideTheBracket) {
  auto process = NewProcess();
  auto& session = process->Connect();
  CreateContentTable(*process, session);
  TLocalCursor& cursor = process->NewCursor(session, u"CONTENT");
  TVLRDiskTableData& table = process->Open(cursor);
  const TVLRTableState before = process->Db->GetTableState(u"CONTENT");
  session.StartTransaction();
  // 5000 bytes do not fit in one page of 4096, so the commit has several pages to write.
  ASSERT_TRUE(Insert(table, cursor, 1, "a", Noise(5000, 1)));
  EXPECT_EQ(process->Db->GetTableState(u"CONTENT"), before) << "nothing of the table's state before the commit";
  {
    TFileFaultScope faults;
    // The first write succeeds and the second fails, so the commit is stopped with something
    // already in the file that has to be undone.
    faults.Arm({TFileOperation::Write, 2});
    EXPECT_NE(FailureCode([&] { session.Commit(false); }), 0);
  }
  // The first page write failed: what the commit wrote went back, the
  // stored state (bit set) too.
  EXPECT_EQ(process->Db->GetTableState(u"CONTENT"), before);
  // A new transaction on the same session and cursor must work straight after the failed commit.
  // It uses another id and name, so the final check cannot be met by remains of the first row.
  session.StartTransaction();
  ASSERT_TRUE(Insert(table, cursor, 2, "b", Noise(5000, 2)));
  session.Commit(false);
  EXPECT_EQ(StoredFlags(*process, u"CONTENT") & 1, 0);
  // What the commit wrote is what another process reads.
  auto reader = NewProcess();
  auto& reader_session = reader->Connect();
  TLocalCursor& reader_cursor = reader->NewCursor(reader_session, u"CONTENT");
  TVLRDiskTableData& read_table = reader->Open(reader_cursor);
  ASSERT_TRUE(FindByName(read_table, reader_cursor, "b"));
  EXPECT_EQ(ReadBLOB(read_table, reader_cursor), Noise(5000, 2));
}

// ---- a failed insert inside a transaction ------------------------------------------------------------

TEST_F(DiskTableTest, AnInsertThatFailsInATransactionLeavesNoTraceAndTheNextRowsLandAsWithoutIt) {
  // Rows of assorted sizes: some need new pages, whose numbers the file's
  // free-space maps hand out at once (a write, which fails when armed).
  const auto value_of = [](int32_t i) { return Noise(static_cast<size_t>(i % 3 == 0 ? 9000 : 300), i); };
  constexpr int32_t kRows = 24;
  // Each row's record id, inserted in one transaction; with fail_every, every
  // such row's first attempt fails at its first file write and is repeated.
  const auto run = [&](const std::string& file, int32_t fail_every, int32_t& failures) {
    NewFile(file);
    auto process = NewProcess();
    auto& session = process->Connect();
    CreateContentTable(*process, session);
    TLocalCursor& cursor = process->NewCursor(session, u"CONTENT");
    TVLRDiskTableData& table = process->Open(cursor);
    std::vector<TVLRRecordID> ids;
    session.StartTransaction();
    for (int32_t i = 0; i < kRows; ++i) {
      // The first test also keeps the modulo from dividing by zero in the plain run. With 3, the
      // rows 0, 3, 6 up to 21 are tried with a fault: eight attempts, and exactly the rows with
      // the 9000-byte values.
      if (fail_every > 0 && i % fail_every == 0) {
        TFileFaultScope faults;
        faults.Arm({TFileOperation::Write, 1});
        if (FailureCode([&] { Insert(table, cursor, i, "n" + std::to_string(i), value_of(i)); }) != 0) {
          ++failures;
          // The failed insert is cancelled before the same row is tried again, and the transaction
          // goes on with the rows it already has.
          table.CancelRecord(cursor, true);
        } else {
          // The attempt needed no file write, so the armed fault was not met and the row is in.
          // Inserting it again below would store it twice.
          ids.push_back(cursor.CurrentRecordID);
          continue;
        }
      }
      // The fault scope ended with the block above, so this insert runs with a working file,
      // whether it is a first attempt or a repetition.
      EXPECT_TRUE(Insert(table, cursor, i, "n" + std::to_string(i), value_of(i)));
      ids.push_back(cursor.CurrentRecordID);
    }
    session.Commit(false);
    // Every row reads back, through the index, in another process.
    auto reader = NewProcess();
    auto& reader_session = reader->Connect();
    TLocalCursor& reader_cursor = reader->NewCursor(reader_session, u"CONTENT");
    TVLRDiskTableData& read_table = reader->Open(reader_cursor);
    EXPECT_EQ(read_table.InternalGetRecordCount(), kRows);
    for (int32_t i = 0; i < kRows; ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(FindByName(read_table, reader_cursor, "n" + std::to_string(i)));
      EXPECT_EQ(Id(reader_cursor), i);
      EXPECT_EQ(ReadBLOB(read_table, reader_cursor), value_of(i));
    }
    return ids;
  };
  int32_t failures = 0;
  const std::vector<TVLRRecordID> plain = run("plain.vdb", 0, failures);
  const std::vector<TVLRRecordID> failed = run("failed.vdb", 3, failures);
  // Pages taken ahead in runs: only some attempts reach the maps.
  EXPECT_GE(failures, 3);
  // The failed attempts gave back every page they took.
  EXPECT_EQ(failed, plain);
}

// ---- most-updated data inside a transaction ------------------------------------------------------------
// The writer's row counts and page maps reach the file once a transaction:
// every view that reads them in between must still see its own.

class TransactionMUDTest : public DiskTableTest {
 protected:
  // Inserts the rows from up to but not including to, so that calls with 0, 3 and 3, 10 join
  // without a gap or a duplicate. A failed assertion leaves this helper only, and the calling test
  // goes on.
  static void InsertRows(TVLRDiskTableData& table, TVLRCursor& cursor, int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i) ASSERT_TRUE(Insert(table, cursor, i, "n" + std::to_string(i), Noise(300, i)));
  }
  // Another process reads count rows, and the named ones.
  void ExpectCommitted(int64_t count, const std::vector<int32_t>& present, const std::vector<int32_t>& absent) {
    auto reader = NewProcess();
    auto& session = reader->Connect();
    TLocalCursor& cursor = reader->NewCursor(session, u"CONTENT");
    TVLRDiskTableData& table = reader->Open(cursor);
    EXPECT_EQ(table.GetRecordCount(cursor, false), count);
    for (const int32_t i : present) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(FindByName(table, cursor, "n" + std::to_string(i)));
      EXPECT_EQ(ReadBLOB(table, cursor), Noise(300, i));
    }
    for (const int32_t i : absent) EXPECT_FALSE(FindByName(table, cursor, "n" + std::to_string(i))) << i;
  }
};

TEST_F(TransactionMUDTest, TheWritersCountsAndTheCommittedOnesStayApartUntilTheCommit) {
  auto [process, writer, cursor, table] = OpenContentTable(true);
  // These three rows are inserted outside a transaction and are committed at once. They form the
  // count the other session must keep seeing.
  InsertRows(table, cursor, 0, 3);
  auto& reader = process->Connect();
  // Both further cursors are opened before the transaction starts, so the counts they give later
  // do not come from a fresh opening.
  TLocalCursor& reader_cursor = process->NewCursor(reader, u"CONTENT");
  process->Open(reader_cursor);
  TLocalCursor& second_cursor = process->NewCursor(writer, u"CONTENT");
  process->Open(second_cursor);

  writer.StartTransaction();
  InsertRows(table, cursor, 3, 10);
  // The count follows the session and not the cursor: 3 committed rows and 7 uncommitted ones make
  // 10 for both cursors of the writer.
  EXPECT_EQ(table.GetRecordCount(second_cursor, false), 10) << "a second cursor of the writer";
  EXPECT_EQ(table.GetRecordCount(reader_cursor, false), 3) << "another session reads what is committed";
  // The reader's view replaced the one in memory: the writer's comes back
  // whole, and its next rows go on from it.
  InsertRows(table, cursor, 10, 15);
  EXPECT_EQ(table.GetRecordCount(cursor, false), 15);
  // This row was inserted after the views were switched, so finding it shows that the writer's
  // index and pages came back and not only its count.
  ASSERT_TRUE(FindByName(table, cursor, "n12"));
  EXPECT_EQ(ReadBLOB(table, cursor), Noise(300, 12));
  EXPECT_EQ(table.GetRecordCount(reader_cursor, false), 3);
  writer.Commit(false);

  // The reader's cursor was not reopened. It must notice the commit by itself.
  EXPECT_EQ(table.GetRecordCount(reader_cursor, false), 15);
  ExpectCommitted(15, {0, 4, 9, 14}, {});
}

TEST_F(TransactionMUDTest, ClosingTheLastCursorInsideATransactionKeepsTheWritersRows) {
  auto [process, writer, first, table] = OpenContentTable(true);
  writer.StartTransaction();
  // The table's memory is the only place where these counts are known when the last cursor closes,
  // so they have to be kept with the transaction and not with the opening.
  InsertRows(table, first, 0, 5);
  // The definitions are unloaded and loaded again inside the transaction.
  process->CloseCursor(first);
  ASSERT_FALSE(table.IsTableOpened());
  TLocalCursor& second = process->NewCursor(writer, u"CONTENT");
  process->Open(second);
  // The reopened table must start from the five uncommitted rows. Starting from the file it would
  // count 0, and the next rows could overwrite the earlier ones.
  EXPECT_EQ(table.GetRecordCount(second, false), 5);
  InsertRows(table, second, 5, 8);
  writer.Commit(false);
  ExpectCommitted(8, {0, 4, 5, 7}, {});
}

TEST_F(TransactionMUDTest, ARollbackDropsTheWritersCountsAndTheNextTransactionStartsFromTheCommittedOnes) {
  auto [process, writer, cursor, table] = OpenContentTable(true);
  InsertRows(table, cursor, 0, 2);
  writer.StartTransaction();
  InsertRows(table, cursor, 2, 7);
  writer.Rollback();
  EXPECT_EQ(table.GetRecordCount(cursor, false), 2);
  writer.StartTransaction();
  // The new rows are numbered from 10, so the rolled-back names 2 to 6 are not used again and must
  // be absent. The 2 committed rows and these 3 make 5.
  InsertRows(table, cursor, 10, 13);
  writer.Commit(false);
  EXPECT_EQ(table.GetRecordCount(cursor, false), 5);
  ExpectCommitted(5, {0, 1, 10, 12}, {2, 6});
}

// The writer's bytes carry the table's sequence as the direct write does:
// ids go on from it after the commit, in another process too.
TEST_F(TransactionMUDTest, AnAutoIncrementSequenceSavedInsideATransactionGoesOnAfterTheCommit) {
  {
    // The table is created here and not by OpenContentTable, because its id column has to be an
    // auto-increment one.
    auto creator = NewProcess();
    auto& session = creator->Connect();
    TVLRFieldDefs fields;
    TVLRIndexDefs indexes;
    TVLRConstraintDefs constraints;
    ContentDefs(fields, indexes);
    fields.GetDef(kId)->SetFieldDefDataType(aftAutoIncInteger, 0);
    TLocalCursor& cursor = creator->NewCursor(session, u"CONTENT", true);
    creator->Table(cursor).CreateTable(cursor, fields, indexes, constraints);
  }
  auto [process, writer, cursor, table] = OpenContentTable(false);
  std::vector<int32_t> ids;
  const auto insert = [&](TVLRDiskTableData& into, TVLRCursor& through, int32_t i) {
    // The id stays NULL: the sequence gives it.
    uint8_t* row = through.CurrentRecordBuffer();
    std::memset(row, 0, static_cast<size_t>(through.RecordBufferSize()));
    through.InternalInitRecord(row, true);
    SetText(through, row, kName, "n" + std::to_string(i));
    ASSERT_TRUE(into.InsertRecord(through));
    // After InsertRecord the cursor's buffer holds the id that the sequence gave, so it is taken
    // from there.
    ids.push_back(Id(through));
  };
  for (int32_t i = 0; i < 2; ++i) insert(table, cursor, i);
  writer.StartTransaction();
  for (int32_t i = 2; i < 5; ++i) insert(table, cursor, i);
  writer.Commit(false);
  // Another process reads the committed bytes before the writer saves again.
  auto other = NewProcess();
  auto& session = other->Connect();
  TLocalCursor& other_cursor = other->NewCursor(session, u"CONTENT");
  TVLRDiskTableData& other_table = other->Open(other_cursor);
  // One row goes in through each process, and the ids must follow on from each other. A process
  // that went by its own remembered sequence would give an id the other had already used.
  insert(other_table, other_cursor, 5);
  insert(table, cursor, 6);
  ASSERT_EQ(ids.size(), 7u);
  // The ids are compared with the first one, so the test does not depend on where the sequence
  // starts. If the first is 1, the seven rows must have 1 to 7.
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], ids[0] + static_cast<int32_t>(i)) << i;
  EXPECT_EQ(other_table.GetRecordCount(other_cursor, false), 7);
}

// The operation savepoints, which only the table's own write operations
// open: an operation nested in another one of the same table (a foreign
// key's action on its own table) saves within the outer one's savepoint.
struct TOperationSavepoints : TVLRDiskTableData {
  using TVLRDiskTableData::BeginOperationSavepoint;
  using TVLRDiskTableData::RollbackOperationSavepoint;
};

TEST_F(TransactionMUDTest, RollingBackAnOuterSavepointPutsBackTheCountsANestedOperationSaved) {
  auto [process, writer, cursor, table] = OpenContentTable(true);
  const int32_t session_id = writer.SessionID();
  writer.StartTransaction();
  InsertRows(table, cursor, 0, 3);
  // The outer operation begins changing, a nested one inserts and saves,
  // then the outer one fails: back to its savepoint, the data reloaded.
  (table.*&TOperationSavepoints::BeginOperationSavepoint)(session_id);
  // The insert opens and closes its own savepoint inside the outer one. The counts it saves must
  // still belong to what the outer rollback undoes.
  InsertRows(table, cursor, 3, 4);
  (table.*&TOperationSavepoints::RollbackOperationSavepoint)(session_id);
  // The rollback puts back the stored data, and the counts in memory have to be read again from
  // it. Without this call they could still include the row n3.
  table.LoadMostUpdatedData(session_id);
  EXPECT_EQ(table.GetRecordCount(cursor, false), 3);
  EXPECT_FALSE(FindByName(table, cursor, "n3"));
  // Number 3 is left out so that n3 stays absent to the end. The 3 rows from before and these 2
  // give the 5 expected after the commit.
  InsertRows(table, cursor, 4, 6);
  writer.Commit(false);
  ExpectCommitted(5, {0, 2, 4, 5}, {3});
}

// To save work, pages are taken from the file's maps in runs, ahead of their use. What is left of
// a run must go back when the transaction ends, whichever way it ends, or the file would keep
// pages that nobody uses.
TEST_F(DiskTableTest, ATransactionOfManyPagesLeavesNoPageTakenAheadWhenItEnds) {
  constexpr int32_t kRows = 30;  // three pages a value: runs are taken ahead
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    NewFile(commit ? "commit.vdb" : "rollback.vdb");
    auto process = NewProcess();
    auto& session = process->Connect();
    CreateContentTable(*process, session);
    TLocalCursor& cursor = process->NewCursor(session, u"CONTENT");
    TVLRDiskTableData& table = process->Open(cursor);
    TVLRDiskPageManager& pages = *process->Db->DiskPageManager();
    // Both numbers are taken after the table has been created and before the transaction, as the
    // state that a rollback has to restore.
    const int32_t total = pages.GetTotalPageCount();
    const int32_t free = pages.GetFreePageCount();
    ASSERT_EQ(free, 0);
    session.StartTransaction();
    for (int32_t i = 0; i < kRows; ++i) ASSERT_TRUE(Insert(table, cursor, i, "n" + std::to_string(i), Noise(9000, i)));
    // Shows that pages really were taken ahead. Without this the check for an empty list after the
    // end of the transaction would prove nothing.
    EXPECT_FALSE(pages.PagesTakenAhead().empty());
    if (commit) {
      session.Commit(false);
    } else {
      session.Rollback();
    }
    EXPECT_TRUE(pages.PagesTakenAhead().empty());
    if (commit) {
      EXPECT_EQ(pages.GetFreePageCount(), 0) << "no page of the file is left unused";
      auto reader = NewProcess();
      auto& reader_session = reader->Connect();
      TLocalCursor& reader_cursor = reader->NewCursor(reader_session, u"CONTENT");
      TVLRDiskTableData& read_table = reader->Open(reader_cursor);
      EXPECT_EQ(read_table.InternalGetRecordCount(), kRows);
      ASSERT_TRUE(FindByName(read_table, reader_cursor, "n7"));
      EXPECT_EQ(ReadBLOB(read_table, reader_cursor), Noise(9000, 7));
    } else {
      // After a rollback the file must also have its old length. Merely marking the 30 rows' pages
      // as free would leave the total higher.
      EXPECT_EQ(pages.GetTotalPageCount(), total);
      EXPECT_EQ(pages.GetFreePageCount(), free);
    }
  }
}

}  // namespace
}  // namespace vlr::disk_test
