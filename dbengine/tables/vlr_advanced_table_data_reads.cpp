// TVLRAdvancedTableData: reads under the table's read lock, the row read
// ahead for the read that follows a search, and the bulk changes.
#include "dbengine/tables/vlr_advanced_table_data.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/tables/vlr_advanced_table_data_internal.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_index_def.h"
#include "dbengine/tables/vlr_tables_messages.h"

namespace vlr {

// ---- reads and bulk changes -------------------------------------------------------------------

bool TVLRAdvancedTableData::FindRecord(TVLRCursor& cursor, IVLRExpression* search_expression,
                                       const TVLRScanSearchCondition* key_condition, bool restart, bool go_forward,
                                       TVLRRecordID* result_record_id, TVLRRecordBitmap* record_bitmap,
                                       bool internal_call, bool stop_at_first_found_record) {
  auto find = [&] {
    return TVLRTableData::FindRecord(cursor, search_expression, key_condition, restart, go_forward, result_record_id,
                                     record_bitmap, internal_call, stop_at_first_found_record);
  };
  // An internal call goes straight to the search: it takes no read lock and reads no row ahead.
  if (internal_call) return find();
  TReadOperation operation(*this, cursor, 11894);
  // Read under the lock and before the search. If it is 12 here and a write then begins, the count
  // moves on and TakeRowReadAhead refuses the row.
  const uint64_t change_count = FChangeCount.load();
  const bool found = find();
  // FindKey and Locate: the caller reads the row found next.
  if (found && result_record_id != nullptr && record_bitmap == nullptr && restart && go_forward &&
      !stop_at_first_found_record) {
    ReadRowAhead(cursor, *result_record_id, change_count);
  }
  return found;
}

bool TVLRAdvancedTableData::IsRecordExists(TVLRCursor& cursor) {
  TReadOperation operation(*this, cursor, 11895);
  return TVLRTableData::IsRecordExists(cursor);
}

TVLRGetRecordResult TVLRAdvancedTableData::GetRecordBuffer(TVLRCursor& cursor, TVLRGetRecordMode get_record_mode) {
  // The row read ahead is tried before any lock is taken; if it can't be used, the normal read
  // follows.
  if (get_record_mode == grmCurrent && TakeRowReadAhead(cursor)) return grrOK;
  TReadOperation operation(*this, cursor, 11896);
  TVLRGetRecordResult result = grrError;
  try {
    // The lock is taken outside this try, so a refused lock reaches the caller as an exception,
    // while a failure of the read itself becomes grrError.
    result = HeldRowLeftItsPlace(cursor, get_record_mode) ? StepFromHeldKey(cursor, get_record_mode)
                                                          : TVLRTableData::GetRecordBuffer(cursor, get_record_mode);
  } catch (const Exception&) {
    result = grrError;
  }
  // A read or step that fails leaves the buffer as it was: a step from a
  // row found deleted that way still goes on from the key it held.
  if (result == grrOK) NoteHeldRow(cursor);
  return result;
}

// Tells whether a step can no longer start from the held row's place in the index, because the row
// was deleted or its key changed.
bool TVLRAdvancedTableData::HeldRowLeftItsPlace(TVLRCursor& cursor, TVLRGetRecordMode mode) {
  // The cheap tests come first: while the table state is the one the row was read under, nothing
  // can have moved and the stored row is not read again.
  if (mode == grmCurrent || !cursor.IsIndexApplied() || cursor.IsViewRestricted() || cursor.FirstPosition ||
      cursor.LastPosition || !HoldsCurrentRow(cursor) || cursor.HeldRow.TableState == FTableState.TableState) {
    return false;
  }
  const int32_t session_id = cursor.Session()->SessionID();
  TVLRRecordID record_id = cursor.CurrentRecordID;
  if (!FRecordManager || !FIndexManager || !FRecordManager->IsRecordExists(record_id, session_id)) return true;
  // Read into a buffer of its own: the cursor's buffer holds the old key, which the comparison and
  // StepFromHeldKey still need.
  std::vector<uint8_t> stored(static_cast<size_t>(GetRecordBufferSize()));
  TVLRNavigationInfo info;
  info.GetRecordMode = grmCurrent;
  info.RecordID = record_id;
  info.RecordBuffer = stored.data();
  ReadRecordByNavigationInfo(session_id, info);
  if (info.GetRecordResult != grrOK) return true;
  // With key 10 held and 30 now stored, the keys differ and the step goes on from 10. Going on
  // from the row's new place would skip what lies between.
  return FIndexManager->CompareRecordBuffersByIndex(cursor.IndexID(), stored.data(), cursor.CurrentRecordBuffer(),
                                                    0) != 0;
}

TVLRGetRecordResult TVLRAdvancedTableData::StepFromHeldKey(TVLRCursor& cursor, TVLRGetRecordMode mode) {
  // Any mode other than grmNext steps backward.
  const bool forward = mode == grmNext;
  const int32_t index_id = cursor.IndexID();
  const int32_t session_id = cursor.Session()->SessionID();
  const auto* def = static_cast<const TVLRIndexDef*>(FIndexManager->IndexDefs().GetDefByObjectId(index_id));
  if (def == nullptr) return grrError;
  // The bound excludes the held key and covers all columns of the index. With 10 held and 5 and 20
  // stored in ascending order, a forward step finds 20 and a backward step finds 5.
  const TVLRScanSearchCondition bound{forward ? scGreater : scLower, cursor.CurrentRecordBuffer(), def->ColumnCount(),
                                      index_id, nullptr};
  std::unique_ptr<TVLRIndexSearchInfo> search = FIndexManager->CreateSearchInfo(index_id);
  TVLRRecordID found;
  if (!FIndexManager->FindRecord(index_id, session_id, true, forward, &bound, nullptr, cursor.CurrentRecordBuffer(),
                                 found, search.get())) {
    // Nothing lies beyond the key: forward sets LastPosition and gives grrEOF, backward sets
    // FirstPosition and gives grrBOF. The record ID and the buffer stay as they were.
    cursor.FirstPosition = !forward;
    cursor.LastPosition = forward;
    return forward ? grrEOF : grrBOF;
  }
  TVLRNavigationInfo info;
  info.GetRecordMode = grmCurrent;
  info.RecordID = found;
  // The bound points into this same buffer, so the row may be read into it only now that the
  // search is over.
  info.RecordBuffer = cursor.CurrentRecordBuffer();
  ReadRecordByNavigationInfo(session_id, info);
  // The cursor moves to the found row only when the read succeeded.
  if (info.GetRecordResult == grrOK) {
    cursor.CurrentRecordID = found;
    cursor.FirstPosition = false;
    cursor.LastPosition = false;
  }
  return info.GetRecordResult;
}

// ---- rows read ahead ----------------------------------------------------------------------------

bool TVLRAdvancedTableData::ReadsCommittedView(TVLRBaseSession* session) const {
  // The same test decides in UnlockTableReleasing whether the session has a lock of its own;
  // without a session the answer is false.
  return session != nullptr && !session->InTransaction() && session->SessionID() != FTransactionSessionID.load();
}

void TVLRAdvancedTableData::ReadRowAhead(TVLRCursor& cursor, const TVLRRecordID& record_id, uint64_t change_count) {
  std::lock_guard<std::mutex> guard(FReadAheadSync);
  // The table keeps one row read ahead, and Cursor marks it as valid. It is cleared first and set
  // last, so each early return leaves no half-filled row to be taken.
  FReadAhead.Cursor = nullptr;
  if (Exclusive() || FRepair || !ReadsCommittedView(cursor.Session())) return;
  try {
    const int32_t size = RowReadAheadSize();
    if (size <= 0) return;
    // No other writer commits while this read lock is held, so the state
    // read now is the one the row belongs to.
    FReadAhead.StoredState = LoadTableState();
    FReadAhead.Row.resize(static_cast<size_t>(size));
    TVLRNavigationInfo info;
    info.GetRecordMode = grmCurrent;
    info.IndexID = -1;
    info.RecordID = record_id;
    info.RecordBuffer = FReadAhead.Row.data();
    // The cursor's own read of the row would leave the same values out.
    const std::vector<bool>* stored_values_read = cursor.StoredValuesRead();
    if (stored_values_read != nullptr) {
      // A copy, because the cursor's list may differ by the time the row is taken.
      FReadAhead.StoredValuesRead = *stored_values_read;
    } else {
      FReadAhead.StoredValuesRead.clear();
    }
    info.StoredValuesRead = stored_values_read;
    ReadRecordByNavigationInfo(cursor.Session()->SessionID(), info);
    if (info.GetRecordResult != grrOK) return;
  } catch (const std::exception&) {
    // The caller's own read meets the failure again, with its own code.
    return;
  }
  FReadAhead.Cursor = &cursor;
  FReadAhead.RecordID = record_id;
  FReadAhead.ChangeCount = change_count;
}

bool TVLRAdvancedTableData::TakeRowReadAhead(TVLRCursor& cursor) {
  // Not under FSessionsSync: a write of this process that began after the
  // search raised FChangeCount when it began.
  std::lock_guard<std::mutex> guard(FReadAheadSync);
  // Another cursor's row is left alone. The matching cursor uses the row up even if a later test
  // refuses it, so it is served at most once.
  if (FReadAhead.Cursor != &cursor) return false;
  FReadAhead.Cursor = nullptr;
  // The cursor must still stand on the row that was found, and no write may have been noted since
  // the search.
  if (cursor.CurrentRecordID != FReadAhead.RecordID || cursor.FirstPosition || cursor.LastPosition ||
      cursor.IsViewRestricted() || cursor.CurrentRecordBuffer() == nullptr || !ReadsCommittedView(cursor.Session()) ||
      FChangeCount.load() != FReadAhead.ChangeCount) {
    return false;
  }
  // A row read without some values serves only reads that leave them out.
  const std::vector<bool>* stored_values_read = cursor.StoredValuesRead();
  // An empty list stands for a row read with no list given. A cursor without a list needs it
  // empty, and a cursor with one needs the same list.
  if (stored_values_read != nullptr ? *stored_values_read != FReadAhead.StoredValuesRead
                                    : !FReadAhead.StoredValuesRead.empty()) {
    return false;
  }
  try {
    // A commit of another process changes the stored state before its
    // first page; one that has not begun yet leaves this read before it.
    if (LoadTableState() != FReadAhead.StoredState) return false;
  } catch (const std::exception&) {
    return false;
  }
  // Row has RowReadAheadSize() bytes, and the cursor's buffer must hold at least as many.
  std::memcpy(cursor.CurrentRecordBuffer(), FReadAhead.Row.data(), FReadAhead.Row.size());
  // Records the state the row was read under, not FTableState, which another call may have changed
  // as no table lock is held here. The next step compares it in HeldRowLeftItsPlace.
  cursor.HeldRow = {cursor.CurrentRecordBuffer(), cursor.CurrentRecordID, FReadAhead.StoredState.TableState};
  return true;
}

int64_t TVLRAdvancedTableData::GetRecordCount(TVLRCursor& cursor, bool internal_call) {
  if (internal_call) return TVLRTableData::GetRecordCount(cursor, internal_call);
  TReadOperation operation(*this, cursor, 11902);
  return TVLRTableData::GetRecordCount(cursor, internal_call);
}

void TVLRAdvancedTableData::SetRecNo(TVLRCursor& cursor, int64_t rec_no) {
  TReadOperation operation(*this, cursor, 11903);
  TVLRTableData::SetRecNo(cursor, rec_no);
}

int64_t TVLRAdvancedTableData::GetRecNo(TVLRCursor& cursor) {
  TReadOperation operation(*this, cursor, 11904);
  return TVLRTableData::GetRecNo(cursor);
}

int64_t TVLRAdvancedTableData::LastAutoincValue(int32_t field_no, TVLRBaseSession* session) {
  // There is no cursor whose lock could cover the read, so this form goes through LockTable.
  TReadOperation operation(*this, session, 11905);
  const TVLRFieldDef* field_def = FFieldManager->FieldDefs().GetDef(field_no);
  if (field_def == nullptr) RaiseVLR(11905, SNilPointerOccured);
  return FSequenceManager->GetLastVal(session, field_def->SequenceDefObjectId());
}

int64_t TVLRAdvancedTableData::DeleteVisibleRecords(TVLRCursor& cursor) {
  TWriteOperation operation(*this, cursor.Session(), 11900);
  const int32_t session_id = operation.SessionID();
  int64_t deleted = 0;
  try {
    const int64_t count = FRecordManager ? FRecordManager->GetRecordCount() : 0;
    // The bitmap has to be current before it is counted, since the count decides between deleting
    // row by row and emptying the table.
    RefreshRecordBitmap(cursor);
    TVLRRecordBitmap* bitmap = cursor.RecordBitmap();
    // Without an active bitmap every row counts as visible.
    const int64_t visible = bitmap != nullptr && bitmap->Active() ? bitmap->GetRecordCount() : count;
    // Returns before BeginChanges, so there is no savepoint to undo; the destructor ends the
    // record changes and unlocks.
    if (visible == 0) return 0;
    if (count < visible) RaiseVLR(11311, SInvalidRecordCountLimit, {visible, count});
    operation.BeginChanges();
    // With 30 of 100 rows visible the rows are deleted one by one; with all 100 visible the table
    // is emptied at once and 100 is returned. Emptying visits no rows, so foreign key actions
    // force the slower way.
    if (visible < count || ForeignKeyActionsExist(false)) {
      deleted = TVLRTableData::DeleteVisibleRecords(cursor);
    } else {
      deleted = count;
      if (FInMemory) {
        EmptyRecords(session_id);
      } else {
        FRecordManager->Empty(session_id);
      }
      // The indexes must be emptied with the records, or their keys would lead to rows that are
      // gone.
      if (FIndexManager) FIndexManager->EmptyAllIndexes(session_id);
    }
    // Must come before Succeeded, which outside a transaction may write the changes through at
    // once.
    SaveMostUpdatedData(session_id);
    operation.Succeeded(ltoDelete);
  } catch (...) {
    operation.Failed();
    throw;
  }
  // The rows the cursor stood on are gone, so it goes back before the first; after a failure its
  // position flags are not touched here.
  cursor.FirstPosition = true;
  cursor.LastPosition = false;
  return deleted;
}

int64_t TVLRAdvancedTableData::UpdateVisibleRecords(TVLRCursor& cursor, const TVLRWideStringList& field_names,
                                                    std::span<TVLRVariant* const> values, bool skip_fk_check,
                                                    const TVLRRowValues& row_values) {
  TWriteOperation operation(*this, cursor.Session(), 11901);
  // Stands outside the try: if it throws, no savepoint is marked and the destructor does the
  // cleaning up.
  operation.BeginChanges();
  int64_t updated = 0;
  try {
    updated = TVLRTableData::UpdateVisibleRecords(cursor, field_names, values, skip_fk_check, row_values);
    SaveMostUpdatedData(operation.SessionID());
    operation.Succeeded(ltoUpdate);
  } catch (...) {
    // Undoes the rows already updated, so that an error midway leaves none of them changed.
    operation.Failed();
    throw;
  }
  return updated;
}

}  // namespace vlr
