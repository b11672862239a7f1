// Editing through the dataset: the database's record events (blocking,
// the values they see, no values read without handlers) and the refusals
// of a cursor that reports a code instead of raising.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbengine/components/vlr_data_set.h"
#include "dbengine/components/vlr_definition_conversions.h"
#include "dbengine/foundation/vlr_variant.h"
#include "tests/dbengine/components/support/vlr_database_error_text.h"
#include "tests/dbengine/components/vlr_data_set_test_util.h"

namespace vlr {
namespace vlr_data_set_editing_test {

using namespace data_set_test;

using components_test::DatabaseErrorText;

// Walks the table itself from the first row, so afterwards it stands at Eof. A test that goes on
// to work with a particular row has to position the table again. The names come in the order of
// the index the table was opened with.
std::vector<std::string> Ids(TVLRTable& table) {
  std::vector<std::string> ids;
  for (table.First(); !table.Eof(); table.Next()) ids.push_back(WideToUtf8(table.FieldByName(u"ID").AsString()));
  return ids;
}

// A counting cursor that also counts the BLOB streams it hands out: the
// event values read a BLOB through one.
class TStreamCountingCursor : public TTestCursor {
 public:
  // The count goes up before the inherited call, so an attempt that raises is counted too. Reads
  // and writes of a BLOB count alike, whatever the field.
  TVLRStream* InternalCreateBlobStream(bool to_insert, int32_t field_no, TVLRBLOBOpenMode open_mode) override {
    ++StreamOpens;
    return TTestCursor::InternalCreateBlobStream(to_insert, field_no, open_mode);
  }
  // Never set back to zero: a test saves the value before a change and compares it afterwards.
  int32_t StreamOpens = 0;
};

class EditingTest : public ::testing::Test {
 protected:
  // The test opens the cursor itself and hands it to the table, so it can count the cursor's
  // streams and make it refuse changes while the table works as usual. The rows are added first,
  // then the cursor is opened on the fixture's session, then the table is opened over it.
  EditingTest() {
    fixture_.AddContent({{"a", Pattern(10, 1)}, {"b", Pattern(20, 2)}});
    cursor_ = std::make_unique<TStreamCountingCursor>();
    cursor_->SetTableName(components_test::kDataTable);
    cursor_->SetSession(fixture_.Database().Handle());
    cursor_->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    table_.SetDatabaseName(kAlias);
    table_.SetTableName(components_test::kDataTable);
    table_.SetIndexName(u"idx");
    // Has to come before Open, so that the table takes this cursor. On another one, the counts and
    // refusal codes the tests use would have no effect.
    table_.SetExternalHandle(cursor_.get());
    table_.Open();
  }
  // The handlers sit on the database and some hold references to locals of the test body, which
  // are gone by now. They are cleared before the table closes, so nothing can call them any more.
  ~EditingTest() override {
    TVLRDatabase& database = fixture_.Database();
    database.BeforeInsertRecord = nullptr;
    database.BeforeUpdateRecord = nullptr;
    database.BeforeDeleteRecord = nullptr;
    database.AfterInsertRecord = nullptr;
    database.AfterUpdateRecord = nullptr;
    database.AfterDeleteRecord = nullptr;
    table_.Close();
  }

  // Members are destroyed in reverse order: first the table, which was given a plain pointer to
  // the cursor, then the cursor, then the fixture whose session the cursor uses. Keep this order.
  TContainerFixture fixture_;
  std::unique_ptr<TStreamCountingCursor> cursor_;
  TVLRTable table_;
};

// Handlers for all three kinds stay set throughout, and a case sets off one of them. Besides the
// text, the test checks that the rows and the browse state are as they were.
TEST_F(EditingTest, ABeforeHandlersAbortLeavesTheRowAndRaisesTheBlockedText) {
  TVLRDatabase& database = fixture_.Database();
  database.BeforeInsertRecord = [](TDataSet&, WideStringView, const TVLRArrayOfTVLRVariant&, bool& abort) {
    abort = true;
  };
  database.BeforeUpdateRecord = [](TDataSet&, WideStringView, const TVLRArrayOfTVLRVariant&,
                                   const TVLRArrayOfTVLRVariant&, bool& abort) { abort = true; };
  database.BeforeDeleteRecord = [](TDataSet&, WideStringView, const TVLRArrayOfTVLRVariant&, bool& abort) {
    abort = true;
  };
  // Change runs the whole operation on the fixture's table, and Text is compared as the complete
  // error text, not as a part of it.
  struct TCase {
    const char* Name;
    std::function<void()> Change;
    const char* Text;
  };
  const TCase cases[] = {
      {"insert",
       [&] {
         table_.Insert();
         table_.FieldByName(u"ID").SetAsString(u"c");
         table_.Post();
       },
       "Insert record is blocked by database event"},
      {"update",
       [&] {
         table_.First();
         table_.Edit();
         table_.FieldByName(u"ID").SetAsString(u"z");
         table_.Post();
       },
       "Update record is blocked by database event"},
      {"delete",
       [&] {
         table_.First();
         table_.Delete();
       },
       "Delete record is blocked by database event"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(DatabaseErrorText(c.Change), c.Text);
    // Gives up an insert or edit that the refused Post left pending. Without it, the move to the
    // first row in Ids would try to post the change again.
    table_.Cancel();
    EXPECT_EQ(Ids(table_), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(table_.State(), dsBrowse);
  }
}

TEST_F(EditingTest, AfterHandlersSeeTheValuesAsPostedWithTheBeforeHandlersChanges) {
  TVLRDatabase& database = fixture_.Database();
  std::vector<std::string> seen;
  // Index is the position of the column in the table: 0 is ID, 1 is Val, 2 is Flags. A null is
  // written as NULL so that it cannot be mistaken for an empty string.
  auto text = [](const TVLRArrayOfTVLRVariant& values, int index) {
    return values[static_cast<size_t>(index)]->IsNull() ? std::string("NULL")
                                                          : values[static_cast<size_t>(index)]->GetAsString();
  };
  // The values arrive as a const array, so the handler changes the row through the sender's field.
  // That this works is seen in the after handler, which reports 42.
  database.BeforeInsertRecord = [](TDataSet& sender, WideStringView, const TVLRArrayOfTVLRVariant&, bool&) {
    sender.FieldByName(u"Flags").SetAsInteger(42);
  };
  database.AfterInsertRecord = [&](TDataSet& sender, WideStringView table_name,
                                   const TVLRArrayOfTVLRVariant& values) {
    EXPECT_EQ(&sender, &table_);
    seen.push_back("insert " + WideToUtf8(table_name) + " " + text(values, 0) + " " + text(values, 2) + " " +
                   std::to_string(values[1]->DataSize()));
  };
  database.BeforeUpdateRecord = [](TDataSet& sender, WideStringView, const TVLRArrayOfTVLRVariant&,
                                   const TVLRArrayOfTVLRVariant&, bool&) {
    sender.FieldByName(u"Flags").SetAsInteger(7);
  };
  database.AfterUpdateRecord = [&](TDataSet&, WideStringView, const TVLRArrayOfTVLRVariant& old_values,
                                   const TVLRArrayOfTVLRVariant& new_values) {
    seen.push_back("update " + text(old_values, 0) + "->" + text(new_values, 0) + " " + text(old_values, 2) + "->" +
                   text(new_values, 2));
  };
  database.AfterDeleteRecord = [&](TDataSet&, WideStringView, const TVLRArrayOfTVLRVariant& values) {
    seen.push_back("delete " + text(values, 0));
  };
  table_.Insert();
  table_.FieldByName(u"ID").SetAsString(u"c");
  WriteBlob(table_, u"Val", Pattern(33, 3));
  table_.Post();
  // No search is needed here: the row just posted is still the current one, and the Delete further
  // down relies on the same.
  table_.Edit();
  table_.FieldByName(u"ID").SetAsString(u"d");
  table_.Post();
  table_.Delete();
  // The insert reports Flags 42 from its before handler and the 33 bytes of Val. The update has 42
  // as the old value, since that was stored, and 7 as the new one. The delete names d, the row as
  // last posted. Three entries also mean that no handler ran twice.
  EXPECT_EQ(seen, (std::vector<std::string>{"insert tblData c 42 33", "update c->d 42->7", "delete d"}));
  EXPECT_EQ(Ids(table_), (std::vector<std::string>{"a", "b"}));
}

TEST_F(EditingTest, WithoutHandlersNoValueIsRead) {
  TVLRDatabase& database = fixture_.Database();
  // Inserts, edits and deletes the same row, so the table ends with a and b again. It never
  // touches Val, so a stream opened meanwhile would come from reading event values.
  auto change = [&] {
    table_.Insert();
    table_.FieldByName(u"ID").SetAsString(u"c");
    table_.Post();
    table_.Edit();
    table_.FieldByName(u"Flags").SetAsInteger(3);
    table_.Post();
    table_.Delete();
  };
  int32_t opens = cursor_->StreamOpens;
  change();
  EXPECT_EQ(cursor_->StreamOpens, opens);
  // A handler of one kind reads the values of that kind only.
  int32_t inserts = 0;
  database.AfterInsertRecord = [&](TDataSet&, WideStringView, const TVLRArrayOfTVLRVariant&) { ++inserts; };
  opens = cursor_->StreamOpens;
  table_.Insert();
  table_.FieldByName(u"ID").SetAsString(u"c");
  table_.Post();
  // Asks for more streams than before, not for an exact number: how often the values are read is
  // left open.
  EXPECT_GT(cursor_->StreamOpens, opens);
  EXPECT_EQ(inserts, 1);
  // A new starting count, since the insert above opened streams. The edit and the delete that
  // follow have no handler and must add none, although the insert handler is still set.
  opens = cursor_->StreamOpens;
  table_.Edit();
  table_.FieldByName(u"Flags").SetAsInteger(3);
  table_.Post();
  table_.Delete();
  EXPECT_EQ(cursor_->StreamOpens, opens);
}

// The cursor is told which code to report, so refusals can be tried without setting up tables that
// cause them. The dataset has to turn the code into an error and stay in browse mode.
TEST_F(EditingTest, RefusedEditsAndDeletesRaiseAndChangeNothing) {
  struct TCase {
    const char* Name;
    bool Edit;
    int32_t Code;
    const char16_t* Message;
    const char* Text;
  };
  // The text is built in one of three ways: -9 for an edit and -10 for a delete have a fixed
  // sentence; otherwise the cursor's message follows the prefix; and when that message is empty
  // the number does, as in "error code -5".
  const TCase cases[] = {
      {"edit refused by a constraint", true, -8, u"constraint", "Error editing record: constraint"},
      {"edit refused without a message", true, -5, u"", "Error editing record: error code -5"},
      {"edit in temporary mode", true, -9, u"", "Cannot update record in temporary mode"},
      {"delete refused by a constraint", false, -8, u"restricted", "Error deleting record: restricted"},
      {"delete refused without a message", false, -6, u"", "Error deleting record: error code -6"},
      {"delete that failed", false, -3, u"locked", "Error deleting record: locked"},
      {"delete in temporary mode", false, -10, u"", "Cannot delete record in temporary mode"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    (c.Edit ? cursor_->EditCode : cursor_->DeleteCode) = c.Code;
    cursor_->RefusalMessage = c.Message;
    table_.First();
    // The refusal has to come from Edit itself, before a field is changed, not from a later Post.
    EXPECT_EQ(DatabaseErrorText([&] { c.Edit ? table_.Edit() : table_.Delete(); }), c.Text);
    EXPECT_EQ(table_.State(), dsBrowse);
    // A null edit buffer shows that the cursor, too, holds no half-begun edit.
    EXPECT_EQ(cursor_->EditRecordBuffer(), nullptr);
    // Both codes go back to 0, so that the next case refuses nothing but its own operation.
    cursor_->EditCode = 0;
    cursor_->DeleteCode = 0;
    EXPECT_EQ(Ids(table_), (std::vector<std::string>{"a", "b"}));
  }
}

// Uses a real table with a real constraint in place of the cursor with preset codes, so the
// refusal comes from the engine's own check of the duplicate "a".
TEST(EditingConstraintTest, ARefusedPostStaysInsertingWithTheCursorsMessage) {
  TContainerFixture fixture;
  {
    // A unique key, kept by its constraint.
    TVLRFieldDefs fields;
    TVLRIndexDefs indexes;
    TVLRConstraintDefs constraints;
    TVLRFieldDef& field = *fields.AddCreated();
    field.SetName(u"ID");
    field.SetFieldDefDataType(aftString, 20);
    TVLRIndexDef& index = *indexes.AddCreated();
    index.SetName(u"uk");
    index.SetUnique(true);
    index.SetColumnCount(1);
    index.GetIndexColumn(0).SetFieldName(u"ID");
    // Called once the index is filled in, because the constraint is made from its definition.
    IndexDefToConstraintDef(index, constraints);
    // Lives until the end of the block, so the cursor that made the table is gone before the table
    // is opened below.
    std::unique_ptr<TVLRCursor> cursor = fixture.Database().Handle()->CreateCursor(u"tblKeys", false);
    cursor->CreateTable(&fields, &indexes, &constraints);
  }
  std::unique_ptr<TVLRTable> table = OpenTable(u"tblKeys", u"uk");
  for (const char16_t* id : {u"a", u"b"}) {
    table->Insert();
    table->FieldByName(u"ID").SetAsString(id);
    table->Post();
  }
  table->Insert();
  table->FieldByName(u"ID").SetAsString(u"a");
  const std::string text = DatabaseErrorText([&] { table->Post(); });
  // With start position 0, rfind can match at the beginning only, so this is a prefix test. What
  // the cursor adds after the prefix is left open.
  EXPECT_EQ(text.rfind("Error adding record, table name = tblKeys, InMemory = 0, Temporary = 0", 0), 0u) << text;
  EXPECT_EQ(table->State(), dsInsert);
  // The duplicate is still pending in the insert state. It must be dropped before First, which
  // would otherwise post it again.
  table->Cancel();
  std::vector<std::string> ids;
  for (table->First(); !table->Eof(); table->Next()) ids.push_back(WideToUtf8(table->FieldByName(u"ID").AsString()));
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));
}

}  // namespace vlr_data_set_editing_test
}  // namespace vlr
