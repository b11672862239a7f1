/*
 * Keeps the list of record ids a cursor steps through and answers place, visibility and navigation
 * questions from it. Ids arrive through ShowRecord, directly or by way of IsRecordVisible in
 * distinct mode, or at a chosen place through InsertVisibleRecord. They all share one array, whose
 * sorted flag and greatest id must be kept in step with each append. PrepareBitmapForActivation
 * only tunes growth, so it helps only before collecting.
 */
#include "dbengine/tables/vlr_record_bitmap.h"

#include <algorithm>

#include "dbengine/foundation/vlr_container_messages.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/tables/vlr_tables_messages.h"

namespace vlr {

namespace {

IVLRBitmapTable* RequireTable(IVLRBitmapTable* table_data) {
  if (table_data == nullptr) RaiseVLR(10425, SNilPointerOccured);
  return table_data;
}

}  // namespace

// The null check runs in the initializer list, before the body dereferences table_data.
TVLRRecordBitmap::TVLRRecordBitmap(IVLRBitmapTable* table_data) : FTableData(RequireTable(table_data)) {
  FVisibleRecords.SetInMemory(table_data->InMemory());
  FVisibleRecords.SetTemporary(table_data->Temporary());
}

// Distinct mode is dropped on turning on as well, so SetDistinct(true) has to follow
// SetActive(true).
void TVLRRecordBitmap::SetActive(bool value) {
  FActive = value;
  FDistinct = false;
  if (!value) ClearVisibleRecords();
}

int64_t TVLRRecordBitmap::GetRecNoByRecordID(const TVLRRecordID& record_id) const {
  const int32_t index = FVisibleRecords.FindRecordByID(record_id);
  return index < 0 ? -1 : int64_t{index} + 1;
}

// The error reports the zero-based index: rec_no 0 in a set of 3 gives -1 and 3.
TVLRRecordID TVLRRecordBitmap::GetRecordIDByRecNo(int64_t rec_no) const {
  if (rec_no < 1 || rec_no > GetRecordCount()) {
    RaiseVLR(11326, SInvalidScanConditionItemNo, {rec_no - 1, GetRecordCount()});
  }
  return FVisibleRecords.Items(static_cast<int32_t>(rec_no - 1));
}

// In distinct mode this query changes the set, so asking twice about the greatest id of a sorted
// set raises 11328.
bool TVLRRecordBitmap::IsRecordVisible(const TVLRRecordID& record_id) {
  if (FDistinct) {
    ShowRecord(record_id);
    return true;
  }
  return FVisibleRecords.FindRecordByID(record_id) >= 0;
}

// The greatest id is tracked only while the set is sorted. Once an id arrives out of order, later
// ones are appended with no comparison, so duplicates go unnoticed from then on.
void TVLRRecordBitmap::ShowRecord(const TVLRRecordID& record_id) {
  if (FVisibleRecords.ItemCount() > 0 && FVisibleRecords.Sorted()) {
    const int32_t order = FVisibleRecords.CompareRecordID(record_id, FVisibleRecords.MaxRecordID());
    if (order == 0) {
      RaiseVLR(11328, SDuplicateRecordInMap, {record_id.PageNo, int32_t{record_id.PageItemNo}});
    }
    if (order < 0) FVisibleRecords.SetSorted(false);
    if (order > 0) FVisibleRecords.SetMaxRecordID(record_id);
  } else if (FVisibleRecords.ItemCount() == 0) {
    FVisibleRecords.SetMaxRecordID(record_id);
  }
  FVisibleRecords.Append(record_id);
}

int32_t TVLRRecordBitmap::RequireRecord(const TVLRRecordID& record_id, int32_t code) const {
  const int32_t index = FVisibleRecords.FindRecordByID(record_id);
  if (index < 0) RaiseVLR(code, SRecordDoesNotExist, {record_id.PageNo, int32_t{record_id.PageItemNo}});
  return index;
}

void TVLRRecordBitmap::InsertVisibleRecord(const TVLRRecordID& record_id, const TVLRRecordID& prior_record_id,
                                           bool b_first, bool b_last) {
  if (b_last) {
    FVisibleRecords.Append(record_id);
  } else if (b_first) {
    FVisibleRecords.Insert(0, record_id);
  } else {
    // A missing prior record raises before anything is inserted, leaving the set as it was.
    FVisibleRecords.Insert(RequireRecord(prior_record_id, 11332) + 1, record_id);
  }
  // The place comes from the caller, not from id order, so a binary search could miss ids.
  FVisibleRecords.SetSorted(false);
}

void TVLRRecordBitmap::HideRecord(const TVLRRecordID& record_id) {
  FVisibleRecords.Delete(RequireRecord(record_id, 11327));
}

void TVLRRecordBitmap::ClearVisibleRecords() {
  // A list of a few ids keeps its room: a held look-up's list of one row
  // is emptied and filled again at every run.
  constexpr int32_t kKeptItems = 512;
  FVisibleRecords.ClearKeeping(kKeptItems);
  // An empty set is in order again; without this, ShowRecord would skip its checks in the next
  // collection.
  FVisibleRecords.SetSorted(true);
}

// info.RecordID changes only on grrOK. An empty set answers grrEOF in every mode, even for a step
// back. In a set of 3, grmNext from index 2 gives grrEOF and grmPrior from index 0 gives grrBOF.
void TVLRRecordBitmap::GetRecord(TVLRNavigationInfo& info) const {
  const int32_t count = FVisibleRecords.ItemCount();
  const auto answer = [&](TVLRGetRecordResult result, int32_t index = -1) {
    info.GetRecordResult = result;
    if (index >= 0) info.RecordID = FVisibleRecords.Items(index);
  };
  if (!FActive) return answer(grrError);
  if (count == 0) return answer(grrEOF);
  if (info.FirstPosition) {
    if (info.GetRecordMode == grmCurrent) return answer(grrError);
    return info.GetRecordMode == grmNext ? answer(grrOK, 0) : answer(grrBOF);
  }
  if (info.LastPosition) {
    if (info.GetRecordMode == grmCurrent) return answer(grrError);
    return info.GetRecordMode == grmNext ? answer(grrEOF) : answer(grrOK, count - 1);
  }
  const int32_t index = FVisibleRecords.FindRecordByID(info.RecordID);
  if (index < 0) return answer(grrError);
  switch (info.GetRecordMode) {
    case grmCurrent:
      return answer(grrOK, index);
    case grmNext:
      return index + 1 < count ? answer(grrOK, index + 1) : answer(grrEOF);
    case grmPrior:
      return index > 0 ? answer(grrOK, index - 1) : answer(grrBOF);
  }
}

// 50,000 rows give n = 5,000 and a step of 50; under 10 rows, n falls back to 1,000 and the step
// to 10.
void TVLRRecordBitmap::PrepareBitmapForActivation() {
  int64_t n = FTableData->BitmapRecordCount() / 10;
  if (n == 0) n = 1000;
  const int64_t step = std::max<int64_t>(n / 100, 10);
  // The array's steps are 32-bit: a larger table grows in the largest ones.
  const auto limit = static_cast<int64_t>(INT32_MAX);
  FVisibleRecords.SetGrowthSteps(static_cast<int32_t>(std::min(step, limit)), static_cast<int32_t>(std::min(n, limit)));
}

}  // namespace vlr
