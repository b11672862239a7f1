// A model-based run through TVLRTable on the content table of an enciphered
// container: random inserts, appends, edits, posts, cancels, deletes, key
// searches, Locate, ranges, filters, bookmarks and moves both ways, with a
// window of 1 record and of 3 (a data link attached), checked against a
// model after every step: the current record and its fields, Bof / Eof,
// RecNo and RecordCount. VLR_TABLE_MODEL_STEPS asks for a longer run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dbengine/components/vlr_table.h"
#include "platform/db/data_link.h"
#include "platform/db/data_source.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/vlr_data_set_test_util.h"

namespace vlr {
namespace vlr_table_model_test {

using namespace data_set_test;

// The three padded digits make text order agree with number order for the keys used here, 0 to
// 299: 7 gives k007, which sorts before k010. The model relies on this, since its map sorts by
// number while the table sorts by text.
std::string KeyText(int key) {
  char text[16];
  std::snprintf(text, sizeof text, "k%03d", key);
  return text;
}

// Skips the leading letter without looking at it, so k007 and K007 both give 7.
int KeyOf(const WideString& id) { return std::atoi(WideToUtf8(id).c_str() + 1); }

// A data link that asks the dataset for a window of records.
class TWindowLink : public TDataLink {
 public:
  explicit TWindowLink(int32_t count) { SetBufferCount(count); }
};

// What the table should show, kept as plain numbers. Current is a key, not a position, and is -1
// when no row is visible; positions are worked out from the sorted visible keys when needed.
struct TModel {
  std::map<int, int> Rows;  // key -> Flags
  // Both ends belong to the range.
  std::optional<std::pair<int, int>> Range;
  std::optional<int> FilterAtLeast;
  int Current = -1;
  bool Bof = true;
  bool Eof = true;

  bool IsVisible(int key) const {
    auto it = Rows.find(key);
    if (it == Rows.end()) return false;
    if (Range && (key < Range->first || key > Range->second)) return false;
    if (FilterAtLeast && it->second < *FilterAtLeast) return false;
    return true;
  }
  std::vector<int> Visible() const {
    std::vector<int> keys;
    for (const auto& [key, flags] : Rows) {
      if (IsVisible(key)) keys.push_back(key);
    }
    return keys;
  }
  int IndexOf(int key) const {
    const std::vector<int> visible = Visible();
    // A key that is not visible gives the count of visible keys, not -1, so callers pass a key
    // known to be visible.
    return static_cast<int>(std::find(visible.begin(), visible.end(), key) - visible.begin());
  }
  // After an operation that resynchronises: both flags off, or on when
  // nothing is visible.
  void Settle(int current) {
    const std::vector<int> visible = Visible();
    // With nothing visible the argument is ignored, so callers may pass a key that has just gone.
    Current = visible.empty() ? -1 : current;
    Bof = Eof = visible.empty();
  }
  void MoveFirst() {
    const std::vector<int> visible = Visible();
    Current = visible.empty() ? -1 : visible.front();
    // Unlike Settle, this leaves Bof on even when there are rows; Eof comes on only when there are
    // none.
    Bof = true;
    Eof = visible.empty();
  }
};

// Drives one table and its model in step: each operation draws its random values, acts on the
// table, applies the expected effect to the model, and Check then compares the two. The model
// starts without rows, so the table must be empty when it is opened.
class TableModelRun {
 public:
  TableModelRun(int32_t window, uint32_t seed) : FRandom(seed) {
    FTable = OpenTable(components_test::kDataTable, u"idx");
    // With a window of 1 no link is attached, and the table runs without any data source.
    if (window > 1) {
      FSource.SetDataSet(FTable.get());
      FLink = std::make_unique<TWindowLink>(window);
      FLink->SetDataSource(&FSource);
    }
  }
  ~TableModelRun() {
    // The link lets go of the source first, so closing the table no longer reaches it.
    if (FLink) FLink->SetDataSource(nullptr);
    FTable->Close();
  }

  int Operation() const { return FOperation; }

  void Step(int step) {
    FStep = step;
    // The bounds below are cumulative percentages: 14 in 100 steps insert, 6 append, 10 edit, and
    // the last 28 move the cursor.
    const int choice = Uniform(0, 99);
    FOperation = choice;
    if (choice < 14) {
      Insert(false);
    } else if (choice < 20) {
      Insert(true);
    } else if (choice < 30) {
      Edit();
    } else if (choice < 37) {
      Delete();
    } else if (choice < 44) {
      FindKey();
    } else if (choice < 49) {
      FindNearest();
    } else if (choice < 54) {
      Locate();
    } else if (choice < 58) {
      SetRange();
    } else if (choice < 61) {
      CancelRange();
    } else if (choice < 64) {
      Filter();
    } else if (choice < 69) {
      Bookmark();
    } else if (choice < 72) {
      FTable->Refresh();
      // A refresh keeps the current record but clears Bof and Eof, even if the cursor had run into
      // an end.
      FModel.Settle(FModel.Current);
    } else {
      Move();
    }
    Check();
  }

 private:
  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(FRandom); }

  // A key not in the table that the range and filter let through.
  std::optional<int> NewKey() {
    // The tries are limited because a narrow range can be full: with the range 5 to 5 and key 5
    // present no free key exists, and the caller then does without one.
    for (int attempt = 0; attempt < 50; ++attempt) {
      const int key = FModel.Range ? Uniform(FModel.Range->first, FModel.Range->second) : Uniform(0, 299);
      if (!FModel.Rows.contains(key)) return key;
    }
    return std::nullopt;
  }
  // Filter thresholds go up to 15, so the bounds stay in order, and a new row passes the filter.
  // Together with NewKey this keeps a posted row visible, which lets Insert and Edit settle on it.
  int NewFlags() { return FModel.FilterAtLeast ? Uniform(*FModel.FilterAtLeast, 20) : Uniform(0, 20); }

  void Insert(bool append) {
    const std::optional<int> key = NewKey();
    if (!key) return;
    const int flags = NewFlags();
    const bool cancel = Uniform(0, 9) == 0;
    // Taken before the table enters insert state, to tell a cancel on an empty view from one with
    // a record to return to.
    const bool was_empty = FModel.Visible().empty();
    if (append) {
      FTable->Append();
    } else {
      FTable->Insert();
    }
    FTable->FieldByName(u"ID").SetAsString(Utf8ToWide(KeyText(*key)));
    FTable->FieldByName(u"Flags").SetAsInteger(flags);
    // About a third of the inserts carry a blob, of 1 to 1801 bytes depending on the key: key 10
    // gives 3 * 300 + 1 = 901. The others leave the field untouched and expect it to read back
    // empty.
    const Bytes blob = Uniform(0, 2) == 0 ? Pattern(static_cast<size_t>(*key % 7) * 300 + 1, *key) : Bytes();
    if (!blob.empty()) WriteBlob(*FTable, u"Val", blob);
    if (cancel) {
      FTable->Cancel();
      const std::vector<int> visible = FModel.Visible();
      if (was_empty) {
        FModel.Settle(-1);
      } else {
        // Append has gone to the end before the cancel, so the last visible record becomes
        // current; a cancelled Insert returns to the record it started from.
        FModel.Settle(append ? visible.back() : FModel.Current);
      }
      return;
    }
    FTable->Post();
    FModel.Rows[*key] = flags;
    FBlobs[*key] = blob;
    FModel.Settle(*key);
  }

  void Edit() {
    if (FModel.Current < 0) return;
    const int old_key = FModel.Current;
    const int flags = NewFlags();
    // One edit in three also tries to change the key, which moves the row within the index.
    std::optional<int> key = Uniform(0, 2) == 0 ? NewKey() : std::nullopt;
    FTable->Edit();
    FTable->FieldByName(u"Flags").SetAsInteger(flags);
    if (key) FTable->FieldByName(u"ID").SetAsString(Utf8ToWide(KeyText(*key)));
    if (Uniform(0, 7) == 0) {
      FTable->Cancel();
      FModel.Settle(old_key);
      return;
    }
    FTable->Post();
    const int new_key = key ? *key : old_key;
    // Erasing before writing serves both cases: an unchanged key is simply put back with its new
    // flags.
    FModel.Rows.erase(old_key);
    FModel.Rows[new_key] = flags;
    if (new_key != old_key) {
      // The edit does not touch Val, so the blob must follow the row to its new key.
      FBlobs[new_key] = FBlobs[old_key];
      FBlobs.erase(old_key);
      // A bookmark names the row, whatever its key becomes.
      if (FSaved && FSaved->first == old_key) FSaved->first = new_key;
    }
    FModel.Settle(new_key);
  }

  void Delete() {
    if (FModel.Current < 0) return;
    const std::vector<int> visible = FModel.Visible();
    const auto at = static_cast<size_t>(FModel.IndexOf(FModel.Current));
    // The neighbour is chosen while the row is still in the model. With 3, 8 and 12 visible,
    // deleting 8 leads to 12, deleting 12 leads back to 8, and deleting the sole visible row
    // leaves -1.
    int next = -1;
    if (at + 1 < visible.size()) {
      next = visible[at + 1];
    } else if (at > 0) {
      next = visible[at - 1];
    }
    FTable->Delete();
    // The bookmark belongs to the deleted row. If it were kept, a later insert of the same key
    // would make the model take a different row for the saved one.
    if (FSaved && FSaved->first == FModel.Current) FSaved.reset();
    FModel.Rows.erase(FModel.Current);
    FBlobs.erase(FModel.Current);
    FModel.Settle(next);
  }

  int SomeKey() {
    // Two draws in three pick from all rows, including those hidden by the range or filter, so
    // searches must also miss rows that exist but are not visible.
    if (!FModel.Rows.empty() && Uniform(0, 2) != 0) {
      auto it = FModel.Rows.begin();
      std::advance(it, Uniform(0, static_cast<int>(FModel.Rows.size()) - 1));
      return it->first;
    }
    return Uniform(0, 299);
  }

  WideString KeyInSomeCase(int key) {
    WideString text = Utf8ToWide(KeyText(key));
    // The expectations ignore the case of the letter, so the searches must find k007 when asked
    // for K007.
    if (Uniform(0, 1) == 0) text[0] = u'K';
    return text;
  }

  void FindKey() {
    const int key = SomeKey();
    const bool found = FTable->FindKey({Variant(KeyInSomeCase(key))});
    EXPECT_EQ(found, FModel.IsVisible(key)) << "FindKey " << key << " at step " << FStep;
    // A failed search leaves the model alone, so Check requires the old record and the old Bof and
    // Eof.
    if (found) FModel.Settle(key);
  }

  void FindNearest() {
    const int key = SomeKey();
    FTable->FindNearest({Variant(KeyInSomeCase(key))});
    const std::vector<int> visible = FModel.Visible();
    auto it = std::lower_bound(visible.begin(), visible.end(), key);
    // The first key not below the one sought, or the last when all are smaller: with 10, 20 and 30
    // visible, 15 leads to 20 and 31 to 30. Eof stays off in the second case too.
    FModel.Settle(it != visible.end() ? *it : (visible.empty() ? -1 : visible.back()));
  }

  void Locate() {
    const int key = SomeKey();
    const bool found = FTable->Locate(u"ID", Variant(KeyInSomeCase(key)), {loCaseInsensitive});
    EXPECT_EQ(found, FModel.IsVisible(key)) << "Locate " << key << " at step " << FStep;
    if (found) FModel.Settle(key);
  }

  void SetRange() {
    int low = Uniform(0, 299);
    int high = Uniform(0, 299);
    if (low > high) std::swap(low, high);
    // Compared before the model takes the new bounds: setting the range already in force is
    // expected to leave the cursor where it is, while a different one goes to the first record.
    const bool same = FModel.Range && FModel.Range->first == low && FModel.Range->second == high;
    FTable->SetRange({Variant(Utf8ToWide(KeyText(low)))}, {Variant(Utf8ToWide(KeyText(high)))});
    FModel.Range = std::make_pair(low, high);
    if (!same) FModel.MoveFirst();
  }

  void CancelRange() {
    const bool had = FModel.Range.has_value();
    // Needs the old range, so it is read before the cancel.
    const bool was_empty = FModel.Visible().empty();
    FTable->CancelRange();
    FModel.Range.reset();
    if (!had) return;
    // From an empty range the cursor stands nowhere in particular: any
    // record will do.
    if (was_empty && !FTable->IsEmpty()) {
      // The model takes over the table's choice here; Check still verifies that record's fields
      // and its position.
      FModel.Settle(KeyOf(FTable->FieldByName(u"ID").AsString()));
    } else {
      FModel.Settle(FModel.Current);
    }
  }

  void Filter() {
    if (FModel.FilterAtLeast && Uniform(0, 1) == 0) {
      FTable->SetFilteredValue(false);
      FModel.FilterAtLeast.reset();
      FModel.MoveFirst();
      return;
    }
    const int at_least = Uniform(0, 15);
    if (Uniform(0, 1) == 0) {
      // The filter text, parsed by the engine.
      FTable->SetOnFilterRecordValue({});
      FTable->SetFilter(u"Flags >= " + IntToStr(at_least));
    } else {
      // The text is emptied so that the handler alone decides, just as the other branch removes
      // the handler.
      FTable->SetFilter(u"");
      // The threshold is captured by value because the handler is called long after this method
      // has returned.
      FTable->SetOnFilterRecordValue([threshold = at_least](TDataSet& data_set, bool& accept) {
        accept = data_set.FieldByName(u"Flags").AsInteger() >= threshold;
      });
    }
    FTable->SetFilteredValue(true);
    FModel.FilterAtLeast = at_least;
    FModel.MoveFirst();
  }

  void Bookmark() {
    // The jump is tried only while the bookmarked row is visible; otherwise, or on the other half
    // of the draws, the current record is saved in its place.
    if (FSaved && FModel.IsVisible(FSaved->first) && Uniform(0, 1) == 0) {
      FTable->GotoBookmark(FSaved->second);
      FModel.Settle(FSaved->first);
      return;
    }
    if (FModel.Current >= 0) FSaved = std::make_pair(FModel.Current, FTable->GetBookmark());
  }

  void Move() {
    const std::vector<int> visible = FModel.Visible();
    switch (Uniform(0, 4)) {
      case 0:
        FTable->First();
        FModel.MoveFirst();
        return;
      case 1:
        FTable->Last();
        FModel.Current = visible.empty() ? -1 : visible.back();
        FModel.Eof = true;
        FModel.Bof = visible.empty();
        return;
      default: break;
    }
    const int distance = Uniform(-4, 4);
    FTable->MoveBy(distance);
    if (visible.empty() || distance == 0) return;
    // Already past the end in the direction of travel: neither the record nor the flags change.
    if ((distance > 0 && FModel.Eof) || (distance < 0 && FModel.Bof)) return;
    FModel.Bof = FModel.Eof = false;
    int at = FModel.IndexOf(FModel.Current) + distance;
    // Eof needs a step beyond the last record. With five visible and position 2, moving by 2 lands
    // on position 4 with Eof off; moving by 3 stops on the same record with Eof on.
    if (at >= static_cast<int>(visible.size())) {
      at = static_cast<int>(visible.size()) - 1;
      FModel.Eof = true;
    } else if (at < 0) {
      at = 0;
      FModel.Bof = true;
    }
    FModel.Current = visible[static_cast<size_t>(at)];
  }

  void Check() {
    SCOPED_TRACE("step " + std::to_string(FStep) + ", operation " + std::to_string(FOperation));
    const std::vector<int> visible = FModel.Visible();
    // The count covers just the rows that the range and filter let through. A failed assertion
    // leaves Check alone; the test loop then sees the failure and stops.
    ASSERT_EQ(FTable->RecordCount(), static_cast<int32_t>(visible.size()));
    ASSERT_EQ(FTable->IsEmpty(), visible.empty());
    EXPECT_EQ(FTable->Bof(), FModel.Bof);
    EXPECT_EQ(FTable->Eof(), FModel.Eof);
    if (visible.empty()) return;
    ASSERT_EQ(KeyOf(FTable->FieldByName(u"ID").AsString()), FModel.Current);
    EXPECT_EQ(FTable->FieldByName(u"Flags").AsInteger(), FModel.Rows.at(FModel.Current));
    // RecNo counts from 1 within the visible rows, IndexOf from 0.
    EXPECT_EQ(FTable->RecNo(), FModel.IndexOf(FModel.Current) + 1);
    if (FStep % 5 == 0) {
      EXPECT_EQ(ReadBlob(*FTable, u"Val"), FBlobs[FModel.Current]);
    }
  }

  std::mt19937 FRandom;
  // Members are destroyed in reverse order, so the link goes before the source and the source
  // before the table it points to.
  std::unique_ptr<TVLRTable> FTable;
  TDataSource FSource;
  std::unique_ptr<TWindowLink> FLink;
  TModel FModel;
  std::map<int, Bytes> FBlobs;
  // The key in the model and the table's bookmark for the same row; Edit and Delete keep the pair
  // in agreement.
  std::optional<std::pair<int, TBookmark>> FSaved;
  int FStep = 0;
  int FOperation = 0;
};

int StepCount() {
  const char* steps = std::getenv("VLR_TABLE_MODEL_STEPS");
  // Text that is not a number gives 0, and the run then takes no steps.
  return steps != nullptr ? std::atoi(steps) : 400;
}

class TableModel : public ::testing::TestWithParam<int32_t> {};

TEST_P(TableModel, EveryStepMatchesTheModel) {
  // Declared before the run, so the table is closed before the fixture is torn down.
  TContainerFixture fixture;
  // The seed depends on the window alone, 20241 for 1 and 20243 for 3, so a failing step comes up
  // again on the next run.
  TableModelRun run(GetParam(), 20240 + static_cast<uint32_t>(GetParam()));
  const int steps = StepCount();
  for (int step = 0; step < steps; ++step) {
    try {
      run.Step(step);
    } catch (const std::exception& e) {
      FAIL() << "step " << step << ", operation " << run.Operation() << ": " << e.what();
    }
    // Once table and model disagree, later mismatches would only follow from the first.
    if (::testing::Test::HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, TableModel, ::testing::Values(1, 3));

}  // namespace vlr_table_model_test
}  // namespace vlr
