// A unique index that no constraint checks (one made with its table, as the
// containers' "idx") refuses a second row with its key in every way a row
// is written into the table, on the container file and in the memory
// database; a file that already holds such rows opens, reads and is not
// rebuilt into a loss nobody is told of.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_batch_move.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_table.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/components/vlr_data_set_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace vlr_unique_index_test {

using namespace data_set_test;

// The message of whatever body raises; "" for nothing.
std::string Raised(const std::function<void()>& body) {
  try {
    body();
  } catch (const Exception& e) {
    return WideToUtf8(e.Message());
  }
  return "";
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

constexpr char kIdxViolated[] = "Constraint unique 'idx' violated. Duplicate found.";
constexpr char kByNViolated[] = "Constraint unique 'byN' violated. Duplicate found.";

// Rows of tblKeys (or another table of its columns) as "ID|N|Note", NULL
// for a null field, sorted.
std::vector<std::string> Rows(TPlace place, const char16_t* table_name = u"tblKeys") {
  std::unique_ptr<TVLRTable> table = NewTable(place, table_name);
  table->Open();
  std::vector<std::string> rows;
  for (table->First(); !table->Eof(); table->Next()) {
    std::string row;
    for (const char16_t* name : {u"ID", u"N", u"Note"}) {
      TField& field = table->FieldByName(name);
      row += (row.empty() ? "" : "|") + (field.IsNull() ? std::string("NULL") : WideToUtf8(field.AsString()));
    }
    rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// tblKeys: ID text under "idx" (unique, case-insensitive), N under "byN"
// (unique, descending), Note without index; made with their UNIQUE
// constraints, which are dropped again: the indexes stay, as the ones a
// table is made with alone.
void MakeTable(TPlace place) {
  std::unique_ptr<TVLRTable> table = NewTable(place, u"tblKeys");
  table->AdvFieldDefs().Add(u"ID", aftString, 20, false);
  table->AdvFieldDefs().Add(u"N", aftInteger, 0, false);
  table->AdvFieldDefs().Add(u"Note", aftString, 20, false);
  table->IndexDefs().Add(u"idx", u"ID", TIndexOptions{ixUnique, ixCaseInsensitive});
  table->IndexDefs().Add(u"byN", u"N", TIndexOptions{ixUnique, ixDescending});
  table->CreateTable();
  table->DeleteConstraint(u"idx", false);
  table->DeleteConstraint(u"byN", false);
  table->Open();
  table->InsertRecord({Variant(WideString(u"Page.swf")), Variant(1), Variant(WideString(u"a"))});
  table->InsertRecord({Variant(WideString(u"other.swf")), Variant(2), Variant(WideString(u"b"))});
  table->InsertRecord({Variant(WideString(u"empty.swf")), Variant(), Variant(WideString(u"c"))});
}

const std::vector<std::string> kRows = {"Page.swf|1|a", "empty.swf|NULL|c", "other.swf|2|b"};

// A memory table component holding the rows given as (ID, N) pairs.
std::unique_ptr<TVLRTable> SourceOf(const std::vector<std::pair<const char16_t*, int32_t>>& rows) {
  std::unique_ptr<TVLRTable> source = NewTable(TPlace::Memory, u"tblSource");
  source->AdvFieldDefs().Add(u"ID", aftString, 20, false);
  source->AdvFieldDefs().Add(u"N", aftInteger, 0, false);
  source->CreateTable();
  source->Open();
  for (const auto& [id, n] : rows) source->InsertRecord({Variant(WideString(id)), Variant(n)});
  return source;
}

class UniqueIndexTest : public ::testing::TestWithParam<TPlace> {
 public:
  // tblKeys opened on idx.
  std::unique_ptr<TVLRTable> Open() {
    std::unique_ptr<TVLRTable> table = NewTable(GetParam(), u"tblKeys");
    table->SetIndexName(u"idx");
    table->Open();
    return table;
  }

 protected:
  TContainerFixture fixture_;
};

INSTANTIATE_TEST_SUITE_P(Places, UniqueIndexTest, ::testing::Values(TPlace::Disk, TPlace::Memory), PlaceName);

// Each way a row is written, with what it raises (a part of the message,
// "" for none) and the rows it leaves.
TEST_P(UniqueIndexTest, ASecondRowWithAKeyIsRefusedInEveryWayARowIsWritten) {
  struct TRoad {
    const char* Name;
    std::function<std::string(UniqueIndexTest&)> Write;  // what it raised or reported
    std::string Raises;
    std::vector<std::string> RowsAfter;
    const char16_t* Written = u"tblKeys";  // the table RowsAfter are read from
  };
  auto insert = [](UniqueIndexTest& t, const Variant& id, const Variant& n) {
    std::unique_ptr<TVLRTable> table = t.Open();
    return Raised([&] {
      table->Insert();
      table->FieldByName(u"ID").SetAsVariant(id);
      table->FieldByName(u"N").SetAsVariant(n);
      table->Post();
    });
  };
  auto edit = [](UniqueIndexTest& t, const char16_t* id, const char16_t* field, const Variant& value) {
    std::unique_ptr<TVLRTable> table = t.Open();
    EXPECT_TRUE(table->FindKey({Variant(WideString(id))}));
    return Raised([&] {
      table->Edit();
      table->FieldByName(field).SetAsVariant(value);
      table->Post();
    });
  };
  auto batch_move = [](UniqueIndexTest& t, TVLRBatchMode mode, bool abort) {
    std::unique_ptr<TVLRTable> source = SourceOf({{u"new.swf", 7}, {u"PAGE.SWF", 8}, {u"late.swf", 9}});
    std::unique_ptr<TVLRTable> destination = t.Open();
    TVLRBatchMove move;
    move.SetSource(source.get());
    move.SetDestination(destination.get());
    move.SetMode(mode);
    move.SetAbortOnKeyViol(abort);
    const std::string raised = Raised([&] { move.Execute(); });
    if (!abort) {
      EXPECT_EQ(move.KeyViolCount(), 1);
      EXPECT_EQ(move.MovedCount(), 2);
    }
    return raised;
  };
  auto insert_page = [](UniqueIndexTest& t) {
    std::unique_ptr<TVLRTable> table = t.Open();
    return Raised([&] { table->InsertRecord({Variant(WideString(u"PAGE.swf")), Variant(5)}); });
  };
  const std::vector<std::string> with_new = {"Page.swf|1|a", "empty.swf|NULL|c", "late.swf|9|NULL", "new.swf|7|NULL",
                                             "other.swf|2|b"};
  const TRoad roads[] = {
      {"an insert of the key in another case",
       [&](UniqueIndexTest& t) { return insert(t, Variant(WideString(u"page.SWF")), Variant(5)); }, kIdxViolated,
       kRows},
      {"an insert under the descending index",
       [&](UniqueIndexTest& t) { return insert(t, Variant(WideString(u"new.swf")), Variant(2)); }, kByNViolated, kRows},
      {"an insert of a second NULL key",
       [&](UniqueIndexTest& t) { return insert(t, Variant(WideString(u"new.swf")), Variant()); }, kByNViolated, kRows},
      {"an insert of a new key",
       [&](UniqueIndexTest& t) { return insert(t, Variant(WideString(u"new.swf")), Variant(5)); }, "",
       {"Page.swf|1|a", "empty.swf|NULL|c", "new.swf|5|NULL", "other.swf|2|b"}},
      {"an edit to another row's key",
       [&](UniqueIndexTest& t) { return edit(t, u"other.swf", u"ID", Variant(WideString(u"PAGE.swf"))); },
       kIdxViolated, kRows},
      {"an edit to another row's NULL key",
       [&](UniqueIndexTest& t) { return edit(t, u"other.swf", u"N", Variant()); }, kByNViolated, kRows},
      {"an edit keeping its key in another case",
       [&](UniqueIndexTest& t) { return edit(t, u"Page.swf", u"ID", Variant(WideString(u"page.swf"))); }, "",
       {"empty.swf|NULL|c", "other.swf|2|b", "page.swf|1|a"}},
      {"an edit of another column",
       [&](UniqueIndexTest& t) { return edit(t, u"empty.swf", u"Note", Variant(WideString(u"z"))); }, "",
       {"Page.swf|1|a", "empty.swf|NULL|z", "other.swf|2|b"}},
      {"a batch move appending",
       [&](UniqueIndexTest& t) { return batch_move(t, batAppend, false); }, "", with_new},
      {"a batch move updating rows matched by another index",
       [&](UniqueIndexTest& t) {
         // Matched by N: other.swf would take the key of Page.swf, which
         // takes a new one.
         std::unique_ptr<TVLRTable> source = SourceOf({{u"PAGE.SWF", 2}, {u"renamed.swf", 1}});
         std::unique_ptr<TVLRTable> destination = t.Open();
         destination->SetIndexName(u"byN");
         TVLRBatchMove move;
         move.SetSource(source.get());
         move.SetDestination(destination.get());
         move.SetMode(batUpdate);
         move.SetAbortOnKeyViol(false);
         move.Execute();
         EXPECT_EQ(move.KeyViolCount(), 1);
         EXPECT_EQ(move.MovedCount(), 1);
         return std::string();
       },
       "", {"empty.swf|NULL|c", "other.swf|2|b", "renamed.swf|1|a"}},
      // The violation rolls back what the run had not committed.
      {"a batch move that aborts on a key violation",
       [&](UniqueIndexTest& t) { return batch_move(t, batAppend, true); }, kIdxViolated, kRows},
      // The copy takes the source's definitions; the source holds a key
      // twice (stored the way a repair keeps such a row), so the copy
      // refuses one of the two and the log names it.
      {"an import of a table holding a key twice",
       [&](UniqueIndexTest&) {
         std::unique_ptr<TVLRTable> source = NewTable(GetParam(), u"tblKeys");
         source->Open();
         source->Handle()->SetKeepsIndexDuplicates(true);
         source->InsertRecord({Variant(WideString(u"PAGE.SWF")), Variant(8)});
         source->Handle()->SetKeepsIndexDuplicates(false);
         source->First();
         std::unique_ptr<TVLRTable> copy = NewTable(GetParam(), u"tblImported");
         AnsiString log;
         EXPECT_FALSE(copy->ImportTable(*source, log));
         const size_t refused = log.find("was not imported");
         EXPECT_NE(refused, std::string::npos) << log;
         EXPECT_EQ(log.find("was not imported", refused + 1), std::string::npos) << log;
         return std::string(log);
       },
       kIdxViolated, kRows, u"tblImported"},
      // A table brought back from its stream (memory) or its database from
      // a backup (disk) keeps its indexes unique.
      {"an insert after a restore",
       [&](UniqueIndexTest& t) {
         if (GetParam() == TPlace::Memory) {
           TMemoryStream stream;
           NewTable(TPlace::Memory, u"tblKeys")->SaveTableToStream(stream, caNone, 0, 4096);
           NewTable(TPlace::Memory, u"tblKeys")->DeleteTable();
           stream.SetPosition(0);
           NewTable(TPlace::Memory, u"tblKeys")->LoadTableFromStream(stream);
         } else {
           TVLRDatabase& database = fixture_.Database();
           const WideString backup = fixture_.Folder().WidePath("keys.vlrb");
           database.Close();
           database.Backup("", backup);
           database.Restore("", backup);
           database.Open();
         }
         return insert_page(t);
       },
       kIdxViolated, kRows},
      {"an insert after the table is rebuilt",
       [&](UniqueIndexTest& t) {
         std::unique_ptr<TVLRTable> table = NewTable(GetParam(), u"tblKeys");
         table->IndexDefs().Update();
         AnsiString log;
         EXPECT_TRUE(table->RestructureTable(log)) << log;
         return insert_page(t);
       },
       kIdxViolated, kRows},
  };
  for (const TRoad& road : roads) {
    SCOPED_TRACE(road.Name);
    for (const char16_t* name : {u"tblKeys", u"tblImported"}) {
      std::unique_ptr<TVLRTable> table = NewTable(GetParam(), name);
      if (table->Exists()) table->DeleteTable();
    }
    MakeTable(GetParam());
    const std::string raised = road.Write(*this);
    if (road.Raises.empty()) {
      EXPECT_EQ(raised, "");
    } else {
      EXPECT_TRUE(Contains(raised, road.Raises)) << raised;
    }
    EXPECT_EQ(Rows(GetParam(), road.Written), road.RowsAfter);
  }
}

// The containers' own table: "idx" holds one of Page.swf and page.swf.
TEST(UniqueIndexContainerTest, TheContainerTableHoldsOneRowPerNameWhateverItsCase) {
  TContainerFixture fixture;
  fixture.AddContent({{"Page.swf", {1, 2, 3}}});
  const std::string raised = Raised([&] { fixture.AddContent({{"page.swf", {4}}}); });
  EXPECT_TRUE(Contains(raised, kIdxViolated)) << raised;
  std::unique_ptr<TVLRTable> table = OpenTable(components_test::kDataTable, components_test::kDataIndex);
  EXPECT_EQ(table->RecordCount(), 1);
  ASSERT_TRUE(table->FindKey({Variant(WideString(u"PAGE.SWF"))}));
  EXPECT_EQ(table->FieldByName(u"ID").AsString(), u"Page.swf");
  EXPECT_EQ(ReadBlob(*table, u"Val"), (Bytes{1, 2, 3}));
}

// The container rows by ID with their values' first byte, sorted.
std::vector<std::string> ContentRows(TVLRDatabase& database) {
  if (!database.GetConnected()) database.Open();
  std::unique_ptr<TVLRTable> table = OpenTable(components_test::kDataTable);
  std::vector<std::string> rows;
  for (table->First(); !table->Eof(); table->Next()) {
    const Bytes value = ReadBlob(*table, u"Val");
    rows.push_back(WideToUtf8(table->FieldByName(u"ID").AsString()) + ":" +
                   (value.empty() ? "-" : std::to_string(value[0])));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// A container written while "idx" took both Page.swf and page.swf (its
// second row stored here the way a repair keeps one): it opens and reads,
// its rows take updates that keep their keys, a compact refuses and leaves
// the file as it was, a low-level repair keeps both rows and names the
// second, and a repair that rebuilds the table, whose copy gets a UNIQUE
// constraint for each unique index, names the row it leaves out.
TEST(UniqueIndexContainerTest, AFileHoldingTwoRowsWithOneKeyStaysReadableAndLosesNoRowUntold) {
  TContainerFixture fixture;
  fixture.AddContent({{"Page.swf", {1, 2, 3}}});
  {
    std::unique_ptr<TVLRTable> table = OpenTable(components_test::kDataTable);
    table->Handle()->SetKeepsIndexDuplicates(true);
    table->Insert();
    table->FieldByName(u"ID").SetAsString(u"page.swf");
    table->FieldByName(u"Flags").SetAsInteger(0);
    WriteBlob(*table, u"Val", {4});
    table->Post();
  }
  TVLRDatabase& database = fixture.Database();
  database.Close();
  const std::vector<std::string> both = {"Page.swf:1", "page.swf:4"};
  EXPECT_EQ(ContentRows(database), both);
  {
    std::unique_ptr<TVLRTable> table = OpenTable(components_test::kDataTable, components_test::kDataIndex);
    EXPECT_TRUE(table->FindKey({Variant(WideString(u"PAGE.SWF"))}));
    for (table->First(); !table->Eof(); table->Next()) {
      table->Edit();
      table->FieldByName(u"Flags").SetAsInteger(1);
      table->Post();
    }
    table->Insert();
    table->FieldByName(u"ID").SetAsString(u"PAGE.swf");
    EXPECT_TRUE(Contains(Raised([&] { table->Post(); }), kIdxViolated));
    table->Cancel();
  }
  database.Close();
  database.SetExclusive(true);
  const std::string compact = Raised([&] { database.CompactDatabase(); });
  EXPECT_TRUE(Contains(compact, kIdxViolated)) << compact;
  EXPECT_EQ(ContentRows(database), both);
  {
    std::unique_ptr<TVLRTable> table = OpenTable(components_test::kDataTable);
    table->Close();
    table->SetExclusive(true);
    AnsiString log;
    EXPECT_TRUE(table->RepairTable(log, true));
    EXPECT_TRUE(Contains(log, "Table repairing kept a record whose key index 'idx' holds already")) << log;
  }
  EXPECT_EQ(ContentRows(database), both);
  database.Close();
  AnsiString log;
  EXPECT_TRUE(database.RepairDatabase(log, false));
  EXPECT_TRUE(Contains(log, "was not imported due to error: ")) << log;
  EXPECT_TRUE(Contains(log, kIdxViolated)) << log;
  EXPECT_EQ(ContentRows(database).size(), 1u);
}

}  // namespace vlr_unique_index_test
}  // namespace vlr
