// The batch move: committed batches and an abort that keeps them, a run of
// RecordCount records from the current one with the source's position kept,
// the update and delete modes with their counts, mappings, problem and
// key-violation records diverted into their tables, batCopy, and the checks
// that refuse a run before anything moves.
#include "dbengine/components/vlr_batch_move.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_database_error_text.h"
#include "tests/dbengine/components/vlr_data_set_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace vlr_batch_move_test {

using namespace data_set_test;
using components_test::DatabaseErrorText;

// One column for MakeTable; the size matters to the string columns and stays 0 for integers.
struct TColumn {
  WideString Name;
  TVLRAdvancedFieldType Type;
  int32_t Size = 0;
};

// A table of the columns with, when index_column is set, a unique index on it.
void MakeTable(TVLRDatabase& database, WideStringView name, const std::vector<TColumn>& columns,
               WideStringView index_column = u"") {
  TVLRFieldDefs fields;
  TVLRIndexDefs indexes;
  TVLRConstraintDefs constraints;
  for (const TColumn& column : columns) {
    TVLRFieldDef& field = *fields.AddCreated();
    field.SetName(column.Name);
    field.SetFieldDefDataType(column.Type, column.Size);
  }
  if (!index_column.empty()) {
    // Uniqueness is declared twice under the name "key": as an index, which the keyed modes
    // search, and as a constraint that refers to that index by name.
    TVLRIndexDef& index = *indexes.AddCreated();
    index.SetName(u"key");
    index.SetUnique(true);
    index.SetColumnCount(1);
    index.GetIndexColumn(0).SetFieldName(index_column);
    TVLRConstraintDefUnique* unique = constraints.AddUnique();
    unique->SetName(u"key");
    unique->SetIndexName(u"key");
    unique->Columns.push_back({WideString(index_column), 0});
  }
  std::unique_ptr<TVLRCursor> cursor = database.Handle()->CreateCursor(name, false);
  cursor->CreateTable(&fields, &indexes, &constraints);
}

class BatchMoveTest : public ::testing::Test {
 protected:
  BatchMoveTest() {
    // Source and target share one shape, so most tests need no mappings. The unique index on A
    // lets a repeated number count as a key violation.
    MakeTable(fixture_.Database(), u"tblSource", {{u"A", aftInteger}, {u"T", aftString, 20}}, u"A");
    MakeTable(fixture_.Database(), u"tblTarget", {{u"A", aftInteger}, {u"T", aftString, 20}}, u"A");
  }

  // Rows (a, "t<a>") for a in first .. last.
  static void Fill(WideStringView table_name, int32_t first, int32_t last) {
    // The helpers open a table of their own and release it on return, so they leave no open table
    // behind when Execute runs.
    std::unique_ptr<TVLRTable> table = OpenTable(table_name);
    for (int32_t a = first; a <= last; ++a) {
      table->InsertRecord({Variant(a), Variant(WideString(u"t") + Utf8ToWide(std::to_string(a)))});
    }
  }

  // Gives each row as its field texts joined by commas, with a null as an empty text: label t1,
  // number 1 and a null third field read "t1,1,".
  static std::vector<std::string> Rows(WideStringView table_name) {
    std::unique_ptr<TVLRTable> table = OpenTable(table_name);
    std::vector<std::string> rows;
    for (table->First(); !table->Eof(); table->Next()) {
      std::string row;
      for (int32_t i = 0; i < table->FieldCount(); ++i) {
        if (i > 0) row += ",";
        row += WideToUtf8(table->Fields().Fields(i)->AsString());
      }
      rows.push_back(row);
    }
    // Storage order is no part of what a move does.
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  static int32_t Count(WideStringView table_name) { return OpenTable(table_name)->RecordCount(); }

  // A batch move from a closed source to a closed destination table.
  void Prepare(TVLRBatchMode mode, WideStringView source = u"tblSource", WideStringView target = u"tblTarget") {
    // Opened through the helper for its settings, then closed, so a test that wants an open source
    // opens it itself.
    source_ = OpenTable(source);
    source_->Close();
    // Set up by hand and not opened, because for batCopy the destination does not exist yet.
    target_ = std::make_unique<TVLRTable>();
    target_->SetDatabaseName(kAlias);
    target_->SetTableName(target);
    // Only the two tables and the mode are renewed here. Mappings, counts, abort options and table
    // names stay in move_ from an earlier Prepare in the same test.
    move_.SetSource(source_.get());
    move_.SetDestination(target_.get());
    move_.SetMode(mode);
  }

  // Members are destroyed in reverse order: the move goes before the tables it points at, and
  // those before the database they belong to.
  TContainerFixture fixture_;
  std::unique_ptr<TVLRTable> source_;
  std::unique_ptr<TVLRTable> target_;
  TVLRBatchMove move_;
};

TEST_F(BatchMoveTest, TheDefaultsAreThoseOfTheComponent) {
  EXPECT_EQ(move_.GetMode(), batAppend);
  EXPECT_TRUE(move_.GetAbortOnKeyViol());
  EXPECT_TRUE(move_.GetAbortOnProblem());
  EXPECT_TRUE(move_.GetUseTransactions());
  // The expected counts of the next test rest on this batch size. A record count of 0 sets no
  // limit, as its run of all 2500 records shows.
  EXPECT_EQ(move_.GetCommitCount(), 1000);
  EXPECT_EQ(move_.GetRecordCount(), 0);
}

TEST_F(BatchMoveTest, BatchesAreCommittedAndAnAbortKeepsTheCommittedOnes) {
  Fill(u"tblSource", 1, 2500);
  struct TCase {
    int64_t AbortAfter;  // 0: none
    int32_t Kept;
  };
  // With batches of 1000, an abort at report 1500 falls in the second batch, so 1000 records stay
  // and the begun batch is undone. At 2100 two batches are committed and 2000 stay. The last case
  // runs to its end.
  for (const TCase c : {TCase{1500, 1000}, TCase{2100, 2000}, TCase{0, 2500}}) {
    SCOPED_TRACE(c.AbortAfter);
    // The target keeps its rows between cases, and leftovers would both spoil the count and
    // violate the key.
    OpenTable(u"tblTarget")->DeleteVisibleRecords();
    Prepare(batAppend);
    int64_t reports = 0;
    double last_progress = 0;
    move_.OnProgress = [&](TComponent& sender, double progress, TVLRTableOperation operation, bool& abort) {
      EXPECT_EQ(&sender, &move_);
      EXPECT_EQ(operation, tbopBatchAppend);
      last_progress = progress;
      // Counts the report first and then compares, so abort is true at exactly one call. The count
      // starts at 1, so AbortAfter 0 never matches.
      abort = ++reports == c.AbortAfter;
    };
    move_.Execute();
    EXPECT_EQ(Count(u"tblTarget"), c.Kept);
    if (c.AbortAfter == 0) {
      EXPECT_EQ(move_.MovedCount(), 2500);
      EXPECT_DOUBLE_EQ(last_progress, 1.0);
    }
    // Tables that were closed before the run are closed again after it, in the aborted cases too.
    EXPECT_FALSE(source_->GetActive());
    EXPECT_FALSE(target_->GetActive());
  }
}

TEST_F(BatchMoveTest, RecordCountMovesFromTheCurrentRecordAndTheSourceStaysThere) {
  Fill(u"tblSource", 1, 20);
  Prepare(batAppend);
  source_->Open();
  source_->First();
  // Four steps on from record 1 is record 5, so ten records are 5 to 14.
  source_->MoveBy(4);
  ASSERT_EQ(source_->FieldByName(u"A").AsInteger(), 5);
  move_.SetRecordCount(10);
  move_.Execute();
  std::vector<std::string> expected;
  for (int32_t a = 5; a <= 14; ++a) expected.push_back(std::to_string(a) + ",t" + std::to_string(a));
  // Rows sorts as text, which puts "10,t10" before "5,t5"; the expected list needs the same order.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Rows(u"tblTarget"), expected);
  // A source that was open before the run stays open, unlike the closed ones of the test above.
  EXPECT_TRUE(source_->GetActive());
  EXPECT_EQ(source_->FieldByName(u"A").AsInteger(), 5);
}

TEST_F(BatchMoveTest, TheKeyedModesCountWhatTheyMovedAndChanged) {
  Fill(u"tblSource", 1, 5);
  struct TCase {
    TVLRBatchMode Mode;
    int64_t Moved;
    int64_t Changed;
    std::vector<std::string> Target;
  };
  // The target holds 1 to 3 and the source 1 to 5. Update touches the three matches and skips 4
  // and 5; append-update changes three and adds two, so it moves 5; delete removes the three
  // matches and leaves nothing.
  const std::vector<TCase> cases = {
      {batUpdate, 3, 3, {"1,t1", "2,t2", "3,t3"}},
      {batAppendUpdate, 5, 3, {"1,t1", "2,t2", "3,t3", "4,t4", "5,t5"}},
      {batDelete, 3, 3, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Mode));
    {
      // The inner block closes this table before the move opens the same one.
      std::unique_ptr<TVLRTable> target = OpenTable(u"tblTarget");
      target->DeleteVisibleRecords();
      // The text "old" differs from the source's "t1" to "t3", so a row shows whether it was
      // updated.
      for (int32_t a : {1, 2, 3}) target->InsertRecord({Variant(a), Variant(WideString(u"old"))});
    }
    Prepare(c.Mode);
    // The keyed modes find destination records through the active index; without one the run is
    // refused, as the last test checks.
    target_->SetIndexName(u"key");
    // The passes reuse this name and still expect three rows each, so a run must not add to what
    // an earlier one left there.
    move_.SetChangedTableName(u"tblChanged");
    move_.Execute();
    EXPECT_EQ(move_.MovedCount(), c.Moved);
    EXPECT_EQ(move_.ChangedCount(), c.Changed);
    EXPECT_EQ(move_.KeyViolCount(), 0);
    EXPECT_EQ(Rows(u"tblTarget"), c.Target);
    // The changed table holds the destination's records as they were.
    EXPECT_EQ(Rows(u"tblChanged"), (std::vector<std::string>{"1,old", "2,old", "3,old"}));
  }
}

TEST_F(BatchMoveTest, MappingsNameTheFieldsOnEachSide) {
  // The columns stand in another order than in the source, and Spare has no counterpart, so it
  // stays null and shows as the empty text at the end of each row.
  MakeTable(fixture_.Database(), u"tblOther", {{u"Label", aftString, 20}, {u"N", aftInteger}, {u"Spare", aftInteger}});
  Fill(u"tblSource", 1, 2);
  Prepare(batAppend, u"tblSource", u"tblOther");
  // The destination field stands left of the sign and the source field right: N takes A, Label
  // takes T.
  move_.Mappings().Add(u"N=A");
  move_.Mappings().Add(u"Label=T");
  move_.Execute();
  EXPECT_EQ(Rows(u"tblOther"), (std::vector<std::string>{"t1,1,", "t2,2,"}));
}

TEST_F(BatchMoveTest, ProblemsAndKeyViolationsLandInTheirTables) {
  // Four characters here against 20 in the source: "fits" just goes in, while "far too long" with
  // its 12 would have to be trimmed.
  MakeTable(fixture_.Database(), u"tblShort", {{u"A", aftInteger}, {u"T", aftString, 4}}, u"A");
  {
    std::unique_ptr<TVLRTable> source = OpenTable(u"tblSource");
    source->InsertRecord({Variant(int32_t{1}), Variant(WideString(u"fits"))});
    source->InsertRecord({Variant(int32_t{2}), Variant(WideString(u"far too long"))});
    source->InsertRecord({Variant(int32_t{3}), Variant(WideString(u"ok"))});
    std::unique_ptr<TVLRTable> target = OpenTable(u"tblShort");
    target->InsertRecord({Variant(int32_t{3}), Variant(WideString(u"was"))});
  }
  // Aborting: the first problem ends the run with its text, after the
  // records before it.
  Prepare(batAppend, u"tblSource", u"tblShort");
  // Without transactions nothing is rolled back, so record 1 stays in the target although the run
  // raises.
  move_.SetUseTransactions(false);
  EXPECT_EQ(DatabaseErrorText([&] { move_.Execute(); }),
            "Batch move aborted due to problem with fields trimming in destination table");
  EXPECT_EQ(Rows(u"tblShort"), (std::vector<std::string>{"1,fits", "3,was"}));

  {
    std::unique_ptr<TVLRTable> target = OpenTable(u"tblShort");
    // Takes back what the aborted run moved; otherwise record 1 would be a second key violation in
    // the next run.
    ASSERT_TRUE(target->Locate(u"A", Variant(int32_t{1}), {}));
    target->Delete();
  }
  Prepare(batAppend, u"tblSource", u"tblShort");
  move_.SetAbortOnProblem(false);
  move_.SetAbortOnKeyViol(false);
  move_.SetProblemTableName(u"tblProblems");
  move_.SetKeyViolTableName(u"tblKeyViol");
  move_.Execute();
  // 1 moves, 2 is too long, 3 is taken.
  EXPECT_EQ(move_.MovedCount(), 1);
  EXPECT_EQ(move_.ProblemCount(), 1);
  EXPECT_EQ(move_.KeyViolCount(), 1);
  // The refused record 3 does not overwrite the one in the target, which keeps its text "was".
  EXPECT_EQ(Rows(u"tblShort"), (std::vector<std::string>{"1,fits", "3,was"}));
  // The diverted record keeps its full text, not one trimmed to the destination's four characters.
  EXPECT_EQ(Rows(u"tblProblems"), (std::vector<std::string>{"2,far too long"}));
  EXPECT_EQ(Rows(u"tblKeyViol"), (std::vector<std::string>{"3,ok"}));

  // Aborting on the key violation names the post's error.
  Prepare(batAppend, u"tblSource", u"tblShort");
  // Record 1 is in the target by now, so the source's first record already violates the key.
  // AbortOnProblem is still false from the run before.
  move_.SetAbortOnKeyViol(true);
  const std::string text = DatabaseErrorText([&] { move_.Execute(); });
  // Finding the text at position 0 checks the prefix only; what follows is the engine's own
  // message.
  EXPECT_EQ(text.rfind("Batch move aborted due to key violation in destination table. Error message: ", 0), 0u)
      << text;
}

TEST_F(BatchMoveTest, CopyCreatesTheDestinationWithTheMappedFields) {
  Fill(u"tblSource", 1, 3);
  Prepare(batCopy, u"tblSource", u"tblCopy");
  move_.Mappings().Add(u"Number=A");
  // A mapping without a sign uses the same name on both sides, while the one above renames A to
  // Number.
  move_.Mappings().Add(u"T");
  move_.Execute();
  std::unique_ptr<TVLRTable> copy = OpenTable(u"tblCopy");
  ASSERT_EQ(copy->FieldCount(), 2);
  EXPECT_EQ(copy->Fields().Fields(0)->FieldName(), u"Number");
  EXPECT_EQ(copy->Fields().Fields(1)->FieldName(), u"T");
  EXPECT_EQ(Rows(u"tblCopy"), (std::vector<std::string>{"1,t1", "2,t2", "3,t3"}));
}

// The temporary database takes no transactions: with them a move into one
// of its tables stops with 10831 before its first record; without, it moves,
// and the table it made opens again by its name once its destination is closed.
TEST_F(BatchMoveTest, ATemporaryDestinationMovesOnlyWithoutTransactions) {
  Fill(u"tblSource", 1, 3);
  // The refused run comes first, so the second also shows that it left the name tmpCopy usable.
  for (bool transactions : {true, false}) {
    SCOPED_TRACE(transactions);
    Prepare(batCopy, u"tblSource", u"tmpCopy");
    target_->SetDatabaseName("");
    target_->SetTemporary(true);
    move_.SetUseTransactions(transactions);
    if (transactions) {
      EXPECT_EQ(test_util::FailureCode([&] { move_.Execute(); }), 10831);
      EXPECT_EQ(move_.MovedCount(), 0);
    } else {
      move_.Execute();
      EXPECT_EQ(move_.MovedCount(), 3);
      target_->Close();
      // A separate component opens the table, so the count comes from the stored table and not
      // from the state of target_.
      TVLRTable again;
      again.SetTemporary(true);
      again.SetTableName(target_->GetTableName());
      again.Open();
      EXPECT_EQ(again.RecordCount(), 3);
    }
  }
}

TEST_F(BatchMoveTest, ARunIsRefusedBeforeAnythingMoves) {
  Fill(u"tblSource", 1, 3);
  struct TCase {
    const char* Name;
    std::function<void()> Set;
    std::string Text;
  };
  // The lambdas run only after Prepare in the loop below. While this list is built target_ is
  // still null, so target_.get() must stay inside its lambda.
  const std::vector<TCase> cases = {
      {"no source", [&] { move_.SetSource(nullptr); }, "Invalid batch move parameters"},
      {"no destination", [&] { move_.SetDestination(nullptr); }, "Invalid batch move parameters"},
      {"the same component", [&] { move_.SetSource(target_.get()); }, "Invalid batch move parameters"},
      {"the same table through another component",
       [&] {
         // The names differ only in case, yet both sides count as one table, which a move must
         // refuse.
         source_->SetTableName(u"TBLTARGET");
       },
       "Invalid batch move parameters"},
      {"a mapping of a missing source field", [&] { move_.Mappings().Add(u"A=Missing"); },
       "Invalid batch move parameters"},
      {"a mapping of a missing destination field", [&] { move_.Mappings().Add(u"Missing=A"); },
       "Invalid batch move parameters"},
      {"commit count 0", [&] { move_.SetCommitCount(0); }, "Invalid batch move commit count"},
      {"update without an active index", [&] { move_.SetMode(batUpdate); },
       "Invalid batch move - destination table should have active index for this mode"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Prepare(batAppend);
    // Prepare does not reset these two, so without it a bad mapping or a commit count of 0 would
    // carry over and decide the next case's message.
    move_.Mappings().Clear();
    move_.SetCommitCount(1000);
    c.Set();
    EXPECT_EQ(DatabaseErrorText([&] { move_.Execute(); }), c.Text);
    // Checks that the refusal left no record behind and the destination closed, whichever setting
    // was spoilt.
    EXPECT_EQ(Count(u"tblTarget"), 0);
    EXPECT_FALSE(target_->GetActive());
  }
}

}  // namespace vlr_batch_move_test
}  // namespace vlr
