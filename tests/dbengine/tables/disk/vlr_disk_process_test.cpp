// The disk tables between real processes:
// - content files (the content table, plain and encrypted, each with its own
//   compression) written and closed here and read back by a new process;
// - a transaction of another process holding a table through its lock file
//   against this process's writes until it commits or is killed;
// - rows read here while another process changes them: the row found by
//   FindKey, the BLOB of the row held, a walk along an index.
//
// The second process is this test program run again (disk_child_process.h).
#include <optional>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_utils.h"
#include "platform/rtl/clock.h"
#include "tests/dbengine/tables/disk/disk_child_process.h"
#include "tests/dbengine/tables/disk/disk_table_fixture.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr::disk_test {
namespace {

using test_util::Failure;
using test_util::FailureCode;

// ---- content files written here, read by another process ---------------------------------------------

struct TContentFile {
  const char* Name;
  TVLRCryptoAlgorithm Cipher;
  TVLRCryptoMode Mode;
  TVLRCompressionAlgorithm Compression;
  size_t LargeSize;  // the largest value: some MiB where the coder is fast enough in a test build
};
constexpr size_t kSomeMiB = 3 * 1024 * 1024 + 5;
constexpr TContentFile kContentFiles[] = {
    {"plain-none.vdb", craNone, acmCTS, acaNone, kSomeMiB},
    {"plain-bzip.vdb", craNone, acmCTS, acaBZIP, 64 * 1024 + 5},
    {"rijndael-cbc-zlib.vdb", craRijndael_128, acmCBC, acaZLIB, kSomeMiB},  // the form of the player's packages
    {"blowfish-cts-ppm.vdb", craBlowfish, acmCTS, acaPPM, 64 * 1024 + 5},
};

// The content rows: a name and the size of its value.
struct TContentRow {
  std::string Name;
  size_t Size;
};
std::vector<TContentRow> ContentRows(const TContentFile& file) {
  return {
      {"empty", 0},  // stored as NULL, read as no bytes
      {"one byte", 1},
      {"one page", 4096},
      {"large", file.LargeSize},
  };
}
Bytes RowValue(size_t row, size_t size) { return Noise(size, static_cast<uint32_t>(row) + 1); }

TVLRCryptoInfo FileCrypto(const TContentFile& file) {
  TVLRCryptoInfo crypto;
  if (file.Cipher != craNone) {
    crypto.Password = "content";
    crypto.CryptoAlgorithm = file.Cipher;
    crypto.CryptoMode = file.Mode;
  }
  return crypto;
}

TEST_F(ProcessTest, ContentFilesWrittenHereReadBackByteForByteInAnotherProcess) {
  for (const TContentFile& file : kContentFiles) {
    SCOPED_TRACE(file.Name);
    crypto = FileCrypto(file);
    NewFile(file.Name);
    auto writer = NewProcess();
    auto& session = writer->Connect();
    CreateContentTable(*writer, session, u"CONTENT", file.Compression);
    TLocalCursor& cursor = writer->NewCursor(session, u"CONTENT");
    TVLRDiskTableData& table = writer->Open(cursor);
    const std::vector<TContentRow> rows = ContentRows(file);
    for (size_t row = 0; row < rows.size(); ++row) {
      ASSERT_TRUE(Insert(table, cursor, static_cast<int32_t>(row), rows[row].Name, RowValue(row, rows[row].Size)));
    }
  }
  TChildRun reader("ProcessTest.DISABLED_ChildReadsTheContentFiles", folder_.Path(), OutputPath());
  reader.Finish();
}

TEST_F(ProcessTest, DISABLED_ChildReadsTheContentFiles) {
  const std::optional<TParentLink> link = ChildLink();
  if (!link) GTEST_SKIP() << "the second process of another test";
  for (const TContentFile& file : kContentFiles) {
    SCOPED_TRACE(file.Name);
    crypto = FileCrypto(file);
    path = Utf8ToWide(link->Target + "/" + file.Name);
    auto reader = NewProcess();
    auto& session = reader->Connect();
    EXPECT_EQ(reader->Db->IsDatabaseEncrypted(&session), file.Cipher != craNone);
    TLocalCursor& cursor = reader->NewCursor(session, u"CONTENT");
    TVLRDiskTableData& table = reader->Open(cursor);
    const std::vector<TContentRow> rows = ContentRows(file);
    EXPECT_EQ(table.GetRecordCount(cursor, false), static_cast<int64_t>(rows.size()));
    for (size_t row = rows.size(); row-- > 0;) {
      SCOPED_TRACE(rows[row].Name);
      ASSERT_TRUE(FindByName(table, cursor, rows[row].Name));
      EXPECT_EQ(Id(cursor), static_cast<int32_t>(row));
      const Bytes value = ReadBLOB(table, cursor);
      EXPECT_EQ(value.size(), rows[row].Size);
      EXPECT_TRUE(value == RowValue(row, rows[row].Size)) << "the bytes differ";
    }
    EXPECT_FALSE(FindByName(table, cursor, "absent"));
  }
}

// ---- two processes contending for one table ------------------------------------------------------

constexpr char kHolding = 'H';    // child: its transaction has written the table
constexpr char kCommit = 'C';     // parent: commit it
constexpr char kCommitted = 'D';  // child: committed and closed

TEST_F(ProcessTest, ATransactionOfAnotherProcessHoldsOffWritesUntilItCommitsOrIsKilled) {
  struct TCase {
    const char* Name;
    bool Commits;  // else the child is killed in the middle of its transaction
  };
  for (const TCase& c : {TCase{"committed", true}, TCase{"killed", false}}) {
    SCOPED_TRACE(c.Name);
    NewFile(std::string(c.Name) + ".vdb");
    {
      auto creator = NewProcess();
      auto& session = creator->Connect();
      CreateContentTable(*creator, session);
      TLocalCursor& cursor = creator->NewCursor(session, u"CONTENT");
      ASSERT_TRUE(Insert(creator->Open(cursor), cursor, 1, "before", Noise(1000, 1)));
    }
    TChildRun writer("ProcessTest.DISABLED_ChildWritesTheTableInATransaction", U8(path), OutputPath());
    if (writer.Receive() != kHolding) {
      writer.Finish();
      FAIL() << "the second process did not start its transaction";
    }

    auto process = NewProcess();
    auto& session = process->Connect();
    TLocalCursor& cursor = process->NewCursor(session, u"CONTENT");
    TVLRDiskTableData& table = process->Open(cursor);
    // Reading goes on beside the other transaction, which it does not see.
    ASSERT_TRUE(FindByName(table, cursor, "before"));
    EXPECT_EQ(ReadBLOB(table, cursor), Noise(1000, 1));
    EXPECT_FALSE(FindByName(table, cursor, "during"));
    // A write, outside a transaction (RW) or inside one (IRW), is refused
    // with the write's code once its lock wait is spent.
    for (const bool in_transaction : {false, true}) {
      SCOPED_TRACE(in_transaction ? "in a transaction" : "outside a transaction");
      if (in_transaction) session.StartTransaction();
      const auto failure = Failure([&] { Insert(table, cursor, 3, "refused", Noise(10, 3)); });
      table.CancelRecord(cursor, true);
      if (in_transaction) session.Rollback();
      EXPECT_EQ(failure, std::make_pair(11897, std::string("Error - cannot lock table in '") +
                                                   (in_transaction ? "IRW" : "RW") +
                                                   "' mode, table name = 'CONTENT', FInMemory = False, SessionID = " +
                                                   std::to_string(session.SessionID()) + " - Native error: 11897"));
    }
    EXPECT_EQ(table.GetRecordCount(cursor, false), 1);

    if (c.Commits) {
      writer.Send(kCommit);
      EXPECT_EQ(writer.Receive(), kCommitted);
      writer.Finish();
    } else {
      writer.Kill();
    }
    // The table object stays open: its next read sees what the other process
    // left (its commit, through the table state, or nothing of a killed
    // transaction), with the failure bit clear.
    EXPECT_EQ(process->Db->GetTableState(u"CONTENT").TableFailureFlags & 1, 0);
    EXPECT_EQ(table.GetRecordCount(cursor, false), c.Commits ? 2 : 1);
    ASSERT_EQ(FindByName(table, cursor, "during"), c.Commits);
    if (c.Commits) {
      EXPECT_EQ(ReadBLOB(table, cursor), Noise(5000, 2));
    }
    // The lock is free again.
    ASSERT_TRUE(Insert(table, cursor, 3, "after", Noise(10, 3)));
    ASSERT_TRUE(FindByName(table, cursor, "after"));
    EXPECT_EQ(table.GetRecordCount(cursor, false), c.Commits ? 3 : 2);
  }
}

TEST_F(ProcessTest, DISABLED_ChildWritesTheTableInATransaction) {
  const std::optional<TParentLink> link = ChildLink();
  if (!link) GTEST_SKIP() << "the second process of another test";
  path = Utf8ToWide(link->Target);
  auto process = NewProcess();
  auto& session = process->Connect();
  TLocalCursor& cursor = process->NewCursor(session, u"CONTENT");
  TVLRDiskTableData& table = process->Open(cursor);
  session.StartTransaction();
  ASSERT_TRUE(Insert(table, cursor, 2, "during", Noise(5000, 2)));
  link->Send(kHolding);
  ASSERT_EQ(link->Receive(), kCommit);
  session.Commit(false);
  EXPECT_EQ(process->Db->GetTableState(u"CONTENT").TableFailureFlags & 1, 0);
  process->Close();
  link->Send(kCommitted);
}

constexpr char kReadLocked = 'S';  // child: it holds a read lock on the table
constexpr char kRelease = 'F';     // parent: release it
constexpr char kReleased = 'G';    // child: released

// A commit refused its lock (another process reads) gives up its wait: the
// wait level it had reached must not stay in the lock file, where every
// later request of every process, starting at level 0, would yield to the
// waiter who is gone until it spent its own wait (a row lock refused with
// 10583 when nobody held one, the next commit refused with 10826).
TEST_F(ProcessTest, ACommitThatGaveUpItsLockLeavesNoWaitBehind) {
  TOpenedTable opened = OpenContentTable(true);
  TLocalCursor& cursor = opened.Cursor;
  TVLRDiskTableData& table = opened.Table;
  ASSERT_TRUE(Insert(table, cursor, 1, "row", Noise(100, 1)));
  TChildRun reader("ProcessTest.DISABLED_ChildHoldsAReadLockUntilAsked", U8(path), OutputPath());
  if (reader.Receive() != kReadLocked) {
    reader.Finish();
    FAIL() << "the second process did not take its read lock";
  }
  opened.Session.StartTransaction();
  ASSERT_TRUE(Insert(table, cursor, 2, "during", Noise(100, 2)));
  EXPECT_EQ(FailureCode([&] { opened.Session.Commit(false); }), 10826);
  reader.Send(kRelease);
  EXPECT_EQ(reader.Receive(), kReleased);
  reader.Finish();
  // Nobody holds or waits for a lock now: each request is granted at its
  // first try, without a pause of the lock wait.
  const uint32_t start = GetTickCountMs();
  ASSERT_TRUE(FindByName(table, cursor, "row"));
  table.EditRecord(cursor);
  table.CancelRecord(cursor, false);
  opened.Session.StartTransaction();
  ASSERT_TRUE(Insert(table, cursor, 3, "after", Noise(100, 3)));
  opened.Session.Commit(false);
  EXPECT_EQ(GetTickCountDiff(GetTickCountMs(), start), 0u) << "milliseconds waited for a waiter who is gone";
  EXPECT_EQ(table.GetRecordCount(cursor, false), 2);
}

TEST_F(ProcessTest, DISABLED_ChildHoldsAReadLockUntilAsked) {
  const std::optional<TParentLink> link = ChildLink();
  if (!link) GTEST_SKIP() << "the second process of another test";
  path = Utf8ToWide(link->Target);
  TOpenedTable opened = OpenContentTable(false);
  const int32_t session_id = opened.Session.SessionID();
  ASSERT_TRUE(opened.Table.TryToLockTableS(session_id, false));
  link->Send(kReadLocked);
  ASSERT_EQ(link->Receive(), kRelease);
  opened.Table.TryToUnlockTableS(session_id);
  link->Send(kReleased);
}

// ---- a commit of another process between FindKey and the read of the row found ----------------------

constexpr char kReady = 'R';    // child: the table is open
constexpr char kUpdate = 'U';   // parent: give the row another id
constexpr char kDelete = 'X';   // parent: delete the row
constexpr char kReplace = 'P';  // parent: delete the row and insert another
constexpr char kInsert = 'N';   // parent: insert another row
constexpr char kChanged = 'K';  // child: the change is written

// The row the child inserts for kReplace and kInsert.
constexpr int32_t kNewId = 9;
const Bytes& NewRowValue() {
  static const Bytes value = Noise(100, 9);
  return value;
}

TEST_F(ProcessTest, ACommitOfAnotherProcessBetweenFindKeyAndTheReadIsRead) {
  for (const char change : {kUpdate, kDelete}) {
    SCOPED_TRACE(change == kUpdate ? "update" : "delete");
    NewFile(std::string(1, change) + ".vdb");
    TOpenedTable opened = OpenContentTable(true);
    TLocalCursor& cursor = opened.Cursor;
    TVLRDiskTableData& table = opened.Table;
    ASSERT_TRUE(Insert(table, cursor, 1, "row", Noise(100, 1)));
    ASSERT_TRUE(Insert(table, cursor, 7, "other", Noise(100, 7)));
    TChildRun writer("ProcessTest.DISABLED_ChildChangesTheRowWhenAsked", U8(path), OutputPath());
    if (writer.Receive() != kReady) {
      writer.Finish();
      FAIL() << "the second process did not open the table";
    }
    ASSERT_TRUE(FindKeyByName(table, cursor, "row"));
    writer.Send(change);
    EXPECT_EQ(writer.Receive(), kChanged);
    if (change == kUpdate) {
      ASSERT_EQ(table.GetRecordBuffer(cursor, grmCurrent), grrOK);
      EXPECT_EQ(Id(cursor), 2);
    } else {
      EXPECT_EQ(table.GetRecordBuffer(cursor, grmCurrent), grrError);
    }
    writer.Finish();
  }
}

// A reader holds a row it read; another process changes the table; the
// reader then opens the row's BLOB. The value comes only from the row as the
// reader holds it: a row deleted or changed meanwhile is refused, never
// answered with the bytes of the row that took its place.
TEST_F(ProcessTest, ABLOBIsReadOnlyFromTheRowTheReaderHolds) {
  struct TCase {
    const char* Name;
    char Change;
    int32_t Code;  // 0: the value is read
  };
  const TCase cases[] = {
      {"another row inserted", kInsert, 0},
      {"the row deleted and another inserted in its place", kReplace, 20790},
      {"the row deleted", kDelete, 20790},
      {"the row changed", kUpdate, 20790},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    NewFile(std::string("blob-") + c.Change + ".vdb");
    TOpenedTable opened = OpenContentTable(true);
    TLocalCursor& cursor = opened.Cursor;
    TVLRDiskTableData& table = opened.Table;
    ASSERT_TRUE(Insert(table, cursor, 1, "row", Noise(100, 1)));
    ASSERT_TRUE(Insert(table, cursor, 7, "other", Noise(100, 7)));
    TChildRun writer("ProcessTest.DISABLED_ChildChangesTheRowWhenAsked", U8(path), OutputPath());
    if (writer.Receive() != kReady) {
      writer.Finish();
      FAIL() << "the second process did not open the table";
    }
    ASSERT_TRUE(FindByName(table, cursor, "row"));
    writer.Send(c.Change);
    EXPECT_EQ(writer.Receive(), kChanged);
    writer.Finish();
    if (c.Code == 0) {
      EXPECT_EQ(ReadBLOB(table, cursor), Noise(100, 1));
    } else {
      Bytes read;
      EXPECT_EQ(FailureCode([&] { read = ReadBLOB(table, cursor); }), c.Code);
      EXPECT_NE(read, NewRowValue()) << "the bytes of the row that took its place";
    }
    // The table reads on as usual.
    ASSERT_TRUE(FindByName(table, cursor, "other"));
    EXPECT_EQ(ReadBLOB(table, cursor), Noise(100, 7));
  }
}

TEST_F(ProcessTest, DISABLED_ChildChangesTheRowWhenAsked) {
  const std::optional<TParentLink> link = ChildLink();
  if (!link) GTEST_SKIP() << "the second process of another test";
  path = Utf8ToWide(link->Target);
  TOpenedTable opened = OpenContentTable(false);
  TLocalCursor& cursor = opened.Cursor;
  TVLRDiskTableData& table = opened.Table;
  link->Send(kReady);
  const char change = link->Receive();
  if (change == kUpdate) {
    ASSERT_TRUE(SetId(table, cursor, "row", 2));
  } else if (change == kInsert) {
    ASSERT_TRUE(Insert(table, cursor, kNewId, "new", NewRowValue()));
  } else {
    ASSERT_TRUE(change == kDelete || change == kReplace);
    ASSERT_TRUE(FindByName(table, cursor, "row"));
    ASSERT_TRUE(table.DeleteRecord(cursor));
    if (change == kReplace) {
      ASSERT_TRUE(Insert(table, cursor, kNewId, "new", NewRowValue()));
    }
  }
  link->Send(kChanged);
}

// ---- a walk along an index while another process replaces the row it stands on --------------------------

constexpr char kReplaceLarger = 'L';   // parent: replace "Key0030" by "Key0045"
constexpr char kReplaceSmaller = 'S';  // parent: replace "Key0030" by "Key0015"

std::string KeyName(int32_t number) {
  std::string digits = std::to_string(number);
  return "Key" + std::string(4 - digits.size(), '0') + digits;
}

TEST_F(ProcessTest, AWalkAlongAnIndexGoesOnFromTheKeyItStoodOn) {
  struct TCase {
    const char* Name;
    char Change;
    TVLRGetRecordMode Mode;
    int32_t Next;   // the key of the step
    int32_t After;  // the key of one more step
  };
  const TCase cases[] = {
      {"next, replaced by a larger key", kReplaceLarger, grmNext, 40, 45},
      {"next, replaced by a smaller key", kReplaceSmaller, grmNext, 40, 50},
      {"next, deleted", kDelete, grmNext, 40, 50},
      {"prior, replaced by a larger key", kReplaceLarger, grmPrior, 20, 10},
      {"prior, replaced by a smaller key", kReplaceSmaller, grmPrior, 20, 15},
      {"prior, deleted", kDelete, grmPrior, 20, 10},
  };
  for (const TCase& c : cases) {
    for (const bool walked : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (walked ? ", reached by steps" : ", found by its key"));
      NewFile(std::string("walk-") + std::to_string(&c - cases) + (walked ? "w" : "f") + ".vdb");
      TOpenedTable opened = OpenContentTable(true);
      TLocalCursor& cursor = opened.Cursor;
      TVLRDiskTableData& table = opened.Table;
      for (int32_t key = 10; key <= 60; key += 10) ASSERT_TRUE(Insert(table, cursor, key, KeyName(key), Noise(50, key)));
      TChildRun writer("ProcessTest.DISABLED_ChildReplacesKey0030WhenAsked", U8(path), OutputPath());
      if (writer.Receive() != kReady) {
        writer.Finish();
        FAIL() << "the second process did not open the table";
      }
      if (walked) {
        ASSERT_TRUE(FindByName(table, cursor, KeyName(10)));
        for (int32_t key = 20; key <= 30; key += 10) {
          ASSERT_EQ(table.GetRecordBuffer(cursor, grmNext), grrOK);
          ASSERT_EQ(Text(cursor, cursor.CurrentRecordBuffer(), kName), KeyName(key));
        }
      } else {
        ASSERT_TRUE(FindByName(table, cursor, KeyName(30)));
      }
      writer.Send(c.Change);
      EXPECT_EQ(writer.Receive(), kChanged);
      writer.Finish();
      for (const int32_t key : {c.Next, c.After}) {
        if (table.GetRecordBuffer(cursor, c.Mode) != grrOK) {
          ADD_FAILURE() << "no row where " << KeyName(key) << " is";
          break;
        }
        EXPECT_EQ(Text(cursor, cursor.CurrentRecordBuffer(), kName), KeyName(key));
        EXPECT_EQ(Id(cursor), key);
      }
    }
  }
}

TEST_F(ProcessTest, DISABLED_ChildReplacesKey0030WhenAsked) {
  const std::optional<TParentLink> link = ChildLink();
  if (!link) GTEST_SKIP() << "the second process of another test";
  path = Utf8ToWide(link->Target);
  TOpenedTable opened = OpenContentTable(false);
  TLocalCursor& cursor = opened.Cursor;
  TVLRDiskTableData& table = opened.Table;
  link->Send(kReady);
  const char change = link->Receive();
  ASSERT_TRUE(FindByName(table, cursor, KeyName(30)));
  const TVLRRecordID record_id = cursor.CurrentRecordID;
  ASSERT_TRUE(table.DeleteRecord(cursor));
  if (change != kDelete) {
    const int32_t key = change == kReplaceLarger ? 45 : 15;
    ASSERT_TRUE(Insert(table, cursor, key, KeyName(key), Noise(50, key)));
    // The new row takes the place of the one it replaces.
    ASSERT_EQ(cursor.CurrentRecordID, record_id);
  }
  link->Send(kChanged);
}

// ---- a read transaction against the writers of another process ------------------------------------

// Asked by the parent, answered by the child (an id travels as one byte).
constexpr char kWrite = 'W';        // parent: give "row" the next byte's id outside a transaction
constexpr char kWriteInTx = 'T';    // parent: the same in a transaction of the child's
constexpr char kRead = 'G';         // parent: read "row" outside a transaction
constexpr char kBeginRead = 'B';    // parent: start a transaction and read "row" in it
constexpr char kEndRead = 'E';      // parent: commit that transaction
constexpr char kWritten = 'Y';      // child: written
constexpr char kRefused = 'N';      // child: refused for the lock (10552 outside, 11894 inside a transaction)
constexpr char kOtherFailure = '!';  // child: failed otherwise

// A read inside a transaction holds its table (IRW) until the transaction
// ends, against another process's writes outside and inside transactions,
// while that process's reads outside a transaction go on beside it; the
// reader's lookups meanwhile see the table as it was, and after the end the
// other process's change. The same holds the other way round, where a read
// transaction of the child keeps the parent from writing and from reading
// inside a transaction of its own.
TEST_F(ProcessTest, AReadTransactionHoldsItsTableAgainstAnotherProcessUntilItEnds) {
  TOpenedTable opened = OpenContentTable(true);
  TLocalCursor& cursor = opened.Cursor;
  TVLRDiskTableData& table = opened.Table;
  test_support::TTestLocalSession& session = opened.Session;
  ASSERT_TRUE(Insert(table, cursor, 1, "row", Noise(100, 1)));
  ASSERT_TRUE(Insert(table, cursor, 7, "other", Noise(100, 7)));
  TChildRun child("ProcessTest.DISABLED_ChildReadsAndWritesTheRowWhenAsked", U8(path), OutputPath());
  if (child.Receive() != kReady) {
    child.Finish();
    FAIL() << "the second process did not open the table";
  }
  auto ask = [&](char request, int32_t id = 0) {
    child.Send(request);
    if (request == kWrite || request == kWriteInTx) child.Send(static_cast<char>(id));
    return child.Receive();
  };
  auto row_id = [&] { return FindByName(table, cursor, "row") ? Id(cursor) : 0; };

  session.StartTransaction();
  EXPECT_EQ(row_id(), 1);
  EXPECT_EQ(ask(kWrite, 2), kRefused);
  EXPECT_EQ(ask(kWriteInTx, 2), kRefused);
  EXPECT_EQ(ask(kRead), 1);
  ASSERT_TRUE(FindKeyByName(table, cursor, "row"));
  EXPECT_EQ(ask(kWrite, 2), kRefused);
  ASSERT_EQ(table.GetRecordBuffer(cursor, grmCurrent), grrOK);
  EXPECT_EQ(Id(cursor), 1);
  // A row found inside the transaction and read after its end is read anew.
  ASSERT_TRUE(FindKeyByName(table, cursor, "row"));
  session.Commit(false);
  EXPECT_EQ(ask(kWrite, 2), kWritten);
  ASSERT_EQ(table.GetRecordBuffer(cursor, grmCurrent), grrOK);
  EXPECT_EQ(Id(cursor), 2);
  EXPECT_EQ(row_id(), 2);
  // Each new transaction takes the table again.
  session.StartTransaction();
  EXPECT_EQ(row_id(), 2);
  EXPECT_EQ(ask(kWrite, 3), kRefused);
  session.Rollback();
  EXPECT_EQ(ask(kWriteInTx, 3), kWritten);
  session.StartTransaction();
  EXPECT_EQ(row_id(), 3);
  EXPECT_EQ(ask(kWriteInTx, 4), kRefused);
  session.Commit(false);

  // The other way round.
  EXPECT_EQ(ask(kBeginRead), 3);
  EXPECT_EQ(FailureCode([&] { SetId(table, cursor, "row", 5); }), 10552);
  session.StartTransaction();
  EXPECT_EQ(FailureCode([&] { FindByName(table, cursor, "row"); }), 11894);
  session.Rollback();
  EXPECT_EQ(row_id(), 3);
  EXPECT_EQ(ask(kEndRead), kCommitted);
  ASSERT_TRUE(SetId(table, cursor, "row", 5));
  EXPECT_EQ(ask(kRead), 5);
  child.Finish();
}

TEST_F(ProcessTest, DISABLED_ChildReadsAndWritesTheRowWhenAsked) {
  const std::optional<TParentLink> link = ChildLink();
  if (!link) GTEST_SKIP() << "the second process of another test";
  path = Utf8ToWide(link->Target);
  TOpenedTable opened = OpenContentTable(false);
  TLocalCursor& cursor = opened.Cursor;
  TVLRDiskTableData& table = opened.Table;
  test_support::TTestLocalSession& session = opened.Session;
  link->Send(kReady);
  for (char request = link->Receive(); request != 0; request = link->Receive()) {
    if (request == kWrite || request == kWriteInTx) {
      const bool in_transaction = request == kWriteInTx;
      const char id = link->Receive();
      const int32_t code = FailureCode([&] {
        if (in_transaction) session.StartTransaction();
        if (!SetId(table, cursor, "row", id)) RaiseVLR(1, u"not written");
        if (in_transaction) session.Commit(false);
      });
      if (session.InTransaction()) session.Rollback();
      link->Send(code == 0 ? kWritten : code == (in_transaction ? 11894 : 10552) ? kRefused : kOtherFailure);
    } else if (request == kRead || request == kBeginRead) {
      if (request == kBeginRead) session.StartTransaction();
      link->Send(FindByName(table, cursor, "row") ? static_cast<char>(Id(cursor)) : kOtherFailure);
    } else if (request == kEndRead) {
      session.Commit(false);
      link->Send(kCommitted);
    } else {
      FAIL() << "unknown request " << request;
    }
  }
}

}  // namespace
}  // namespace vlr::disk_test
