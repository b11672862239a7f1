/*
 * Drives a table object through a cursor in three areas: stepping and numbering rows, changing the
 * rows a cursor sees, and carrying BLOB values in record buffers. The navigation tests place the
 * cursor by its position flags or a record number and compare the ids it passes with the order of
 * the inserted (a, b) pairs. The bulk tests apply one change to the table and to a map of rows,
 * then compare the two. The BLOB tests insert no row: a value goes through a stream into the
 * current record buffer and back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/tables/vlr_blob_slot.h"
#include "dbengine/tables/vlr_cursor_blob_stream.h"
#include "dbengine/tables/vlr_table_data.h"
#include "tests/dbengine/tables/support/vlr_test_expression.h"
#include "tests/dbengine/tables/vlr_table_records_fixture.h"

namespace vlr::tables_test {
namespace {

using test_support::TTestExpression;
using test_support::TTestOperator;
using test_util::FailureCode;

// The caller owns the variant. Written as *IntValue(0) inside a call, it lives until that full
// statement ends, so no pointer to it may be kept.
std::unique_ptr<TVLRVariant> IntValue(int32_t value) {
  auto variant = std::make_unique<TVLRVariant>(bftSignedInt32);
  variant->SetAsInteger(value);
  return variant;
}

class NavigationTest : public RecordsTest {
 protected:
  // The ids the cursor passes stepping in mode from where it stands.
  std::vector<int32_t> Walk(TVLRGetRecordMode mode) {
    // GetRecordBuffer steps the cursor and fills its buffer, from which the id is read. An answer
    // other than grrOK ends the loop, so a failed read shows as missing ids.
    std::vector<int32_t> ids;
    while (table_->GetRecordBuffer(cursor_, mode) == grrOK) ids.push_back(*GetInt(cursor_.CurrentRecordBuffer(), kId));
    return ids;
  }
  // Only the flags change; CurrentRecordID keeps its old value. Both are set because a forward
  // walk that ran off the end leaves LastPosition true, and the cursor would otherwise be marked
  // as being at both ends.
  void First() {
    cursor_.FirstPosition = true;
    cursor_.LastPosition = false;
  }
  void Last() {
    cursor_.FirstPosition = false;
    cursor_.LastPosition = true;
  }
};

// Ids 1 to 4 have the pairs (3,0), (1,5), (2,1) and (1,2). ByAB sorts them as (1,2), (1,5), (2,1),
// (3,0), which gives ids 4, 2, 3, 1.
TEST_F(NavigationTest, StepsInStorageAndIndexOrderBothWays) {
  Insert(1, 3, 0);
  Insert(2, 1, 5);
  Insert(3, 2, 1);
  Insert(4, 1, 2);
  First();
  EXPECT_EQ(Walk(grmNext), (std::vector<int32_t>{1, 2, 3, 4}));
  // Running off the end leaves the cursor past the last row, so the backward walk starts with row
  // 4 without a call of Last.
  EXPECT_TRUE(cursor_.LastPosition);
  EXPECT_EQ(Walk(grmPrior), (std::vector<int32_t>{4, 3, 2, 1}));
  cursor_.SetIndexID(IndexID(u"ByAB"));
  First();
  EXPECT_EQ(Walk(grmNext), (std::vector<int32_t>{4, 2, 3, 1}));
  Last();
  EXPECT_EQ(Walk(grmPrior), (std::vector<int32_t>{1, 3, 2, 4}));
  // A row that cannot be read answers grrError instead of raising.
  cursor_.SetIndexID(-1);
  cursor_.CurrentRecordID = {99, 0};
  EXPECT_EQ(table_->GetRecordBuffer(cursor_, grmCurrent), grrError);
}

// The filter a <> 0 hides ids 3 and 6, whose i % 3 is 0. The others sort in ByAB as (1,1), (1,4),
// (2,2), (2,5), that is ids 1, 4, 2, 5.
TEST_F(NavigationTest, ARestrictedViewMovesThroughItsVisibleRows) {
  for (int32_t i = 1; i <= 6; ++i) Insert(i, i % 3, i);
  TTestExpression filter(&cursor_);
  filter.AddCondition(u"a", TTestOperator::NotEqual, *IntValue(0));
  cursor_.SetFilterExpression(&filter);
  cursor_.SetIndexID(IndexID(u"ByAB"));
  First();
  EXPECT_EQ(Walk(grmNext), (std::vector<int32_t>{1, 4, 2, 5}));
  // The test did not switch the bitmap on: the walk under a filter did, and the count and record
  // numbers below are those of the restricted view.
  EXPECT_TRUE(bitmap_->Active());
  EXPECT_EQ(table_->GetRecordCount(cursor_, false), 4);
  EXPECT_EQ(Walk(grmPrior), (std::vector<int32_t>{5, 2, 4, 1}));
  // Record numbers within the view; a number past the end is the last row.
  table_->SetRecNo(cursor_, 3);
  EXPECT_EQ(table_->GetRecNo(cursor_), 3);
  ASSERT_EQ(table_->GetRecordBuffer(cursor_, grmCurrent), grrOK);
  EXPECT_EQ(GetInt(cursor_.CurrentRecordBuffer(), kId), 2);
  table_->SetRecNo(cursor_, 40);
  EXPECT_EQ(table_->GetRecNo(cursor_), 4);
  First();
  EXPECT_EQ(table_->GetRecNo(cursor_), -1);
  // The filter is local to the test while cursor_ belongs to the fixture and outlives it, so the
  // pointer is taken back and the set gathered under it is switched off.
  cursor_.SetFilterExpression(nullptr);
  bitmap_->SetActive(false);
}

// The visible set after the cursor's own inserts and updates: a new or
// changed row takes its place in the cursor's index, a row leaving the view
// is hidden and the cursor moves on.
TEST_F(NavigationTest, TheViewFollowsTheCursorsOwnChanges) {
  for (int32_t i = 1; i <= 4; ++i) Insert(i, i % 3, i);  // a: 1 2 0 1
  TTestExpression filter(&cursor_);
  filter.AddCondition(u"a", TTestOperator::NotEqual, *IntValue(0));
  cursor_.SetFilterExpression(&filter);
  cursor_.SetIndexID(IndexID(u"ByAB"));
  First();
  // Id 3 with a = 0 is hidden. The walk also gathers the visible set that the visibility updates
  // below have to keep current.
  ASSERT_EQ(Walk(grmNext), (std::vector<int32_t>{1, 4, 2}));
  // Visible: it joins between its neighbours in ByAB.
  void* before = cursor_.SavePosition();
  // The position is saved before this call, because Insert builds the row in the cursor's current
  // record buffer and leaves the cursor on it. With (1,9), id 5 belongs between id 4 (1,4) and id
  // 2 (2,2).
  Insert(5, 1, 9);
  table_->UpdateVisibilityAfterInsert(cursor_, before);
  cursor_.FreePosition(before);
  // Not visible: the cursor goes back where it was.
  table_->SetRecNo(cursor_, 1);
  before = cursor_.SavePosition();
  const TVLRRecordID was = cursor_.CurrentRecordID;
  // a = 0 fails the filter. The insert leaves the cursor on row 6, so the visibility update has to
  // bring it back to the saved row.
  Insert(6, 0, 0);
  table_->UpdateVisibilityAfterInsert(cursor_, before);
  cursor_.FreePosition(before);
  EXPECT_EQ(cursor_.CurrentRecordID, was);
  First();
  EXPECT_EQ(Walk(grmNext), (std::vector<int32_t>{1, 4, 5, 2}));
  // Row 1 moves behind row 2; row 4 leaves the view.
  auto update = [&](int32_t rec_no, int32_t a) {
    table_->SetRecNo(cursor_, rec_no);
    ASSERT_EQ(table_->GetRecordBuffer(cursor_, grmCurrent), grrOK);
    // The unchanged row is copied to the edit buffer before a is set in the current one, so both
    // old and new values are at hand for the update. In the other order the two buffers would be
    // equal.
    std::copy_n(cursor_.CurrentRecordBuffer(), cursor_.RecordBufferSize(), cursor_.EditRecordBuffer());
    SetInt(cursor_, cursor_.CurrentRecordBuffer(), kA, a);
    table_->UpdateRecord(cursor_);
    table_->UpdateVisibilityAfterUpdate(cursor_);
  };
  // Row 1 goes from (1,1) to (3,1), behind (2,2), and becomes the last. Row 4 is then number 1,
  // which is why the next update names number 1 again.
  update(1, 3);
  First();
  EXPECT_EQ(Walk(grmNext), (std::vector<int32_t>{4, 5, 2, 1}));
  update(1, 0);
  EXPECT_EQ(IdOf(cursor_.CurrentRecordID), 5);
  First();
  EXPECT_EQ(Walk(grmNext), (std::vector<int32_t>{5, 2, 1}));
  cursor_.SetFilterExpression(nullptr);
  bitmap_->SetActive(false);
}

// Without a filter the numbers count the whole table. ByAB sorts (1,5), (2,1), (3,0), so number 3
// is id 1 there. Number 7 lies past the end and becomes 3; a cursor beyond the last row has no
// number and answers -1.
TEST_F(NavigationTest, RecordNumbersInStorageAndIndexOrder) {
  Insert(1, 3, 0);
  Insert(2, 1, 5);
  Insert(3, 2, 1);
  table_->SetRecNo(cursor_, 2);
  EXPECT_EQ(IdOf(cursor_.CurrentRecordID), 2);
  EXPECT_EQ(table_->GetRecNo(cursor_), 2);
  cursor_.SetIndexID(IndexID(u"ByAB"));
  table_->SetRecNo(cursor_, 3);
  EXPECT_EQ(IdOf(cursor_.CurrentRecordID), 1);
  EXPECT_EQ(table_->GetRecNo(cursor_), 3);
  table_->SetRecNo(cursor_, 7);
  EXPECT_EQ(table_->GetRecNo(cursor_), 3);
  Last();
  EXPECT_EQ(table_->GetRecNo(cursor_), -1);
}

TEST_F(NavigationTest, LocateAndFindKeyMoveOnlyWhenFound) {
  Insert(1, 3, 0);
  const TVLRRecordID second = Insert(2, 1, 5);
  Insert(3, 1, 9);
  First();
  TTestExpression expression(&cursor_);
  expression.AddCondition(u"b", TTestOperator::Equal, *IntValue(5));
  ASSERT_TRUE(table_->Locate(cursor_, &expression));
  EXPECT_EQ(cursor_.CurrentRecordID, second);
  EXPECT_EQ(GetInt(cursor_.CurrentRecordBuffer(), kId), 2);
  TTestExpression missing(&cursor_);
  missing.AddCondition(u"b", TTestOperator::Equal, *IntValue(6));
  // A known record id is set by hand, so that a move by the failing search would show.
  cursor_.CurrentRecordID = {1, 0};
  EXPECT_FALSE(table_->Locate(cursor_, &missing));
  EXPECT_EQ(cursor_.CurrentRecordID, (TVLRRecordID{1, 0}));
  cursor_.SetIndexID(IndexID(u"ByAB"));
  cursor_.SetKeyBuffer(static_cast<uint8_t*>(Key(1, 9)));
  cursor_.SetKeyFieldCount(2);
  ASSERT_TRUE(table_->FindKey(cursor_, scEqual));
  EXPECT_EQ(IdOf(cursor_.CurrentRecordID), 3);
  // The key buffer still holds (1,9), but with one key field just a = 1 is compared. Greater then
  // passes over both rows with a = 1 and finds (3,0), id 1.
  cursor_.SetKeyFieldCount(1);
  ASSERT_TRUE(table_->FindKey(cursor_, scGreater));
  EXPECT_EQ(IdOf(cursor_.CurrentRecordID), 1);
  cursor_.SetKeyBuffer(static_cast<uint8_t*>(Key(4)));
  EXPECT_FALSE(table_->FindKey(cursor_, scGreaterEqual));
  EXPECT_EQ(IdOf(cursor_.CurrentRecordID), 1);
  // keys_ owns the buffer and is destroyed before cursor_, as members go in reverse order of
  // declaration, so the cursor gives the pointer up here.
  cursor_.SetKeyBuffer(nullptr);
}

}  // namespace
}  // namespace vlr::tables_test

namespace vlr::tables_test {
namespace {

// ---- bulk changes -------------------------------------------------------------------------

struct TModelRow {
  // Fill sets it equal to the map key. A test that changes the id writes the new one here and
  // leaves the key as it was.
  int32_t Id;
  MaybeInt A;
  int32_t B;
};

// model_ holds the values each row should have, by id. A test changes it by hand, lets the table
// make the bulk change, and compares it with what Stored reads back.
class BulkTest : public RecordsTest {
 protected:
  // Ids start at 0 on each call, so the table must not hold them yet, as ById is unique. Braces
  // evaluate their parts from left to right, which fixes the order of the random draws. a is NULL
  // or 0 to 3, b is 0 to 4 and not NULL.
  void Fill(std::mt19937& random, int32_t count) {
    for (int32_t id = 0; id < count; ++id) {
      const TModelRow row{id, random() % 6 == 0 ? MaybeInt() : MaybeInt(static_cast<int32_t>(random() % 4)),
                          static_cast<int32_t>(random() % 5)};
      Insert(row.Id, row.A, row.B);
      model_[id] = row;
    }
  }
  // Goes through the row store and not the cursor's view, so a filter or bitmap still set cannot
  // hide a wrong row. id and b are dereferenced and must not be NULL.
  std::map<int32_t, TModelRow> Stored() const {
    std::map<int32_t, TModelRow> rows;
    for (const TVLRRecordID& record_id : table_->Rows().LiveRecordIDs()) {
      const uint8_t* row = table_->Rows().Row(record_id);
      rows[*GetInt(row, kId)] = {*GetInt(row, kId), GetInt(row, kA), *GetInt(row, kB)};
    }
    return rows;
  }
  // Equal sizes and each key of x found in y mean that both hold the same keys. The id is compared
  // as the map key, not by the Id member. Two NULLs count as equal.
  static bool Same(const std::map<int32_t, TModelRow>& x, const std::map<int32_t, TModelRow>& y) {
    if (x.size() != y.size()) return false;
    for (const auto& [id, row] : x) {
      const auto other = y.find(id);
      if (other == y.end() || other->second.A != row.A || other->second.B != row.B) return false;
    }
    return true;
  }

  std::map<int32_t, TModelRow> model_;
};

// Deleting and changing what the cursor sees, in storage and index order,
// with and without a filter (the filter b >= 2), against a model.
TEST_F(BulkTest, DeleteAndUpdateTheVisibleRowsLikeTheModel) {
  struct Case {
    const char* name;
    bool filtered;
    bool by_index;
    bool update;
  };
  const Case cases[] = {
      {"delete all in storage order", false, false, false}, {"delete all in index order", false, true, false},
      {"delete filtered in index order", true, true, false}, {"delete filtered", true, false, false},
      {"update all in index order", false, true, true},     {"update filtered in index order", true, true, true},
      {"update all in storage order", false, false, true},
  };
  std::mt19937 random(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    table_->Rows().Empty(1);
    model_.clear();
    Fill(random, 30);
    table_->ConstraintCalls.clear();
    TTestExpression filter(&cursor_);
    filter.AddCondition(u"b", TTestOperator::GreaterEqual, *IntValue(2));
    cursor_.SetFilterExpression(c.filtered ? &filter : nullptr);
    // A set gathered under the previous case's filter must not be taken for this one's.
    bitmap_->SetActive(false);
    cursor_.SetIndexID(c.by_index ? IndexID(u"ByAB") : -1);
    int32_t visible = 0;
    for (auto it = model_.begin(); it != model_.end();) {
      const bool shown = !c.filtered || it->second.B >= 2;
      visible += shown ? 1 : 0;
      if (shown && !c.update) {
        it = model_.erase(it);
        continue;
      }
      // The new a moves the row to the end of ByAB, the cursor's order.
      if (shown) it->second.A = 9;
      ++it;
    }
    if (c.update) {
      TVLRWideStringList names(0, 10, 100);
      names.Add(u"a", false);
      TVLRVariant value(bftSignedInt32);
      value.SetAsInteger(9);
      const std::vector<TVLRVariant*> values{&value};
      table_->UpdateVisibleRecords(cursor_, names, values, false);
      EXPECT_EQ(static_cast<int32_t>(table_->ConstraintCalls.size()), visible);
    } else {
      table_->DeleteVisibleRecords(cursor_);
    }
    EXPECT_TRUE(Same(Stored(), model_));
    const std::string kind = c.update ? "UpdateRecord" : "DeleteRecord";
    // The final rows would not show a row handled twice, since setting a to 9 again changes
    // nothing. The number of index calls does: a scan in ByAB order could meet a row again after
    // its new key has moved it to the end.
    EXPECT_EQ(std::count_if(table_->Indexes().Calls.begin(), table_->Indexes().Calls.end(),
                            [&](const std::string& call) { return call.rfind(kind, 0) == 0; }),
              visible);
    table_->Indexes().Calls.clear();
    cursor_.SetFilterExpression(nullptr);
    bitmap_->SetActive(false);
  }
}

// An index none of whose columns the change sets is not asked to move any
// row: each row's change names only the indexes over the columns set, and
// the rows end as the model's.
TEST_F(BulkTest, AnUpdateAsksOnlyTheIndexesOverItsColumns) {
  std::mt19937 random(11);
  Fill(random, 6);
  struct Case {
    std::vector<const char16_t*> columns;
    std::vector<const char16_t*> indexes;
    bool one_row;  // id is unique: set on the row id = 2 alone
  };
  // ByAB covers a and b, ByB just b, ById just id. The third case names b in upper case and ahead
  // of a, so neither letter case nor order may matter.
  const Case cases[] = {
      {{u"a"}, {u"ByAB"}, false},
      {{u"b"}, {u"ByAB", u"ByB"}, false},
      {{u"B", u"a"}, {u"ByAB", u"ByB"}, false},
      {{u"id"}, {u"ById"}, true},
  };
  int32_t next_value = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    TTestExpression only_row(&cursor_);
    only_row.AddCondition(u"id", TTestOperator::Equal, *IntValue(2));
    cursor_.SetFilterExpression(c.one_row ? &only_row : nullptr);
    bitmap_->SetActive(false);
    TVLRWideStringList names(0, 10, 100);
    std::vector<std::unique_ptr<TVLRVariant>> owned;
    std::vector<TVLRVariant*> values;
    // The first three cases write 1, 2 and 3. The id case writes 4 + 100 = 104, clear of the ids 0
    // to 5 in the table.
    const int32_t value = next_value++ + (c.one_row ? 100 : 0);
    for (const char16_t* column : c.columns) {
      names.Add(column, false);
      owned.push_back(IntValue(value));
      values.push_back(owned.back().get());
    }
    for (auto& [id, row] : model_) {
      if (c.one_row && id != 2) continue;
      for (const char16_t* column : c.columns) {
        // Upper case makes the column given as B reach the same member as b. For id, row.Id
        // changes while the key in model_ stays 2.
        const WideString name = UpperCaseWide(column);
        if (name == u"A") row.A = value;
        if (name == u"B") row.B = value;
        if (name == u"ID") row.Id = value;
      }
    }
    table_->Indexes().UpdatedIndexes.clear();
    const int64_t changed = table_->UpdateVisibleRecords(cursor_, names, values, false);
    EXPECT_EQ(changed, c.one_row ? 1 : 6);
    std::vector<int32_t> expected;
    for (const char16_t* index : c.indexes) expected.push_back(IndexID(index));
    ASSERT_EQ(static_cast<int64_t>(table_->Indexes().UpdatedIndexes.size()), changed);
    // Both lists are sorted, because the order in which the indexes are named is not part of the
    // check.
    std::sort(expected.begin(), expected.end());
    for (std::vector<int32_t>& asked : table_->Indexes().UpdatedIndexes) {
      std::sort(asked.begin(), asked.end());
      EXPECT_EQ(asked, expected);
    }
    cursor_.SetFilterExpression(nullptr);
    bitmap_->SetActive(false);
  }
  // The model's keys are by the old ids; the row set to id 102 was id 2.
  std::map<int32_t, TModelRow> expected_rows;
  // Stored goes by the ids now in the table, so the model is keyed anew by Id before the two are
  // compared.
  for (const auto& [id, row] : model_) expected_rows[row.Id] = row;
  EXPECT_TRUE(Same(Stored(), expected_rows));
}

TEST_F(BulkTest, BulkChangesRunTheForeignKeyActionsOfEachRow) {
  std::mt19937 random(3);
  Fill(random, 4);
  table_->ConstraintCalls.clear();
  // A foreign key of another table refers to this one: its rows' changes
  // (not deletes) have an action.
  TVLRConstraintDefForeignKeyAction* action = table_->Constraints().ConstraintDefs().AddFKAction();
  action->SetName(u"FK_Action");
  action->SetUpdateAction(cfkaCascade);
  action->SetDeleteAction(cfkaNoAction);
  TVLRWideStringList names(0, 10, 100);
  names.Add(u"b");
  TVLRVariant value(bftSignedInt32);
  value.SetAsInteger(1);
  const std::vector<TVLRVariant*> values{&value};
  table_->UpdateVisibleRecords(cursor_, names, values, true);
  EXPECT_EQ(table_->ForeignKeyCalls, (std::vector<std::string>{"ExecuteForeignKeyActions 1 update",
                                                               "ExecuteForeignKeyActions 2 update",
                                                               "ExecuteForeignKeyActions 3 update",
                                                               "ExecuteForeignKeyActions 4 update"}));
  EXPECT_EQ(table_->ConstraintCalls.front(), "update 1 skip");
  // Without clearing, the update's four calls would be counted with the delete's. The delete
  // action also changes from none to SetNull, so that deleting has something to run for each row.
  table_->ForeignKeyCalls.clear();
  action->SetDeleteAction(cfkaSetNull);
  table_->DeleteVisibleRecords(cursor_);
  EXPECT_EQ(table_->ForeignKeyCalls.size(), 4u);
  EXPECT_EQ(table_->ForeignKeyCalls.back(), "ExecuteForeignKeyActions 4 delete");
  EXPECT_TRUE(Stored().empty());
}

TEST_F(BulkTest, BulkChangeErrors) {
  std::mt19937 random(5);
  Fill(random, 3);
  TVLRWideStringList names(0, 10, 100);
  names.Add(u"a");
  TVLRVariant value(bftSignedInt32);
  value.SetAsInteger(7);
  const std::vector<TVLRVariant*> one{&value};
  const std::vector<TVLRVariant*> two{&value, &value};
  // One column with two values and one column with none are both refused by the count; an unknown
  // column has a code of its own. The comparison after them shows that no row was changed.
  EXPECT_EQ(FailureCode([&] { table_->UpdateVisibleRecords(cursor_, names, two, false); }), 11448);
  EXPECT_EQ(FailureCode([&] { table_->UpdateVisibleRecords(cursor_, names, {}, false); }), 11448);
  TVLRWideStringList unknown(0, 10, 100);
  unknown.Add(u"nope");
  EXPECT_EQ(FailureCode([&] { table_->UpdateVisibleRecords(cursor_, unknown, one, false); }), 11447);
  EXPECT_TRUE(Same(Stored(), model_));
  // A row that cannot be read is met while the rows are collected, before
  // anything changes.
  table_->Rows().FailRead = table_->Rows().LiveRecordIDs()[1];
  EXPECT_EQ(FailureCode([&] { table_->UpdateVisibleRecords(cursor_, names, one, false); }), 11449);
  EXPECT_EQ(FailureCode([&] { table_->DeleteVisibleRecords(cursor_); }), 11466);
  table_->Rows().FailRead.reset();
  EXPECT_TRUE(Same(Stored(), model_));
  // A view with check option keeps its rows in the view.
  TTestExpression view(&cursor_);
  view.AddCondition(u"a", TTestOperator::NotEqual, *IntValue(7), true);
  cursor_.SetFilterExpression(&view);
  // The view shows rows with a <> 7 and the update sets a to 7, so a changed row would drop out of
  // the view, which the check option refuses with 12608.
  cursor_.SetIsViewWithCheckOption(true);
  cursor_.SetViewName(u"V");
  EXPECT_EQ(FailureCode([&] { table_->UpdateVisibleRecords(cursor_, names, one, false); }), 12608);
  cursor_.SetFilterExpression(nullptr);
  bitmap_->SetActive(false);
}

}  // namespace
}  // namespace vlr::tables_test

namespace vlr::tables_test {
namespace {

// ---- BLOB values in record buffers -----------------------------------------------------------

class BLOBTest : public RecordsTest {
 protected:
  BLOBTest() { cursor_.InternalInitRecord(cursor_.CurrentRecordBuffer(), false); }

  const TVLRFieldDef& Field() const { return *table_->FieldManager()->FieldDefs().GetDef(kData); }
  uint8_t* Slot() const { return cursor_.CurrentRecordBuffer() + Field().MemoryOffset(); }
  // Valid only while the slot holds a handle other than 0. Storing a value may replace the block,
  // so the address is looked up anew on each call.
  const uint8_t* Block() const { return static_cast<const uint8_t*>(BLOBBlockOfHandle(GetBLOBSlotHandle(Slot()))); }
  // The first 12 bytes are a 4 byte block count and an 8 byte plain length; the compressed chain
  // follows.
  int64_t ChainSize() const { return MemoryManager()->GetMemoryBufferSize(Block()) - 12; }
  bool IsNull() const { return IsFieldNull(cursor_.CurrentRecordBuffer(), kData); }
  bool Modified() const { return TVLRTableData::IsBLOBModified(cursor_.CurrentRecordBuffer(), Field()); }

  // The blocks of 16 start with 0, 113, 226 and 339 - 256 = 83, so a lost or swapped block shows.
  // A shorter pattern is also the beginning of a longer one, which the test of a cut value needs.
  static Bytes Pattern(int32_t size) {
    Bytes bytes(static_cast<size_t>(size));
    for (int32_t i = 0; i < size; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + i / 16);
    return bytes;
  }
  void Store(const Bytes& bytes) {
    std::unique_ptr<TVLRCursorBLOBStream> stream = table_->InternalCreateBlobStream(cursor_, false, kData, bomWrite);
    // An empty value has nothing to write, and an unchanged stream is not written back; setting
    // the size to 0 is what makes it a change.
    if (bytes.empty()) stream->SetSize(0);
    if (!bytes.empty()) stream->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    table_->WriteBLOBFieldToRecordBuffer(cursor_, kData, *stream);
  }
  Bytes Read(TVLRBLOBOpenMode mode = bomRead) {
    std::unique_ptr<TVLRCursorBLOBStream> stream = table_->InternalCreateBlobStream(cursor_, false, kData, mode);
    Bytes bytes(static_cast<size_t>(stream->GetSize()));
    const auto size = static_cast<int32_t>(bytes.size());
    if (size > 0) {
      EXPECT_EQ(stream->Read(bytes.data(), size), size);
    }
    return bytes;
  }

  test_support::TTestEngineFactories factories_;
};

TEST_F(BLOBTest, AValueTravelsThroughItsBlockMarkedModified) {
  const Bytes value = Pattern(50);
  Store(value);
  EXPECT_FALSE(IsNull());
  EXPECT_TRUE(Modified());
  EXPECT_EQ(GetLE<int32_t>(Block()), 4);  // blocks of 16 plain bytes
  EXPECT_EQ(GetLE<int64_t>(Block() + 4), 50);
  EXPECT_EQ(Read(), value);
  // Opening for writing starts from nothing, whatever the field holds.
  EXPECT_TRUE(Read(bomWrite).empty());
  // A stream left unchanged writes nothing back.
  const uint32_t handle = GetBLOBSlotHandle(Slot());
  std::unique_ptr<TVLRCursorBLOBStream> untouched = table_->InternalCreateBlobStream(cursor_, false, kData, bomRead);
  table_->WriteBLOBFieldToRecordBuffer(cursor_, kData, *untouched);
  EXPECT_EQ(GetBLOBSlotHandle(Slot()), handle);
  // Replacing frees the old block.
  const int64_t blocks = MemoryManager()->GetMemCallCount() - MemoryManager()->FreeMemCallCount();
  // The difference of the two counters is the number of blocks in use. The stream untouched lives
  // across both readings, so its memory cancels out, and an old block left behind would show as
  // one more.
  Store(Pattern(20));
  EXPECT_EQ(MemoryManager()->GetMemCallCount() - MemoryManager()->FreeMemCallCount(), blocks);
  EXPECT_EQ(Read(), Pattern(20));
}

TEST_F(BLOBTest, AnEmptyValueMakesTheFieldNullAndMarksTheSlot) {
  Store(Pattern(30));
  Store({});
  EXPECT_TRUE(IsNull());
  EXPECT_EQ(GetBLOBSlotHandle(Slot()), 0u);
  // The engines see the change and free the value they stored.
  EXPECT_TRUE(Modified());
  EXPECT_TRUE(Read().empty());
}

// A value cut to whole blocks keeps the underlying stream's old length; the
// record's block holds only the value's chain.
TEST_F(BLOBTest, ACutValueCarriesOnlyItsOwnBlocks) {
  Store(Pattern(32));
  // 32 bytes are two whole blocks, and Pattern(64) begins with the same 32, so the value cut down
  // below must end with a chain of this size.
  const int64_t short_chain = ChainSize();
  Store(Pattern(64));
  ASSERT_GT(ChainSize(), short_chain);
  std::unique_ptr<TVLRCursorBLOBStream> stream = table_->InternalCreateBlobStream(cursor_, false, kData, bomReadWrite);
  stream->SetSize(32);
  ASSERT_GT(stream->BLOBStream().CompressedSize(), short_chain);
  table_->WriteBLOBFieldToRecordBuffer(cursor_, kData, *stream);
  EXPECT_EQ(ChainSize(), short_chain);
  EXPECT_EQ(GetLE<int32_t>(Block()), 2);
  EXPECT_EQ(Read(), Pattern(32));
}

TEST_F(BLOBTest, CancellingFreesOnlyTheValuesChangedInTheEdit) {
  Store(Pattern(10));
  table_->CancelRecord(cursor_, false);
  EXPECT_TRUE(IsNull());
  Store(Pattern(10));
  // With the mark off, the value counts as one from before the edit, and cancelling keeps it. This
  // cancel also differs from the first in its second argument.
  TVLRTableData::SetBLOBModified(false, cursor_.CurrentRecordBuffer(), Field());
  table_->CancelRecord(cursor_, true);
  EXPECT_FALSE(IsNull());
  EXPECT_EQ(Read(), Pattern(10));
  table_->SetBLOBValuesModified(true, cursor_);
  EXPECT_TRUE(Modified());
  table_->ClearBLOBFieldsInRecordBuffer(cursor_.CurrentRecordBuffer());
  EXPECT_TRUE(IsNull());
}

TEST_F(BLOBTest, SlotsWithoutBlocksAndFieldsWithoutBlockSize) {
  // Sets up by hand a field that is not NULL yet has no block in its slot. Opening and clearing it
  // each fail with a code of their own.
  SetFieldNull(cursor_.CurrentRecordBuffer(), kData, false);
  SetBLOBSlotHandle(Slot(), 0);
  EXPECT_EQ(FailureCode([&] { table_->InternalCreateBlobStream(cursor_, false, kData, bomRead); }), 10112);
  EXPECT_EQ(FailureCode([&] { table_->ClearBLOBFieldInRecordBuffer(cursor_.CurrentRecordBuffer(), kData); }), 10118);
  // As NULL the field claims no value, so the next failure comes from the block size of 0, and the
  // fixture's destructor, which clears the BLOB fields, finds nothing to free.
  SetFieldNull(cursor_.CurrentRecordBuffer(), kData, true);
  table_->FieldManager()->FieldDefs().GetDef(kData)->SetBLOBBlockSize(0);
  EXPECT_EQ(FailureCode([&] { table_->InternalCreateBlobStream(cursor_, false, kData, bomWrite); }), 10420);
}

}  // namespace
}  // namespace vlr::tables_test
