// Two sessions of one container file (each a database component of its
// own) change the same rows: an edit starts from the row as stored once its
// lock is held, a post that would undo a change the other session made
// without the row's lock is refused, and a change of every visible row takes
// the rows the filter shows when the change runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_data_set.h"
#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "tests/dbengine/components/support/vlr_database_error_text.h"
#include "tests/dbengine/components/vlr_data_set_test_util.h"

namespace vlr {
namespace vlr_data_set_concurrency_test {

using namespace data_set_test;

constexpr char kSecondAlias[] = "secondsession";

class DataSetConcurrencyTest : public ::testing::Test {
 protected:
  DataSetConcurrencyTest() {
    fixture_.AddContent({{"a", Pattern(4, 1)}, {"b", Pattern(4, 2)}, {"c", Pattern(4, 3)}, {"d", Pattern(4, 4)},
                         {"e", Pattern(4, 5)}});
    std::unique_ptr<TVLRTable> table = OpenTable(components_test::kDataTable, u"idx");
    int32_t flags = 1;
    for (table->First(); !table->Eof(); table->Next()) {
      table->Edit();
      table->FieldByName(u"Flags").SetAsInteger(flags++);
      table->Post();
    }
    second_.SetDatabaseFileName(fixture_.Path());
    second_.SetDatabaseName(kSecondAlias);
    second_.CryptoParams().SetPassword(data_set_test::kPassword);
    second_.CryptoParams().SetCryptoAlgorithm(craRijndael_128);
    second_.CryptoParams().SetCryptoMode(acmCBC);
    second_.Open();
  }
  ~DataSetConcurrencyTest() override { second_.Close(); }

  // A table component of the second session, on the row of id when given.
  std::unique_ptr<TVLRTable> SecondTable(const char* id = nullptr) {
    auto table = std::make_unique<TVLRTable>();
    table->SetDatabaseName(kSecondAlias);
    table->SetTableName(components_test::kDataTable);
    table->SetIndexName(u"idx");
    table->Open();
    if (id != nullptr) {
      EXPECT_TRUE(table->FindKey({Variant(WideString(Utf8ToWide(id)))}));
    }
    return table;
  }
  static void SetFlags(TVLRTable& table, int32_t flags) {
    table.Edit();
    table.FieldByName(u"Flags").SetAsInteger(flags);
    table.Post();
  }
  // id=Flags of every row, as a third table component reads them.
  static std::vector<std::string> Rows() {
    std::unique_ptr<TVLRTable> table = OpenTable(components_test::kDataTable, u"idx");
    std::vector<std::string> rows;
    for (table->First(); !table->Eof(); table->Next()) {
      rows.push_back(WideToUtf8(table->FieldByName(u"ID").AsString()) + "=" +
                     std::to_string(table->FieldByName(u"Flags").AsInteger()));
    }
    return rows;
  }

  TContainerFixture fixture_;
  TVLRDatabase second_;
};

TEST_F(DataSetConcurrencyTest, AnEditStartsFromTheRowAsStoredOnceItIsLocked) {
  std::unique_ptr<TVLRTable> first = OpenTable(components_test::kDataTable, u"idx");
  ASSERT_TRUE(first->FindKey({Variant(WideString(u"a"))}));
  EXPECT_EQ(first->FieldByName(u"Flags").AsInteger(), 1);
  SetFlags(*SecondTable("a"), 7);
  first->Edit();
  EXPECT_EQ(first->FieldByName(u"Flags").AsInteger(), 7);
  first->FieldByName(u"Flags").SetAsInteger(first->FieldByName(u"Flags").AsInteger() + 1);
  first->Post();
  EXPECT_EQ(first->FieldByName(u"Flags").AsInteger(), 8);

  // A row the other session deleted cannot be edited; nothing changes.
  ASSERT_TRUE(first->FindKey({Variant(WideString(u"b"))}));
  SecondTable("b")->Delete();
  EXPECT_NE(components_test::DatabaseErrorText([&] { first->Edit(); }).find("Record does not exist"),
            std::string::npos);
  EXPECT_EQ(first->State(), dsBrowse);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a=8", "c=3", "d=4", "e=5"}));
}

TEST_F(DataSetConcurrencyTest, APostThatWouldUndoAChangeMadeWithoutTheRowsLockIsRefused) {
  std::unique_ptr<TVLRTable> first = OpenTable(components_test::kDataTable, u"idx");
  ASSERT_TRUE(first->FindKey({Variant(WideString(u"a"))}));
  first->Edit();
  first->FieldByName(u"Flags").SetAsInteger(2);
  // A change of every row at once takes no row lock.
  TVLRWideStringList names(0, 4, 64);
  names.Add(u"Flags");
  TVLRVariant nine;
  nine.SetAsInteger(9);
  TVLRVariant* values[] = {&nine};
  EXPECT_EQ(SecondTable()->UpdateVisibleRecords(names, values), 5);
  EXPECT_NE(components_test::DatabaseErrorText([&] { first->Post(); }).find("changed by another session"),
            std::string::npos);
  first->Cancel();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a=9", "b=9", "c=9", "d=9", "e=9"}));
  // Read again, the row takes the edit.
  first->Edit();
  EXPECT_EQ(first->FieldByName(u"Flags").AsInteger(), 9);
  first->FieldByName(u"Flags").SetAsInteger(2);
  first->Post();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a=2", "b=9", "c=9", "d=9", "e=9"}));
}

// The filter's rows as they are when the change runs: b leaves the filter,
// c goes, d comes into it.
TEST_F(DataSetConcurrencyTest, AChangeOfTheVisibleRowsTakesTheRowsTheFilterShowsWhenItRuns) {
  for (bool deleting : {false, true}) {
    SCOPED_TRACE(deleting ? "delete" : "update");
    if (deleting) {
      std::unique_ptr<TVLRTable> restore = SecondTable();
      restore->Insert();
      restore->FieldByName(u"ID").SetAsString(u"c");
      restore->Post();
      int32_t flags = 1;
      for (restore->First(); !restore->Eof(); restore->Next()) SetFlags(*restore, flags++);
    }
    std::unique_ptr<TVLRTable> first = OpenTable(components_test::kDataTable, u"idx");
    first->SetFilter(u"Flags < 4");
    first->SetFilteredValue(true);
    ASSERT_EQ(first->RecordCount(), 3);
    SetFlags(*SecondTable("b"), 50);
    SecondTable("c")->Delete();
    SetFlags(*SecondTable("d"), 0);
    if (deleting) {
      EXPECT_EQ(first->DeleteVisibleRecords(), 2);
      EXPECT_EQ(Rows(), (std::vector<std::string>{"b=50", "e=5"}));
    } else {
      TVLRWideStringList names(0, 4, 64);
      names.Add(u"Flags");
      TVLRVariant minus;
      minus.SetAsInteger(-1);
      TVLRVariant* values[] = {&minus};
      EXPECT_EQ(first->UpdateVisibleRecords(names, values), 2);
      EXPECT_EQ(Rows(), (std::vector<std::string>{"a=-1", "b=50", "d=-1", "e=5"}));
    }
  }
}

}  // namespace vlr_data_set_concurrency_test
}  // namespace vlr
