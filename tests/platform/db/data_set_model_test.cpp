// The dataset driven at random (navigation, insert, append, edit, field
// writes, post, cancel, delete, bookmarks, key searches) over the in-memory
// test dataset, with windows of 1 and 3 buffers, checked after every step
// against a model of the rows and the cursor, and against the protocol calls
// the framework made.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/db/data_link.h"
#include "platform/db/data_source.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "tests/platform/db/support/test_memory_data_set.h"

namespace data_set_model_test {

// A link that asks for a window of its own size.
class TWindowLink : public TDataLink {
 public:
  explicit TWindowLink(int32_t count) { SetBufferCount(count); }
};

// An empty optional stands for a null field. Equality compares the doubles exactly, which works
// because the amounts drawn are quarters and have exact binary forms.
struct TValues {
  std::optional<int32_t> Id;
  std::optional<WideString> Name;
  std::optional<double> Amount;
  bool operator==(const TValues&) const = default;
};

// RowId is -1 from the moment the model adds a row until AdoptNewRowIds fills it in.
struct TModelRow {
  int32_t RowId;  // the dataset's id of the row
  TValues Values;
};

// The order matters: Check uses the value as an index into kStates.
enum class TModelState { Browse, Edit, Insert, SetKey };

// What the dataset should show.
struct TModel {
  std::vector<TModelRow> Rows;
  int32_t Cur = 0;
  // Bof and Eof tell how the cursor got where it is, not where it stands: on the first row Bof is
  // false if a bookmark led there.
  bool Bof = true;
  bool Eof = true;
  TModelState State = TModelState::Browse;
  TValues Pending;
  // Counts in the edit states. A post or cancel leaves it as it was, and the next edit or insert
  // clears it.
  bool Modified = false;
  int32_t InsertAt = 0;  // where a new row goes
  bool Appending = false;
  int32_t Count() const { return static_cast<int32_t>(Rows.size()); }
};

// Looks after the first occurrence of call. The result is empty both when the call was not made
// and when nothing followed it.
std::vector<std::string> CallsAfter(const std::vector<std::string>& calls, const std::string& call) {
  auto it = std::find(calls.begin(), calls.end(), call);
  return it == calls.end() ? std::vector<std::string>() : std::vector<std::string>(it + 1, calls.end());
}

// Runs each random step on the dataset and on the model, then compares the two. A moving step
// first leaves the edit state in the model, then makes the call on FData and applies the same rule
// to FModel. Of the rows' contents, just the ids of new rows are taken over from the dataset.
class TModelRun {
 public:
  TModelRun(uint32_t seed, int32_t window)
      : FRandom(seed),
        FData({{u"ID", ftInteger}, {u"Name", ftString, 10}, {u"Amount", ftFloat}}),
        FWindow(window) {
    FData.KeyField = u"ID";
    // A window of 1 attaches no link. A larger one gets its size from FLink, which is fixed at 3,
    // so window has to be 1 or 3.
    if (window > 1) {
      FSource.SetDataSet(&FData);
      FLink.SetDataSource(&FSource);
    }
    FData.Open();
  }

  void Run(int32_t steps) {
    for (int32_t i = 0; i < 4; ++i) {
      AppendRecord();
      AdoptNewRowIds();
    }
    // Stops at the first failure, since a model that has drifted from the dataset makes later
    // steps meaningless.
    for (int32_t step = 0; step < steps && !::testing::Test::HasFailure(); ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      Step();
      AdoptNewRowIds();
      Check();
    }
  }

 private:
  // --- The model's rules ---------------------------------------------------

  void LeaveEditState() {
    // Mirrors what the dataset does by itself before it moves or starts an insert: a modified
    // record is posted, an untouched one cancelled, so an insert without a field write leaves no
    // row.
    if (FModel.State == TModelState::Edit || FModel.State == TModelState::Insert) {
      if (FModel.Modified) {
        ModelPost();
      } else {
        ModelCancel();
      }
    } else if (FModel.State == TModelState::SetKey) {
      FModel.State = TModelState::Browse;
    }
  }

  // The position after the framework has refilled its buffers. Bof and Eof are false unless there
  // are no rows, even on the first or last row. Cur is pulled back into range: with 3 rows and Cur
  // 2, deleting the last row leaves Cur 1.
  void Resynced() {
    FModel.Bof = FModel.Eof = FModel.Count() == 0;
    FModel.Cur = std::clamp(FModel.Cur, 0, std::max(FModel.Count() - 1, 0));
  }

  // Pending replaces the current row or becomes a new row at InsertAt. Resynced comes last because
  // it counts the rows.
  void ModelPost() {
    if (FModel.State == TModelState::Edit) {
      FModel.Rows[static_cast<size_t>(FModel.Cur)].Values = FModel.Pending;
    } else {
      // The dataset names the new row; AdoptNewRowIds learns its id.
      FModel.Rows.insert(FModel.Rows.begin() + FModel.InsertAt, TModelRow{-1, FModel.Pending});
      FModel.Cur = FModel.InsertAt;
    }
    FModel.State = TModelState::Browse;
    Resynced();
  }

  // An append had sent the cursor to the end, so cancelling it lands on the last row; a cancelled
  // insert returns to the row it was made before. With no rows, Resynced turns the -1 into 0.
  void ModelCancel() {
    if (FModel.State == TModelState::Insert && FModel.Appending) FModel.Cur = FModel.Count() - 1;
    FModel.State = TModelState::Browse;
    Resynced();
  }

  // --- Steps -----------------------------------------------------------------

  int32_t Pick(int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(FRandom); }

  // Ids come from 1 to 12, so duplicates and successful key searches are likely. Amounts run from
  // -125 to 125 in quarters.
  TValues RandomValues() {
    TValues values;
    values.Id = Pick(1, 12);
    values.Name = u"n" + IntToStr(Pick(0, 999));
    values.Amount = Pick(-500, 500) / 4.0;
    return values;
  }

  // Serves for the starting rows and as a step. Eof ends false although the new row is the last
  // one, because Resynced has the final word.
  void AppendRecord() {
    LeaveEditState();
    const TValues values = RandomValues();
    FData.AppendRecord({Variant(*values.Id), Variant(*values.Name), Variant(*values.Amount)});
    FModel.Rows.push_back({-1, values});
    FModel.Cur = FModel.Count() - 1;
    Resynced();
  }

  void Step() {
    // Cleared for each step, so the call checks do not see an earlier step's calls.
    FData.ClearCalls();
    switch (Pick(0, 15)) {
      case 0: First(); break;
      case 1: Last(); break;
      case 2:
      case 3: MoveBy(Pick(-3, 3)); break;
      case 4: Insert(false); break;
      case 5: Insert(true); break;
      case 6: Edit(); break;
      case 7:
      case 8: WriteField(); break;
      case 9: Post(); break;
      case 10: Cancel(); break;
      case 11: Delete(); break;
      case 12: SaveBookmark(); break;
      case 13: GotoBookmark(); break;
      case 14: FindKey(); break;
      case 15: AppendRecord(); break;
    }
  }

  void First() {
    SCOPED_TRACE("First");
    LeaveEditState();
    FData.First();
    FModel.Cur = 0;
    FModel.Bof = true;
    FModel.Eof = FModel.Count() == 0;
  }

  void Last() {
    SCOPED_TRACE("Last");
    LeaveEditState();
    FData.Last();
    // With no rows this gives -1, so code that uses Cur as an index has to look at Count first.
    FModel.Cur = FModel.Count() - 1;
    FModel.Eof = true;
    FModel.Bof = FModel.Count() == 0;
  }

  // Moves row by row until a step cannot be made, which sets the flag on that side. With 3 rows,
  // Cur 1 and distance 3, one step reaches row 2, the next sets Eof, and the result is 1.
  void MoveBy(int32_t distance) {
    SCOPED_TRACE("MoveBy " + std::to_string(distance));
    LeaveEditState();
    const int32_t moved = FData.MoveBy(distance);
    int32_t expected = 0;
    // A zero distance, or a move past a flag already set, changes nothing, not even the other
    // flag.
    if (distance != 0 && !(distance > 0 && FModel.Eof) && !(distance < 0 && FModel.Bof)) {
      FModel.Bof = FModel.Eof = false;
      for (; distance > 0; --distance, ++expected) {
        if (FModel.Cur >= FModel.Count() - 1) {
          FModel.Eof = true;
          break;
        }
        ++FModel.Cur;
      }
      for (; distance < 0; ++distance, --expected) {
        if (FModel.Cur <= 0) {
          FModel.Bof = true;
          break;
        }
        --FModel.Cur;
      }
    }
    EXPECT_EQ(moved, expected);
  }

  void Insert(bool append) {
    SCOPED_TRACE(append ? "Append" : "Insert");
    LeaveEditState();
    if (append) {
      FData.Append();
    } else {
      FData.Insert();
    }
    ModelInsert(append);
  }

  // The new row waits in Pending and joins Rows at the post, so Count stays the same meanwhile. An
  // insert goes before the current row and leaves Bof as it was; an append goes after the last.
  void ModelInsert(bool append) {
    const bool empty = FModel.Count() == 0;
    FModel.State = TModelState::Insert;
    FModel.Appending = append;
    FModel.InsertAt = append ? FModel.Count() : (empty ? 0 : FModel.Cur);
    FModel.Pending = TValues();
    FModel.Modified = false;
    if (append) {
      FModel.Bof = false;
      FModel.Eof = true;
    } else {
      FModel.Eof = false;
    }
    // The buffer was initialised before the descendant heard of the insert,
    // and carries the flag that tells where it goes.
    const auto& calls = FData.Calls;
    auto init = std::find(calls.begin(), calls.end(), "InitRecord");
    auto insert = std::find(calls.begin(), calls.end(), "InternalInsert");
    EXPECT_TRUE(init != calls.end() && insert != calls.end() && init < insert);
    EXPECT_EQ(FData.ActiveFlag(), append ? bfEOF : (empty ? bfBOF : bfInserted));
  }

  void Edit() {
    SCOPED_TRACE("Edit");
    const bool editing = FModel.State == TModelState::Edit || FModel.State == TModelState::Insert;
    if (FModel.State == TModelState::SetKey) LeaveEditState();
    FData.Edit();
    if (!editing && FModel.Count() == 0) {
      ModelInsert(false);  // editing an empty dataset inserts
      return;
    }
    // A repeated Edit must keep the pending values and Modified.
    if (editing) return;
    FModel.State = TModelState::Edit;
    FModel.Pending = FModel.Rows[static_cast<size_t>(FModel.Cur)].Values;
    FModel.Modified = false;
    EXPECT_EQ(FData.Calls.back(), "InternalEdit");
  }

  void WriteField() {
    if (FModel.State != TModelState::Edit && FModel.State != TModelState::Insert) {
      SCOPED_TRACE("write outside edit states");
      EXPECT_THROW(FData.FieldByName(u"Amount").SetAsFloat(1), EDatabaseError);
      return;
    }
    const TValues values = RandomValues();
    switch (Pick(0, 3)) {
      case 0:
        FData.FieldByName(u"id").SetAsInteger(*values.Id);  // names match in any case
        FModel.Pending.Id = values.Id;
        break;
      case 1:
        FData.FieldByName(u"Name").SetAsString(*values.Name);
        FModel.Pending.Name = values.Name;
        break;
      case 2:
        FData.FieldByName(u"AMOUNT").SetAsFloat(*values.Amount);
        FModel.Pending.Amount = values.Amount;
        break;
      case 3:
        FData.FieldByName(u"Name").Clear();
        FModel.Pending.Name.reset();
        break;
    }
    // A write counts as a change even when the value equals the old one, so leaving the record
    // then posts it.
    FModel.Modified = true;
  }

  void Post() {
    SCOPED_TRACE("Post");
    if (FModel.State == TModelState::Browse) {
      EXPECT_THROW(FData.Post(), EDatabaseError);
      return;
    }
    // An explicit post stores an untouched insert as a row of nulls, where LeaveEditState would
    // drop it.
    FData.Post();
    ModelPost();
    // After the post the framework reads the posted record back first.
    const std::vector<std::string> after = CallsAfter(FData.Calls, "InternalPost");
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), "GetRecord(current)");
  }

  void Cancel() {
    SCOPED_TRACE("Cancel");
    if (FModel.State == TModelState::SetKey) return;  // a key is left by posting it
    const bool cancelling = FModel.State != TModelState::Browse;
    FData.Cancel();
    // In Browse a cancel does nothing, and running Resynced would wrongly clear Bof and Eof in the
    // model.
    if (cancelling) ModelCancel();
  }

  void Delete() {
    SCOPED_TRACE("Delete");
    if (FModel.State == TModelState::SetKey) return;
    if (FModel.State == TModelState::Insert) {
      FData.Delete();  // cancels the insert
      ModelCancel();
      return;
    }
    if (FModel.Count() == 0) {
      EXPECT_THROW(FData.Delete(), EDatabaseError);
      return;
    }
    FData.Delete();
    // Cur keeps its index and so names the row after the deleted one; Resynced moves it back if
    // there is none. Values pending from an edit are dropped with the row.
    FModel.Rows.erase(FModel.Rows.begin() + FModel.Cur);
    FModel.State = TModelState::Browse;
    Resynced();
    const std::vector<std::string> after = CallsAfter(FData.Calls, "InternalDelete");
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), "GetRecord(current)");
  }

  void SaveBookmark() {
    const TBookmark bookmark = FData.GetBookmark();
    // A row being inserted has no place yet and an empty dataset has no row, so both give an empty
    // bookmark. Other bookmarks are stored with the row's id, because later inserts and deletes
    // shift its index.
    if (FModel.State == TModelState::Insert || FModel.Count() == 0) {
      EXPECT_TRUE(bookmark.empty());
      return;
    }
    if (FModel.State == TModelState::SetKey) return;
    ASSERT_FALSE(bookmark.empty());
    FBookmarks.push_back({bookmark, FModel.Rows[static_cast<size_t>(FModel.Cur)].RowId});
  }

  void GotoBookmark() {
    SCOPED_TRACE("GotoBookmark");
    if (FBookmarks.empty()) return;
    const auto& [bookmark, row_id] = FBookmarks[static_cast<size_t>(Pick(0, static_cast<int32_t>(FBookmarks.size()) - 1))];
    // Has to come before the search, because a post can insert into Rows and invalidate the
    // iterator.
    LeaveEditState();
    auto it = std::find_if(FModel.Rows.begin(), FModel.Rows.end(), [&](const TModelRow& r) { return r.RowId == row_id; });
    // FBookmarks keeps the entries of deleted rows, so bookmarks whose row has gone are tried too;
    // going to one must raise and leave the cursor alone.
    EXPECT_EQ(FData.BookmarkValid(bookmark), it != FModel.Rows.end());
    if (it == FModel.Rows.end()) {
      EXPECT_THROW(FData.GotoBookmark(bookmark), EDatabaseError);
      return;
    }
    FData.GotoBookmark(bookmark);
    FModel.Cur = static_cast<int32_t>(it - FModel.Rows.begin());
    Resynced();
  }

  void FindKey() {
    SCOPED_TRACE("FindKey");
    LeaveEditState();
    // The key state is entered and left within this step, so the model stays in Browse throughout.
    FData.SetKey();
    EXPECT_EQ(FData.State(), dsSetKey);
    EXPECT_THROW(FData.FieldByName(u"Name").SetAsString(u"x"), EDatabaseError);  // not the key
    const int32_t key = Pick(1, 12);
    FData.FieldByName(u"ID").SetAsInteger(key);
    const bool found = FData.GotoKey();
    // Ids may repeat, and the first match in row order is expected. Without a match the cursor and
    // flags stay as they were.
    auto it = std::find_if(FModel.Rows.begin(), FModel.Rows.end(), [&](const TModelRow& r) { return r.Values.Id == key; });
    EXPECT_EQ(found, it != FModel.Rows.end());
    if (found) {
      FModel.Cur = static_cast<int32_t>(it - FModel.Rows.begin());
      Resynced();
    }
  }

  // --- Checks ----------------------------------------------------------------

  void AdoptNewRowIds() {
    // New rows are matched by position. Known ids are not overwritten, so a row in the wrong place
    // still fails in Check.
    const std::vector<int32_t> ids = FData.RowIds();
    if (ids.size() != FModel.Rows.size()) return;  // Check reports it
    for (size_t i = 0; i < ids.size(); ++i) {
      if (FModel.Rows[i].RowId == -1) FModel.Rows[i].RowId = ids[i];
    }
  }

  TValues ShownValues() {
    TValues values;
    TField& id = FData.FieldByName(u"ID");
    TField& name = FData.FieldByName(u"Name");
    TField& amount = FData.FieldByName(u"Amount");
    if (!id.IsNull()) values.Id = id.AsInteger();
    if (!name.IsNull()) values.Name = name.AsString();
    if (!amount.IsNull()) values.Amount = amount.AsFloat();
    return values;
  }

  // Reads the stored row and not the current record's fields, so Check can see that an edit is not
  // stored before its post.
  TValues StoredValues(int32_t index) {
    TValues values;
    const Variant id = FData.RowValue(index, u"ID");
    const Variant name = FData.RowValue(index, u"Name");
    const Variant amount = FData.RowValue(index, u"Amount");
    if (id.VarType() != VT_NULL) values.Id = static_cast<int32_t>(id.AsInt64());
    if (name.VarType() != VT_NULL) values.Name = AnsiToWide(name.AsAnsi());
    if (amount.VarType() != VT_NULL) values.Amount = amount.AsDouble();
    return values;
  }

  void Check() {
    static const TDataSetState kStates[] = {dsBrowse, dsEdit, dsInsert, dsSetKey};
    ASSERT_EQ(FData.State(), kStates[static_cast<int>(FModel.State)]);
    EXPECT_EQ(FData.Bof(), FModel.Bof);
    EXPECT_EQ(FData.Eof(), FModel.Eof);
    // The model's flag may be left over from a finished edit, so it is ignored in Browse.
    EXPECT_EQ(FData.Modified(), FModel.State != TModelState::Browse && FModel.Modified);
    EXPECT_EQ(FData.RecordCount(), FModel.Count());

    std::vector<int32_t> row_ids;
    for (const TModelRow& row : FModel.Rows) row_ids.push_back(row.RowId);
    ASSERT_EQ(FData.RowIds(), row_ids);
    for (int32_t i = 0; i < FModel.Count(); ++i) {
      ASSERT_EQ(StoredValues(i), FModel.Rows[static_cast<size_t>(i)].Values) << "row " << i;
    }

    if (FModel.State == TModelState::Edit || FModel.State == TModelState::Insert) {
      EXPECT_EQ(ShownValues(), FModel.Pending);
      if (FModel.State == TModelState::Insert) {
        EXPECT_EQ(FData.RecNo(), -1);
      }
      return;
    }
    if (FModel.State != TModelState::Browse) return;
    if (FModel.Count() == 0) {
      EXPECT_TRUE(FData.IsEmpty());
      EXPECT_EQ(ShownValues(), TValues());
      return;
    }
    const TModelRow& current = FModel.Rows[static_cast<size_t>(FModel.Cur)];
    EXPECT_EQ(FData.ActiveRowId(), current.RowId);
    EXPECT_EQ(ShownValues(), current.Values);
    EXPECT_EQ(FData.RecNo(), FModel.Cur + 1);

    // The window: as full as the rows allow, consecutive rows, the current
    // one at the active place; a link sees the same.
    const std::vector<int32_t> window = FData.WindowIds();
    ASSERT_EQ(static_cast<int32_t>(window.size()), std::min(FWindow, FModel.Count()));
    // The row in the window's first buffer: with Cur 4 and the active buffer at 2, the window
    // holds rows 2, 3 and 4.
    const int32_t first = FModel.Cur - FData.ActiveIndex();
    ASSERT_GE(first, 0);
    for (size_t i = 0; i < window.size(); ++i) {
      ASSERT_LT(first + static_cast<int32_t>(i), FModel.Count());
      EXPECT_EQ(window[i], FModel.Rows[static_cast<size_t>(first) + i].RowId) << "buffer " << i;
    }
    if (FWindow > 1) {
      EXPECT_EQ(FLink.RecordCount(), static_cast<int32_t>(window.size()));
      EXPECT_EQ(FLink.ActiveRecord(), FData.ActiveIndex());
    }
  }

  std::mt19937 FRandom;
  // Members are destroyed in reverse order, so the link goes first, then the source, then the
  // dataset.
  TTestMemoryDataSet FData;
  TDataSource FSource;
  TWindowLink FLink{3};
  int32_t FWindow;
  TModel FModel;
  std::vector<std::pair<TBookmark, int32_t>> FBookmarks;
};

// Makes 50 runs of up to 400 steps. The generator is seeded with the traced seed, so window and
// seed are enough to repeat a failing run with the same standard library.
TEST(DataSetModelTest, RandomRunsMatchTheModelWithWindowsOfOneAndThree) {
  for (int32_t window : {1, 3}) {
    for (uint32_t seed = 1; seed <= 25; ++seed) {
      SCOPED_TRACE("window " + std::to_string(window) + ", seed " + std::to_string(seed));
      TModelRun run(seed, window);
      run.Run(400);
      if (HasFailure()) return;
    }
  }
}

}  // namespace data_set_model_test
