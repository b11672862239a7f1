/*
 * Changes the structure of disk tables (creating over a name, deleting, emptying, renaming,
 * altering fields and indexes) and checks that the table object in memory and the database file
 * agree afterwards. A table is reduced to one line of text, taken from an open object, through a
 * new cursor of the same process, or through a new process that has the file alone to go by. Those
 * texts are then compared with an expected string or with one another. One test repeats an
 * operation while failing its first write, then its second and so on, until a run reports no
 * error. The last lets two processes create the same name at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/tables/disk/vlr_disk_table_data.h"
#include "dbengine/tables/vlr_view_def.h"
#include "platform/rtl/text.h"
#include "platform/win/file_faults.h"
#include "tests/dbengine/tables/disk/disk_table_fixture.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr::disk_test {
namespace {

using test_util::Failure;
using test_util::FailureCode;

// Fixture whose helpers turn a table, a catalog or the page usage into plain values. A refused
// opening becomes text too, so the tests can compare good and failed states with the same equality
// check.
class StructureTest : public DiskTableTest {
 protected:
  // The content table name with rows 1 .. row_count, closed again.
  void Fill(TDiskProcess& process, TVLRBaseSession& session, WideStringView name, int32_t row_count) {
    CreateContentTable(process, session, name);
    TLocalCursor& cursor = process.NewCursor(session, name);
    TVLRDiskTableData& table = process.Open(cursor);
    for (int32_t id = 1; id <= row_count; ++id) {
      // The data grows with the id and is seeded by it, so a row can be told by its content: row 2
      // is named n2 and holds Noise(600, 2), which the rename test reads back.
      ASSERT_TRUE(Insert(table, cursor, id, "n" + std::to_string(id), Noise(static_cast<size_t>(id) * 300, id)));
    }
    // Closed here so that the operation under test does not meet a cursor left open by the
    // filling.
    process.CloseCursor(cursor);
  }

  // The comma follows the last name as well, hence expected texts such as "fields ID,NAME,DATA,
  // indexes idx, rows 2". An empty list gives an empty string.
  static std::string Names(const TVLRMetaObjectDefs& defs) {
    std::string names;
    for (int32_t i = 0; i < defs.Count(); ++i) names += U8(defs.GetDef(i)->Name()) + ",";
    return names;
  }

  // What an open table object holds: its fields, indexes and row count.
  static std::string Describe(TVLRDiskTableData& table) {
    return "fields " + Names(table.FieldManager()->FieldDefs()) + " indexes " +
           Names(table.IndexManager()->IndexDefs()) + " rows " + std::to_string(table.InternalGetRecordCount());
  }

  // The table as a new cursor of process sees it: absent, refused (code)
  // or described.
  static std::string Snapshot(TDiskProcess& process, TVLRBaseSession& session, WideStringView name) {
    TLocalCursor& cursor = process.NewCursor(session, name);
    std::string description;
    // The code is 0 when nothing was raised. Catching the failure here lets a table that cannot be
    // opened yield a text to compare instead of ending the test.
    const int32_t code = FailureCode([&] { description = Describe(process.Open(cursor)); });
    if (code == 10797) return "absent";
    if (code != 0) return "refused " + std::to_string(code);
    process.CloseCursor(cursor);
    return description;
  }

  // The table as a new process sees it.
  std::string FileSnapshot(WideStringView name) {
    // A separate process shares no table object with the caller, so its answer comes from what was
    // written to the file and not from state the caller still has in memory.
    auto reader = NewProcess();
    auto& session = reader->Connect();
    return Snapshot(*reader, session, name);
  }

  // Views are listed together with tables, and the names stay in the order the catalog returns
  // them; the tests compare that order too.
  std::vector<std::string> CatalogNames(TDiskProcess& process, TVLRBaseSession& session) {
    TVLRWideStringList list(0, 16, 1024);
    process.Db->GetTablesList(&session, list);
    std::vector<std::string> names;
    for (int32_t i = 0; i < list.Count(); ++i) names.push_back(U8(list.GetStrings(i)));
    return names;
  }

  // Subtracting the free pages keeps the figure independent of the file's size: with 100 pages of
  // which 20 are free it is 80, and freeing 5 more without shrinking the file makes it 75.
  int32_t PagesInUse(TDiskProcess& process, TVLRBaseSession& session) {
    return process.Db->GetTotalPageCount(&session) - process.Db->GetFreePageCount(&session);
  }
};

// ---- create, delete, empty, rename ---------------------------------------------------------------------

TEST_F(StructureTest, CreatingOverAnExistingNameKeepsTheIdAndFilesAndDropsTheRows) {
  auto process = NewProcess();
  auto& session = process->Connect();
  Fill(*process, session, u"CONTENT", 5);
  TLocalCursor& probe = process->NewCursor(session, u"CONTENT");
  // Held as a value of its own, so the later comparison is against the old entry even though the
  // table is created anew in between.
  const TVLRTableListItem before = process->Open(probe).TableItem();
  const TVLRTableState state = process->Db->GetTableState(u"CONTENT");
  process->CloseCursor(probe);
  const int32_t pages = PagesInUse(*process, session);

  TVLRFieldDefs fields;
  TVLRIndexDefs indexes;
  TVLRConstraintDefs constraints;
  ContentDefs(fields, indexes);
  // The extra field tells the new definitions from the old ones: had the old ones been kept, the
  // description below would lack EXTRA.
  TVLRFieldDef& extra = *fields.AddCreated();
  extra.SetName(u"EXTRA");
  extra.SetFieldDefDataType(aftInteger, 0);
  TLocalCursor& creator = process->NewCursor(session, u"CONTENT", true);
  process->Table(creator).CreateTable(creator, fields, indexes, constraints);

  TLocalCursor& cursor = process->NewCursor(session, u"CONTENT");
  TVLRDiskTableData& table = process->Open(cursor);
  EXPECT_EQ(table.TableItem().TableID, before.TableID);
  EXPECT_EQ(table.TableItem().MetaDataFilePageNo, before.MetaDataFilePageNo);
  EXPECT_EQ(table.TableItem().MostUpdatedDataFilePageNo, before.MostUpdatedDataFilePageNo);
  EXPECT_EQ(table.TableItem().LockFilePageNo, before.LockFilePageNo);
  EXPECT_EQ(Describe(table), "fields ID,NAME,DATA,EXTRA, indexes idx, rows 0");
  // An object that finds the state changed reads the table again. With an unchanged state, another
  // process could go on with the old fields and rows.
  EXPECT_NE(process->Db->GetTableState(u"CONTENT").TableState, state.TableState);
  process->CloseCursor(cursor);
  EXPECT_LE(PagesInUse(*process, session), pages - 5) << "the rows' and items' pages are free again";
  EXPECT_EQ(FileSnapshot(u"CONTENT"), "fields ID,NAME,DATA,EXTRA, indexes idx, rows 0");
}

TEST_F(StructureTest, DeletingATableFreesItsPagesAndAViewOrNeitherByName) {
  auto process = NewProcess();
  auto& session = process->Connect();
  // Counted before the first table exists, so the equality at the end also covers pages used by
  // the view and by the deletes that were refused.
  const int32_t pages = PagesInUse(*process, session);
  Fill(*process, session, u"CONTENT", 4);
  Fill(*process, session, u"OTHER", 1);
  TVLRWideStringList children(0, 16, 1024);
  // Names the table the view depends on. This entry is what makes deleting OTHER fail with 12580
  // until the view is gone.
  children.Add(u"OTHER");
  process->Db->CreateView(&session, u"V", TVLRViewDef(u"V", u"SELECT * FROM OTHER", children, nullptr, false, u""));
  EXPECT_EQ(CatalogNames(*process, session), (std::vector<std::string>{"CONTENT", "OTHER", "V"}));

  TLocalCursor& cursor = process->NewCursor(session, u"CONTENT");
  process->Table(cursor).DeleteTable(&session, false, false);
  EXPECT_EQ(CatalogNames(*process, session), (std::vector<std::string>{"OTHER", "V"}));
  EXPECT_EQ(FileSnapshot(u"CONTENT"), "absent");

  TLocalCursor& other = process->NewCursor(session, u"OTHER");
  TVLRDiskTableData& other_table = process->Table(other);
  EXPECT_EQ(FailureCode([&] { other_table.DeleteTable(&session, false, false); }), 12580) << "a view reads it";
  EXPECT_EQ(CatalogNames(*process, session), (std::vector<std::string>{"OTHER", "V"}));

  TLocalCursor& view_cursor = process->NewCursor(session, u"V");
  // DeleteTable takes a view away by the same call when the name belongs to one. Once V is gone,
  // the name is neither a table nor a view and the next attempt gets 10780.
  process->Table(view_cursor).DeleteTable(&session, false, false);
  EXPECT_EQ(CatalogNames(*process, session), (std::vector<std::string>{"OTHER"}));
  TLocalCursor& missing = process->NewCursor(session, u"V");
  EXPECT_EQ(FailureCode([&] { process->Table(missing).DeleteTable(&session, false, false); }), 10780);

  // The same object that was refused above now succeeds, so the refusal must have left it usable.
  other_table.DeleteTable(&session, false, false);
  EXPECT_TRUE(CatalogNames(*process, session).empty());
  EXPECT_EQ(PagesInUse(*process, session), pages) << "every page of the two tables is free again";
}

// A drop, rename or create refused because another session has the table
// open leaves it shared: marked exclusive, the other sessions' cursors would
// go on without table locks and their unlocks would be skipped.
TEST_F(StructureTest, AnOperationRefusedForAnOpenTableLeavesItShared) {
  auto process = NewProcess();
  auto& reader = process->Connect();
  auto& changer = process->Connect();
  Fill(*process, reader, u"CONTENT", 2);
  TLocalCursor& reader_cursor = process->NewCursor(reader, u"CONTENT");
  TVLRDiskTableData& table = process->Open(reader_cursor);
  ASSERT_FALSE(table.Exclusive());
  TLocalCursor& changer_cursor = process->NewCursor(changer, u"CONTENT");
  // The operations are called on the one object the reader has open, but with the changer's
  // session or cursor. Each kind of operation has its own code for a table that is in use.
  const struct {
    const char* Name;
    std::function<void()> Operation;
    int32_t Code;
  } cases[] = {
      {"drop", [&] { table.DeleteTable(&changer, false, false); }, 10782},
      {"rename", [&] { table.RenameTable(&changer_cursor, u"MOVED"); }, 10789},
      {"create", [&] {
         TVLRFieldDefs fields;
         TVLRIndexDefs indexes;
         TVLRConstraintDefs constraints;
         ContentDefs(fields, indexes, acaZLIB);
         table.CreateTable(changer_cursor, fields, indexes, constraints);
       }, 10779},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(FailureCode(c.Operation), c.Code);
    EXPECT_FALSE(table.Exclusive());
  }
  // The reader's cursor was open through all three refusals and must still find its row without
  // being opened again.
  ASSERT_TRUE(FindByName(table, reader_cursor, "n2"));
  process->CloseCursor(reader_cursor);
  EXPECT_EQ(FileSnapshot(u"CONTENT"), "fields ID,NAME,DATA, indexes idx, rows 2");
}

TEST_F(StructureTest, EmptyingRemovesTheRowsButNotInsideATransaction) {
  auto process = NewProcess();
  auto& session = process->Connect();
  Fill(*process, session, u"CONTENT", 6);
  TLocalCursor& cursor = process->NewCursor(session, u"CONTENT");
  TVLRDiskTableData& table = process->Table(cursor);
  // Nothing is changed inside this transaction, so the refusal comes from its merely being open
  // and not from pending rows.
  session.StartTransaction();
  EXPECT_EQ(Failure([&] { table.EmptyTable(&cursor, false); }),
            std::make_pair(10836, std::string("Cannot perform this operation inside a transaction - Native error: "
                                              "10836")));
  session.Rollback();
  EXPECT_EQ(FileSnapshot(u"CONTENT"), "fields ID,NAME,DATA, indexes idx, rows 6");
  table.EmptyTable(&cursor, false);
  // Emptying leaves the object unopened, so the next cursor has to load the table again.
  EXPECT_FALSE(table.IsTableOpened());
  EXPECT_EQ(FileSnapshot(u"CONTENT"), "fields ID,NAME,DATA, indexes idx, rows 0");
  // Asked within the same process as well: an object that kept its old row count in memory would
  // still report 6 here while the file already says 0.
  EXPECT_EQ(Snapshot(*process, session, u"CONTENT"), "fields ID,NAME,DATA, indexes idx, rows 0");
}

TEST_F(StructureTest, RenamingOntoAnotherTableIsRefusedAndBothStay) {
  auto process = NewProcess();
  auto& session = process->Connect();
  Fill(*process, session, u"CONTENT", 2);
  Fill(*process, session, u"OTHER", 3);
  TLocalCursor& cursor = process->NewCursor(session, u"CONTENT");
  TVLRDiskTableData& table = process->Table(cursor);
  // The lower-case name collides with OTHER, so table names are matched without regard to case,
  // while the message repeats the name as it was given.
  EXPECT_EQ(Failure([&] { table.RenameTable(&cursor, u"other"); }),
            std::make_pair(11490, std::string("Cannot rename table 'CONTENT' to 'other' - table with such name already "
                                              "exists - Native error: 11490")));
  EXPECT_EQ(FileSnapshot(u"CONTENT"), "fields ID,NAME,DATA, indexes idx, rows 2");
  EXPECT_EQ(FileSnapshot(u"OTHER"), "fields ID,NAME,DATA, indexes idx, rows 3");
  // The refused rename must leave object and cursor fit for a second try, and the object must then
  // answer to its new name.
  table.RenameTable(&cursor, u"MOVED");
  EXPECT_EQ(table.TableName(), u"MOVED");
  EXPECT_EQ(CatalogNames(*process, session), (std::vector<std::string>{"MOVED", "OTHER"}));
  EXPECT_EQ(FileSnapshot(u"CONTENT"), "absent");
  auto reader = NewProcess();
  auto& reader_session = reader->Connect();
  TLocalCursor& moved = reader->NewCursor(reader_session, u"MOVED");
  TVLRDiskTableData& moved_table = reader->Open(moved);
  ASSERT_TRUE(FindByName(moved_table, moved, "n2"));
  // Row 2 was filled with 2 * 300 = 600 bytes, so this shows that the BLOB data moved along with
  // the name and not just the catalog entry.
  EXPECT_EQ(ReadBLOB(moved_table, moved), Noise(600, 2));
}

// ---- the structure-change pattern -------------------------------------------------------------------------

TEST_F(StructureTest, FieldAndIndexChangesAreCheckedThenWrittenAtOnce) {
  auto process = NewProcess();
  auto& session = process->Connect();
  Fill(*process, session, u"CONTENT", 3);
  TLocalCursor& shared = process->NewCursor(session, u"CONTENT");
  TVLRDiskTableData& table = process->Open(shared);
  TVLRIndexDef by_id;
  by_id.SetName(u"by_id");
  by_id.SetColumnCount(1);
  by_id.GetIndexColumn(0).SetFieldName(u"ID");
  // The cursor is open but not exclusive, which is enough for each of the four changes to be
  // refused with its own code and to leave the definitions as they were.
  EXPECT_EQ(FailureCode([&] { table.AddIndex(by_id, shared); }), 10609);
  EXPECT_EQ(FailureCode([&] { table.RenameField(&shared, u"NAME", u"TITLE"); }), 10804);
  // Looked up while the index is known to exist. The same id serves the two refused deletes and
  // the real one at the end, so it has to survive the rollback.
  const int32_t idx = table.IndexManager()->IndexDefs().GetDefByName(u"idx")->ObjectID();
  EXPECT_EQ(FailureCode([&] { table.DeleteIndex(idx, &shared); }), 10610);
  EXPECT_EQ(FailureCode([&] { table.DeleteAllIndexes(shared); }), 10611);
  EXPECT_EQ(Describe(table), "fields ID,NAME,DATA, indexes idx, rows 3");
  process->CloseCursor(shared);

  TLocalCursor& exclusive = process->NewCursor(session, u"CONTENT", true);
  // The reference taken through the shared cursor is used from here on, so the table object has to
  // outlive that cursor's closing.
  process->Open(exclusive);
  session.StartTransaction();
  // Brings the count to 4 inside the transaction. The three changes are now refused because of the
  // transaction although the cursor is exclusive, and the rollback must bring the count back to 3.
  ASSERT_TRUE(Insert(table, exclusive, 9, "n9", {}));
  EXPECT_EQ(FailureCode([&] { table.AddIndex(by_id, exclusive); }), 10834);
  EXPECT_EQ(FailureCode([&] { table.DeleteIndex(idx, &exclusive); }), 10835);
  EXPECT_EQ(FailureCode([&] { table.RenameField(&exclusive, u"NAME", u"TITLE"); }), 10837);
  session.Rollback();
  EXPECT_EQ(table.InternalGetRecordCount(), 3) << "the row goes with the rollback, also from the page maps";

  table.AddIndex(by_id, exclusive);
  table.RenameField(&exclusive, u"DATA", u"BODY");
  table.DeleteIndex(idx, &exclusive);
  EXPECT_EQ(Describe(table), "fields ID,NAME,BODY, indexes by_id, rows 3");
  process->CloseCursor(exclusive);
  EXPECT_EQ(FileSnapshot(u"CONTENT"), "fields ID,NAME,BODY, indexes by_id, rows 3");
  // The new index holds the rows that were there.
  auto reader = NewProcess();
  auto& reader_session = reader->Connect();
  TLocalCursor& cursor = reader->NewCursor(reader_session, u"CONTENT");
  TVLRDiskTableData& read_table = reader->Open(cursor);
  // The id is taken from this process's own definitions as read from the file, and the cursor then
  // walks by_id instead of its default order.
  cursor.SetIndexID(read_table.IndexManager()->IndexDefs().GetDefByName(u"by_id")->ObjectID());
  std::vector<int32_t> ids;
  // Stands the cursor before the first row, so that the first grmNext returns row 1 and not the
  // one after it. The loop ends on any other result than grrOK, and a row missing from the index
  // shows as a shorter list.
  cursor.FirstPosition = true;
  cursor.LastPosition = false;
  while (read_table.GetRecordBuffer(cursor, grmNext) == grrOK) ids.push_back(Id(cursor));
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));
}

// ---- injected failures: the object matches the file again ----------------------------------------------

struct TStructureCase {
  // Also the front part of the database file's name, as in "empty7.vdb", so it must differ between
  // cases and be usable in a file name.
  const char* Name;
  bool Exclusive;  // the operation runs on an open exclusive cursor
  // Called while the write fault is armed. It receives the table, its cursor and the session, and
  // a case leaves unnamed what it does not need.
  std::function<void(TVLRDiskTableData&, TLocalCursor&, TVLRBaseSession&)> Run;
};

// For each operation the nth write is made to fail, with nth counting up from 1. An operation of
// four writes that reports every failure is run five times: it fails at 1 to 4, and at 5 the fault
// is not reached and the loop ends. After each run, failed or not, the object and the file must
// describe the same table.
TEST_F(StructureTest, AFailedWriteInTheMiddleLeavesObjectAndFileAlike) {
  const TStructureCase cases[] = {
      {"rename field", true, [](TVLRDiskTableData& t, TLocalCursor& c, TVLRBaseSession&) {
         t.RenameField(&c, u"DATA", u"BODY");
       }},
      {"add index", true, [](TVLRDiskTableData& t, TLocalCursor& c, TVLRBaseSession&) {
         TVLRIndexDef def;
         def.SetName(u"by_id");
         def.SetColumnCount(1);
         def.GetIndexColumn(0).SetFieldName(u"ID");
         t.AddIndex(def, c);
       }},
      {"delete index", true, [](TVLRDiskTableData& t, TLocalCursor& c, TVLRBaseSession&) {
         t.DeleteIndex(t.IndexManager()->IndexDefs().GetDefByName(u"idx")->ObjectID(), &c);
       }},
      {"empty", false, [](TVLRDiskTableData& t, TLocalCursor& c, TVLRBaseSession&) { t.EmptyTable(&c, false); }},
      {"rename", false, [](TVLRDiskTableData& t, TLocalCursor& c, TVLRBaseSession&) {
         // Derived from the current name, so the third run renames T3 to MT3.
         t.RenameTable(&c, u"M" + WideString(t.TableName()));
       }},
      {"re-create", false, [](TVLRDiskTableData& t, TLocalCursor& c, TVLRBaseSession&) {
         TVLRFieldDefs fields;
         TVLRIndexDefs indexes;
         TVLRConstraintDefs constraints;
         ContentDefs(fields, indexes);
         t.CreateTable(c, fields, indexes, constraints);
       }},
      {"delete", false, [](TVLRDiskTableData& t, TLocalCursor&, TVLRBaseSession& s) { t.DeleteTable(&s, false, false); }},
  };
  for (const TStructureCase& c : cases) {
    SCOPED_TRACE(c.Name);
    int32_t failures = 0;
    for (int32_t nth = 1; nth < 200; ++nth) {
      SCOPED_TRACE(nth);
      const std::u16string name = u"T" + Utf8ToWide(std::to_string(nth));
      // Each run on a file of its own: what one failed write leaves behind
      // (a catalog written without its header, a leaked page) stays there.
      NewFile(std::string(c.Name) + std::to_string(nth) + ".vdb");
      auto process = NewProcess();
      // The file opened exclusively: the table locks stay in memory, so every
      // write counted is the operation's own.
      auto& session = process->Connect(true);
      Fill(*process, session, name, 3);
      TLocalCursor& cursor = process->NewCursor(session, name, c.Exclusive);
      // The field and index changes need an open exclusive cursor; the other operations get the
      // table object without it being opened first.
      TVLRDiskTableData& table = c.Exclusive ? process->Open(cursor) : process->Table(cursor);
      int32_t code = 0;
      {
        // Confined to this block so that the fault cannot strike the closing and the snapshots
        // below. In the last run it is still waiting when the operation has finished.
        TFileFaultScope faults;
        faults.Arm({TFileOperation::Write, nth});
        code = FailureCode([&] { c.Run(table, cursor, session); });
      }
      std::string object;
      // A failed operation may have left the table closed. The text then stays empty, and the
      // comparison with the object's own view is skipped.
      if (c.Exclusive && table.IsTableOpened()) {
        // Taken before the cursor closes, because closing may drop the very state that is to be
        // compared with a fresh opening.
        object = Describe(table);
        process->CloseCursor(cursor);
      }
      // What the object shows now, through a new cursor of the same process.
      const std::string same = Snapshot(*process, session, name);
      if (!object.empty()) {
        EXPECT_EQ(object, same);
      }
      // This process has the file open exclusively, so it must let go before another one can read
      // it.
      process->Close();
      // Equality is asked for, not a particular text: once a rename or delete has gone through,
      // both sides say "absent" for the old name, and that passes.
      EXPECT_EQ(same, FileSnapshot(name));
      // Leaving the loop comes after the comparisons, so the run without an error is checked as
      // well.
      if (code == 0) break;
      ++failures;
    }
    // With no failure counted, the fault would never have hit a write and the case would have
    // shown nothing.
    EXPECT_GT(failures, 0) << "the operation writes";
  }
}

// ---- two processes creating one name ------------------------------------------------------------------------

TEST_F(StructureTest, TwoProcessesCreatingOneNameEndWithOneTable) {
  auto a = NewProcess();
  auto b = NewProcess();
  auto& a_session = a->Connect();
  auto& b_session = b->Connect();
  for (int32_t round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    // A fresh name each round (R0 to R7), since an existing one would turn both calls into
    // creating over a table.
    const std::u16string name = u"R" + Utf8ToWide(std::to_string(round));
    // Both codes are dropped: it is left open which side is refused, or whether one creates over
    // the other's table. What counts is the state afterwards.
    std::thread other([&] { FailureCode([&] { CreateContentTable(*b, b_session, name); }); });
    FailureCode([&] { CreateContentTable(*a, a_session, name); });
    // Joined before the checks, and before name, which the thread uses by reference, goes out of
    // scope.
    other.join();
    const auto names = CatalogNames(*a, a_session);
    // Tables of earlier rounds are still listed, so this round's name is counted: 2 would mean a
    // double catalog entry, 0 a lost one.
    EXPECT_EQ(std::count(names.begin(), names.end(), U8(name)), 1);
    EXPECT_EQ(FileSnapshot(name), "fields ID,NAME,DATA, indexes idx, rows 0");
  }
}

}  // namespace
}  // namespace vlr::disk_test
