// Copying every record of one dataset into a table component: refused rows,
// aborts, progress steps and the auto-increment values of an import.
#include "dbengine/components/vlr_record_copy.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "dbengine/components/vlr_definition_conversions.h"
#include "dbengine/components/vlr_table.h"
#include "platform/db/numeric_fields.h"
#include "platform/rtl/sysutils.h"
#include "tests/dbengine/components/vlr_data_set_test_util.h"
#include "tests/platform/db/support/test_memory_data_set.h"

namespace vlr {
namespace vlr_record_copy_test {

using namespace data_set_test;

// tblKeys: ID text with a unique key; tblCounter: N auto-increment of the
// increment given, Name.
void CreateTables(TVLRDatabase& database, int64_t increment) {
  {
    // The block keeps these definition lists apart from those of tblCounter below, which use the
    // same names and must start empty.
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
    // The unique index is also entered as a constraint, and both lists go to CreateTable. A second
    // row with the same ID is then refused, which the tests of refused rows need.
    IndexDefToConstraintDef(index, constraints);
    database.Handle()->CreateCursor(u"tblKeys", false)->CreateTable(&fields, &indexes, &constraints);
  }
  TVLRFieldDefs fields;
  TVLRIndexDefs indexes;
  TVLRConstraintDefs constraints;
  TVLRFieldDef& counter = *fields.AddCreated();
  counter.SetName(u"N");
  counter.SetFieldDefDataType(aftAutoIncLargeint, 0);
  counter.SetAutoincIncrement(increment);
  // The minimum lies below zero so that the imported -3 and the -4 that follows it are within the
  // counter's range.
  counter.SetAutoincMinValue(-1000);
  // The starting points, 0 going up and 100 going down, are well away from the 18 and -4 expected
  // after an import. A counter that ignored the imported values would therefore be noticed.
  counter.SetAutoincInitialValue(increment > 0 ? 0 : 100);
  TVLRFieldDef& name = *fields.AddCreated();
  name.SetName(u"Name");
  name.SetFieldDefDataType(aftString, 20);
  database.Handle()->CreateCursor(u"tblCounter", false)->CreateTable(&fields, &indexes, &constraints);
}

// Reads one field of every record as text, in the table's current order, and leaves the table at
// its end.
std::vector<std::string> Ids(TDataSet& table, WideStringView field) {
  std::vector<std::string> ids;
  for (table.First(); !table.Eof(); table.Next()) ids.push_back(WideToUtf8(table.FieldByName(field).AsString()));
  return ids;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class RecordCopyTest : public ::testing::Test {
 protected:
  RecordCopyTest() { CreateTables(fixture_.Database(), 1); }

  TContainerFixture fixture_;
};

TEST_F(RecordCopyTest, ARefusedRowIsReportedAndTheOthersAreCopied) {
  TTestMemoryDataSet source({{u"ID", ftString, 20}});
  source.Open();
  for (const char16_t* id : {u"a", u"b", u"c"}) source.AppendRecord({Variant(WideString(id))});
  std::unique_ptr<TVLRTable> destination = OpenTable(u"tblKeys", u"uk");
  // This row is already there when the copy starts, so the source's second row, also "b", violates
  // the unique key.
  destination->InsertRecord({Variant(WideString(u"b"))});
  source.First();
  // The source is put on record 2 before the copy, so that the last check can tell whether its
  // position was restored.
  source.Next();
  WideString errors;
  CopyDataSetRecords(source, *destination, false, tbopCopy, true, nullptr, errors);
  const std::string text = WideToUtf8(errors);
  EXPECT_EQ(Count(text, "was not imported"), 1u) << text;
  // Records are numbered from 1 in the message, so "b", the second row, is reported as #2.
  EXPECT_EQ(text.rfind("Error copying table. Record #2 was not imported due to error: ", 0), 0u) << text;
  // The table is open on the index uk, so the rows come back sorted by ID although "b" was
  // inserted first.
  EXPECT_EQ(Ids(*destination, u"ID"), (std::vector<std::string>{"a", "b", "c"}));
  // A refused row must not leave the destination in its insert state, or the following rows could
  // not be added properly.
  EXPECT_EQ(destination->State(), dsBrowse);
  // The source is back on its record.
  source.Next();
  EXPECT_EQ(source.FieldByName(u"ID").AsString(), u"c");
}

// In batches (a database being rebuilt), every row arrives, a refused row
// in the middle of a batch takes none of its batch's other rows with it,
// and no transaction is left open.
TEST_F(RecordCopyTest, BatchedRowsAllArriveAndARefusedRowTakesNoOther) {
  TTestMemoryDataSet source({{u"ID", ftString, 20}});
  source.Open();
  // Two and a half batches: the last one is never filled, so its rows arrive only if the remainder
  // is committed at the end as well.
  const int32_t rows = kCopyBatchRows * 2 + kCopyBatchRows / 2;
  // A third of the way into the second batch, so the refused row has accepted rows of its own
  // batch both before and after it.
  const int32_t refused = kCopyBatchRows + kCopyBatchRows / 3;
  std::vector<std::string> expected;
  for (int32_t i = 0; i < rows; ++i) {
    // Starting from 100000 gives every number six digits. Text order under the index then equals
    // the order of insertion, which names such as r9 and r10 would break.
    const std::string id = "r" + std::to_string(100000 + i);
    source.AppendRecord({Variant(Utf8ToWide(id))});
    expected.push_back(id);
  }
  std::unique_ptr<TVLRTable> destination = OpenTable(u"tblKeys", u"uk");
  destination->InsertRecord({Variant(Utf8ToWide(expected[static_cast<size_t>(refused)]))});
  WideString errors;
  // Unlike the other calls, this one also passes the database, whose transactions hold the
  // batches.
  CopyDataSetRecords(source, *destination, false, tbopRestructure, true, nullptr, errors, &fixture_.Database());
  const std::string text = WideToUtf8(errors);
  EXPECT_EQ(Count(text, "was not imported"), 1u) << text;
  // refused counts from 0 and the message from 1, hence the added 1.
  EXPECT_EQ(text.rfind("Error copying table. Record #" + std::to_string(refused + 1) + " was not imported", 0), 0u)
      << text;
  EXPECT_FALSE(fixture_.Database().InTransaction());
  EXPECT_EQ(Ids(*destination, u"ID"), expected);
}

TEST_F(RecordCopyTest, ProgressGrowsByWholePercentsAndAnAbortAtZeroCopiesNothing) {
  TTestMemoryDataSet source({{u"ID", ftString, 20}});
  source.Open();
  constexpr int kRows = 250;
  for (int i = 0; i < kRows; ++i) source.AppendRecord({Variant(WideString(u"r" + IntToStr(i)))});
  std::unique_ptr<TVLRTable> destination = OpenTable(u"tblKeys", u"uk");
  std::vector<double> reported;
  bool abort_at_zero = true;
  destination->OnProgress = [&](TVLRTable&, double progress, TVLRTableOperation operation, bool& abort) {
    EXPECT_EQ(operation, tbopExport);
    reported.push_back(progress);
    // The abort is requested only at the first report, 0, which comes before any row is copied.
    // The single entry in reported shows that no further report follows it.
    abort = abort_at_zero && progress == 0;
  };
  WideString errors;
  CopyDataSetRecords(source, *destination, false, tbopExport, false, nullptr, errors);
  EXPECT_EQ(errors, u"Operation aborted");
  EXPECT_EQ(destination->RecordCount(), 0);
  EXPECT_EQ(reported, std::vector<double>{0});
  abort_at_zero = false;
  reported.clear();
  // The same errors variable is passed again: the message of the aborted copy has to be replaced,
  // not added to.
  CopyDataSetRecords(source, *destination, false, tbopExport, false, nullptr, errors);
  EXPECT_EQ(errors, u"");
  EXPECT_EQ(destination->RecordCount(), kRows);
  // 0, then every record number past the first whose share grows a whole
  // percent, then 100.
  std::vector<double> expected{0};
  int last = 0;
  // With 250 rows, record 2 gives 0.8 and is not reported, record 3 gives 1.2 and is, record 4
  // gives 1.6 and is not, record 5 gives 2. Record 250 gives 100, and record 251 gives 100.4,
  // which adds no whole percent. The closing 100 is added separately, so 100 appears twice.
  for (int record_no = 2; record_no <= kRows + 1; ++record_no) {
    // The values are compared exactly below, so this expression must yield the same doubles as the
    // copy. Another order of multiplying and dividing could differ in the last bit.
    const double progress = record_no * 100.0 / kRows;
    if (static_cast<int>(std::floor(progress)) > last) {
      last = static_cast<int>(std::floor(progress));
      expected.push_back(progress);
    }
  }
  expected.push_back(100);
  EXPECT_EQ(reported, expected);
}

// tblValues: A text (5), W wide text (5), I integer.
void CreateValuesTable(TVLRDatabase& database) {
  TVLRFieldDefs fields;
  TVLRIndexDefs indexes;
  TVLRConstraintDefs constraints;
  for (const auto& [name, type, size] : {std::tuple{u"A", aftString, 5}, std::tuple{u"W", aftWideString, 5},
                                         std::tuple{u"I", aftInteger, 0}}) {
    TVLRFieldDef& field = *fields.AddCreated();
    field.SetName(name);
    field.SetFieldDefDataType(type, size);
  }
  database.Handle()->CreateCursor(u"tblValues", false)->CreateTable(&fields, &indexes, &constraints);
}

// Values of the destination's own form and size arrive as they were: a text
// that fills its column, an empty one, a short one after a longer one,
// characters beyond ASCII, the integer extremes, NULL.
TEST_F(RecordCopyTest, ValuesOfTheSameFormAndSizeArriveWhole) {
  CreateValuesTable(fixture_.Database());
  struct TRow {
    const char16_t* A;  // nullptr: NULL
    const char16_t* W;
    std::optional<int32_t> I;
  };
  const std::vector<TRow> rows = {
      {u"abcde", u"\u03B1\u03B2\u03B3\u03B4\u03B5", INT32_MAX},
      {u"", u"", INT32_MIN},
      {u"x", u"y", 0},
      {u"caf\u00E9", u"\u00E9\u20AC", -1},
      {nullptr, nullptr, std::nullopt},
  };
  // Keeps NULL and an empty text apart in the source: only nullptr becomes a NULL variant.
  const auto text = [](const char16_t* value) { return value != nullptr ? Variant(WideString(value)) : Variant::Null(); };
  TTestMemoryDataSet source({{u"A", ftString, 5}, {u"W", ftWideString, 5}, {u"I", ftInteger}});
  source.Open();
  for (const TRow& row : rows) source.AppendRecord({text(row.A), text(row.W), row.I ? Variant(*row.I) : Variant::Null()});
  std::unique_ptr<TVLRTable> destination = OpenTable(u"tblValues");
  WideString errors;
  CopyDataSetRecords(source, *destination, false, tbopCopy, true, nullptr, errors);
  EXPECT_EQ(errors, u"");
  // The count has to match before the walk below, which moves the table once for each expected
  // row.
  ASSERT_EQ(destination->RecordCount(), static_cast<int32_t>(rows.size()));
  destination->First();
  for (const TRow& row : rows) {
    SCOPED_TRACE("row " + std::to_string(destination->RecNo()));
    for (const auto& [name, value] : {std::pair{u"A", row.A}, std::pair{u"W", row.W}}) {
      const TField& field = destination->FieldByName(name);
      // Both nullptr and "" lead to an empty expected text here, although the source holds them as
      // different values.
      const WideString expected = value != nullptr ? WideString(value) : WideString();
      // The table keeps an empty text as NULL.
      EXPECT_EQ(field.IsNull(), expected.empty()) << WideToUtf8(name);
      EXPECT_EQ(field.AsString(), expected) << WideToUtf8(name);
    }
    const TField& number = destination->FieldByName(u"I");
    EXPECT_EQ(number.IsNull(), !row.I.has_value());
    if (row.I) {
      EXPECT_EQ(number.AsInteger(), *row.I);
    }
    destination->Next();
  }
}

// A range the destination's field sets still refuses a value outside it.
TEST_F(RecordCopyTest, TheDestinationFieldsRangeStillHolds) {
  CreateValuesTable(fixture_.Database());
  TTestMemoryDataSet source({{u"I", ftInteger}});
  source.Open();
  for (const int32_t i : {5, 20}) source.AppendRecord({Variant(i)});
  std::unique_ptr<TVLRTable> destination = OpenTable(u"tblValues");
  auto* field = dynamic_cast<TIntegralField*>(&destination->FieldByName(u"I"));
  ASSERT_NE(field, nullptr);
  // The limit is set on the field object of the open table component, not in the table's
  // definition, so only a copy that respects that object can refuse the value.
  field->MaxValue = 10;
  WideString errors;
  CopyDataSetRecords(source, *destination, false, tbopCopy, true, nullptr, errors);
  // The second record carries 20, above the limit of 10, and has to be reported under its number.
  EXPECT_NE(WideToUtf8(errors).find("Record #2"), std::string::npos) << WideToUtf8(errors);
  std::vector<int32_t> copied;
  for (destination->First(); !destination->Eof(); destination->Next()) {
    // NULLs are passed over, so the comparison is about the values that arrived: 5 but not 20.
    if (!destination->FieldByName(u"I").IsNull()) copied.push_back(destination->FieldByName(u"I").AsInteger());
  }
  EXPECT_EQ(copied, std::vector<int32_t>{5});
}

// The parameter is the counter's increment, 1 or -1. It decides which way the counter runs and
// thus which imported value is the extreme one.
class AutoincCopyTest : public ::testing::TestWithParam<int64_t> {
 protected:
  AutoincCopyTest() { CreateTables(fixture_.Database(), GetParam()); }

  TContainerFixture fixture_;
};

TEST_P(AutoincCopyTest, AnImportKeepsTheValuesAndSetsTheExtremeAsTheLastValue) {
  TTestMemoryDataSet source({{u"N", ftLargeint}, {u"Name", ftString, 20}});
  source.Open();
  // The largest value stands in the middle and the smallest at the end. For an increment of 1 it
  // is therefore not enough to take the value of the last row.
  for (int64_t n : {5, 17, -3}) source.AppendRecord({Variant(n), Variant(WideString(u"n" + IntToStr(n)))});
  std::unique_ptr<TVLRTable> destination = OpenTable(u"tblCounter");
  WideString errors;
  CopyDataSetRecords(source, *destination, true, tbopImport, true, nullptr, errors);
  EXPECT_EQ(errors, u"");
  // The imported numbers are kept as they are, in the source's order, instead of being replaced by
  // newly counted ones.
  EXPECT_EQ(Ids(*destination, u"N"), (std::vector<std::string>{"5", "17", "-3"}));
  // The next row goes on from the extreme copied.
  destination->Insert();
  // Only Name is set, so the table has to supply N itself when the row is posted.
  destination->FieldByName(u"Name").SetAsString(u"next");
  destination->Post();
  // Counting up, the extreme is 17 and the next value 17 + 1 = 18. Counting down, it is -3 and the
  // next value -3 - 1 = -4.
  EXPECT_EQ(destination->FieldByName(u"N").AsLargeInt(), GetParam() > 0 ? 18 : -4);
}

INSTANTIATE_TEST_SUITE_P(Increments, AutoincCopyTest, ::testing::Values(int64_t{1}, int64_t{-1}));

}  // namespace vlr_record_copy_test
}  // namespace vlr
