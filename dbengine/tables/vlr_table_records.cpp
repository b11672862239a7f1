// TVLRTableData: records, navigation, record numbers, visibility, bulk
// changes and BLOB values in record buffers. The search engine behind
// FindRecord is in vlr_table_search.cpp.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "dbengine/codecs/vlr_stream_messages.h"
#include "dbengine/foundation/vlr_engine_settings.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/foundation/vlr_stream_routines.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_blob_slot.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_cursor_blob_stream.h"
#include "dbengine/tables/vlr_expression_interface.h"
#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_saved_cursor_position.h"
#include "dbengine/tables/vlr_table_data.h"
#include "dbengine/tables/vlr_table_search.h"
#include "dbengine/tables/vlr_tables_messages.h"

namespace vlr {

namespace {

// A cursor without a session works under session id 0, so the callers below need no null check of
// their own.
int32_t SessionIDOf(const TVLRCursor& cursor) {
  return cursor.Session() != nullptr ? cursor.Session()->SessionID() : 0;
}

// The cursor's record bitmap as the index layer sees it (record numbers
// counting only visible rows).
class TBitmapVisibleRecords : public IVLRVisibleRecords {
 public:
  explicit TBitmapVisibleRecords(TVLRRecordBitmap* bitmap) : FBitmap(bitmap) {}
  // Active must be asked first: IsRecordVisible goes through FBitmap unchecked, and a cursor
  // without a bitmap hands in a null pointer here. A null bitmap therefore answers as inactive
  // rather than as "no row visible".
  bool Active() const override { return FBitmap != nullptr && FBitmap->Active(); }
  bool IsRecordVisible(const TVLRRecordID& record_id) const override { return FBitmap->IsRecordVisible(record_id); }

 private:
  TVLRRecordBitmap* FBitmap;
};

TVLRRecordBitmap& RequireBitmap(TVLRCursor& cursor) {
  // A filtered or ranged view moves through its cursor's bitmap.
  if (cursor.RecordBitmap() == nullptr) RaiseVLR(20350, SNilPointerOccured);
  return *cursor.RecordBitmap();
}

// Takes the outcome of a read back into the cursor. The row's bytes need no copying, because the
// callers let the read work directly in the cursor's own record buffer.
void TakePosition(TVLRCursor& cursor, const TVLRNavigationInfo& info) {
  cursor.CurrentRecordID = info.RecordID;
  cursor.FirstPosition = info.FirstPosition;
  cursor.LastPosition = info.LastPosition;
}

}  // namespace

// ---- searches -----------------------------------------------------------------------------

bool TVLRTableData::FindRecord(TVLRCursor& cursor, IVLRExpression* search_expression,
                               const TVLRScanSearchCondition* key_condition, bool restart, bool go_forward,
                               TVLRRecordID* result_record_id, TVLRRecordBitmap* record_bitmap, bool /*internal_call*/,
                               bool stop_at_first_found_record) {
  TVLRTableSearch search(*this, cursor);
  return search.FindRecord(search_expression, key_condition, restart, go_forward, result_record_id, record_bitmap,
                           stop_at_first_found_record);
}

// Looks up the key that the caller has put into the cursor's key buffer under the cursor's current
// index. On a miss the saved position stays in charge and the cursor ends where it was. On a hit
// the cursor takes the found record id, but its row buffer is not read here, unlike in Locate.
bool TVLRTableData::FindKey(TVLRCursor& cursor, TVLRSearchCondition search_condition) {
  TVLRSavedCursorPosition position(cursor);
  const TVLRScanSearchCondition condition{search_condition, cursor.KeyBuffer(), cursor.KeyFieldCount(),
                                          cursor.IndexID(), nullptr};
  TVLRRecordID result;
  if (!FindRecord(cursor, nullptr, &condition, true, true, &result, nullptr, false, false)) return false;
  // Dismissed before the new position is set. Otherwise the saved one would be put back over it
  // when this object goes out of scope.
  position.Dismiss();
  cursor.FirstPosition = false;
  cursor.LastPosition = false;
  cursor.CurrentRecordID = result;
  return true;
}

// Finds the first row that satisfies the expression, searching from the start, and loads that row
// into the cursor's buffer. A miss returns false with the old position kept; a missing expression
// raises 11375 before the position is touched.
bool TVLRTableData::Locate(TVLRCursor& cursor, IVLRExpression* search_expression) {
  if (search_expression == nullptr) RaiseVLR(11375, SNilPointerOccured);
  TVLRSavedCursorPosition position(cursor);
  TVLRRecordID result;
  if (!FindRecord(cursor, search_expression, nullptr, true, true, &result, nullptr, false, false)) return false;
  position.Dismiss();
  cursor.FirstPosition = false;
  cursor.LastPosition = false;
  cursor.CurrentRecordID = result;
  GetRecordBuffer(cursor, grmCurrent);
  return true;
}

// Runs a search over the cursor's view from its first row without disturbing the caller. The
// position is saved, and the rows are read into a borrowed buffer instead of the current one.
// HasVisibleRecord uses it to stop at the first hit, BuildRecordBitmap to fill a bitmap with all
// hits.
bool TVLRTableData::SearchFromFirstInScratch(TVLRCursor& cursor, TVLRRecordBitmap* record_bitmap,
                                             bool stop_at_first_found_record) {
  const TVLRSavedCursorPosition position(cursor);
  uint8_t* const saved_buffer = cursor.CurrentRecordBuffer();
  // A buffer of the table's pool when it has one: no allocation per search.
  TVLRRecordBufferCache* const pool = RecordBufferCache();
  void* scratch = pool != nullptr ? pool->GetBuffer() : MemoryManager()->GetMem(GetRecordBufferSize());
  // Shared by the normal and the failing way out. The cursor gets its own buffer back before the
  // scratch one is released, so it never points at memory that has been given up, and the scratch
  // buffer returns to where it came from, pool or memory manager.
  const auto give_back = [&] {
    cursor.SetCurrentRecordBuffer(saved_buffer);
    if (pool != nullptr) {
      pool->FreeBuffer(scratch);
    } else {
      MemoryManager()->FreeAndNilMem(scratch);
    }
  };
  cursor.SetCurrentRecordBuffer(static_cast<uint8_t*>(scratch));
  // The search starts before the first row, wherever the cursor stood. The saved position undoes
  // this on return.
  cursor.FirstPosition = true;
  cursor.LastPosition = false;
  bool found = false;
  try {
    found = FindRecord(cursor, nullptr, nullptr, true, true, nullptr, record_bitmap, true,
                       stop_at_first_found_record);
  } catch (...) {
    give_back();
    throw;
  }
  give_back();
  return found;
}

// Answers whether the view has at least one row without counting them. An empty table is answered
// from the record count, with no search.
bool TVLRTableData::HasVisibleRecord(TVLRCursor& cursor) {
  if (InternalGetRecordCount() == 0) return false;
  return SearchFromFirstInScratch(cursor, nullptr, true);
}

bool TVLRTableData::IsRecordExists(TVLRCursor& cursor) {
  if (!FRecordManager) RaiseVLR(10015, SNilPointerOccured);
  // A local copy goes to the record manager, so the check cannot move the cursor whatever the call
  // does to its argument.
  TVLRRecordID record_id = cursor.CurrentRecordID;
  return FRecordManager->IsRecordExists(record_id, SessionIDOf(cursor));
}

// ---- reading and moving -------------------------------------------------------------------

void TVLRTableData::ReadRecordByNavigationInfo(int32_t session_id, TVLRNavigationInfo& info) {
  if (!FRecordManager) RaiseVLR(10015, SNilPointerOccured);
  if (!FIndexManager) RaiseVLR(10380, SNilPointerOccured);
  if (info.RecordBuffer == nullptr) RaiseVLR(10016, SNilPointerOccured);
  info.SessionID = session_id;
  // An index matters when moving to a neighbouring row. Rereading the current row needs nothing
  // but its record id, so grmCurrent goes to the record manager even when an index is applied.
  if (info.IndexID != -1 && info.GetRecordMode != grmCurrent) {
    FIndexManager->GetRecordBuffer(session_id, info);
  } else {
    // Set anew before each read made here, so that the repair mode of one cursor's read does not
    // carry over to the next cursor's.
    FRecordManager->SetRepair(FRepair || info.Repair);
    FRecordManager->GetRecordBuffer(info);
  }
}

// Reads or moves without a bitmap: the cursor's position goes into info, the read changes it, and
// TakePosition brings it back. When the read raises, the cursor's id and flags keep their old
// values, though its row buffer may already have been written to.
void TVLRTableData::InternalGetRecordBuffer(TVLRCursor& cursor, TVLRGetRecordMode get_record_mode,
                                            TVLRNavigationInfo& info) {
  info.GetRecordMode = get_record_mode;
  info.IndexID = cursor.IndexID();
  info.RecordID = cursor.CurrentRecordID;
  info.RecordBuffer = cursor.CurrentRecordBuffer();
  info.FirstPosition = cursor.FirstPosition;
  info.LastPosition = cursor.LastPosition;
  // The cursor's repair mode is passed on for walks in storage order alone; a walk along an index
  // is read normally.
  info.Repair = cursor.Repair() && info.IndexID == -1;
  info.StoredValuesRead = cursor.StoredValuesRead();
  ReadRecordByNavigationInfo(SessionIDOf(cursor), info);
  TakePosition(cursor, info);
}

// Moves the cursor as the mode asks and loads the row. An unrestricted view is read straight from
// the table or index, a filtered or ranged one through its bitmap. Exceptions derived from
// Exception are turned into grrError, so callers must look at the result instead of relying on a
// raise.
TVLRGetRecordResult TVLRTableData::GetRecordBuffer(TVLRCursor& cursor, TVLRGetRecordMode get_record_mode) {
  try {
    // With no rows in the table the answer is grrEOF for every mode, grmPrior included, and the
    // cursor's position is left alone.
    if (InternalGetRecordCount() == 0) return grrEOF;
    TVLRNavigationInfo info;
    if (!cursor.IsViewRestricted()) {
      InternalGetRecordBuffer(cursor, get_record_mode, info);
      return info.GetRecordResult;
    }
    TVLRRecordBitmap& bitmap = RequireBitmap(cursor);
    if (!bitmap.Active()) BuildRecordBitmap(cursor);
    info.GetRecordMode = get_record_mode;
    info.RecordID = cursor.CurrentRecordID;
    info.RecordBuffer = cursor.CurrentRecordBuffer();
    info.FirstPosition = cursor.FirstPosition;
    info.LastPosition = cursor.LastPosition;
    // The first of two steps: the bitmap finds the record id of the wanted visible row. The row
    // itself is then read below by that id with grmCurrent, which needs no index.
    bitmap.GetRecord(info);
    // The bitmap leaves the position flags as they came: a row reached is
    // neither before the first nor after the last, an end reached is.
    if (info.GetRecordResult == grrOK) {
      TVLRNavigationInfo read;
      read.GetRecordMode = grmCurrent;
      read.RecordID = info.RecordID;
      read.RecordBuffer = cursor.CurrentRecordBuffer();
      read.StoredValuesRead = cursor.StoredValuesRead();
      ReadRecordByNavigationInfo(SessionIDOf(cursor), read);
      // The outcome of reading the row replaces the bitmap's. A listed row that cannot be read is
      // thus reported with the read's result, not as grrOK, while the cursor does move to its id.
      info.GetRecordResult = read.GetRecordResult;
      info.FirstPosition = info.LastPosition = false;
    } else if (info.GetRecordResult == grrBOF || info.GetRecordResult == grrEOF) {
      info.FirstPosition = info.GetRecordResult == grrBOF;
      info.LastPosition = info.GetRecordResult == grrEOF;
    }
    TakePosition(cursor, info);
    return info.GetRecordResult;
  } catch (const Exception&) {
    return grrError;
  }
}

// ---- counts and record numbers --------------------------------------------------------------

int64_t TVLRTableData::GetRecordCount(TVLRCursor& cursor, bool /*internal_call*/) {
  if (!cursor.IsViewRestricted()) return InternalGetRecordCount();
  TVLRRecordBitmap& bitmap = RequireBitmap(cursor);
  if (!bitmap.Active()) BuildRecordBitmap(cursor);
  return bitmap.GetRecordCount();
}

// Moves the cursor to a record number without reading the row: the caller has to load the buffer
// afterwards. An empty view leaves the cursor unchanged.
void TVLRTableData::SetRecNo(TVLRCursor& cursor, int64_t rec_no) {
  // Beyond giving the count, this makes sure a restricted view's bitmap is active before a record
  // id is asked of it below.
  const int64_t count = GetRecordCount(cursor, true);
  if (count <= 0) return;
  // A number past the end lands on the last row: with 5 visible rows, a request for 9 becomes 5.
  if (rec_no >= count) rec_no = count;
  cursor.FirstPosition = false;
  cursor.LastPosition = false;
  if (cursor.IsViewRestricted()) {
    cursor.CurrentRecordID = RequireBitmap(cursor).GetRecordIDByRecNo(rec_no);
  } else if (cursor.IsIndexApplied()) {
    const TBitmapVisibleRecords visible(cursor.RecordBitmap());
    cursor.CurrentRecordID =
        FIndexManager->GetRecordIDByRecNo(cursor.IndexID(), SessionIDOf(cursor), rec_no, &visible);
  } else {
    InternalSetRecNo(cursor, rec_no);
  }
}

// The record number of the cursor's row, or -1 when the cursor stands before the first or after
// the last row, when the view is empty, or when the row needed for an index lookup cannot be read.
int64_t TVLRTableData::GetRecNo(TVLRCursor& cursor) {
  if (cursor.FirstPosition || cursor.LastPosition) return -1;
  if (GetRecordCount(cursor, true) == 0) return -1;
  if (cursor.IsViewRestricted()) return RequireBitmap(cursor).GetRecNoByRecordID(cursor.CurrentRecordID);
  if (!cursor.IsIndexApplied()) return InternalGetRecNo(cursor);
  // The index finds a row's place with the help of its key values, so the stored row is read
  // first. It goes into a separate buffer because the cursor's own may hold an edit in progress,
  // which must not be overwritten.
  std::vector<uint8_t> buffer(static_cast<size_t>(GetRecordBufferSize()));
  TVLRNavigationInfo info;
  info.GetRecordMode = grmCurrent;
  info.RecordID = cursor.CurrentRecordID;
  info.RecordBuffer = buffer.data();
  ReadRecordByNavigationInfo(SessionIDOf(cursor), info);
  if (info.GetRecordResult != grrOK) return -1;
  const TBitmapVisibleRecords visible(cursor.RecordBitmap());
  return FIndexManager->GetRecNoByRecordID(cursor.IndexID(), SessionIDOf(cursor), cursor.CurrentRecordID,
                                           buffer.data(), &visible);
}

// ---- visibility -------------------------------------------------------------------------------

bool TVLRTableData::IsRecordInRange(TVLRCursor& cursor) {
  if (!cursor.IsRangeApplied()) return true;
  const void* row = cursor.CurrentRecordBuffer();
  if (cursor.RangeStartBuffer() != nullptr) {
    const int32_t cmp = FIndexManager->CompareRecordBuffersByIndex(cursor.IndexID(), row, cursor.RangeStartBuffer(),
                                                                   cursor.RangeStartKeyFieldCount());
    // The comparison is row against bound. With a start key of 10, a row with key 10 gives 0:
    // outside when the start is exclusive, inside when it is inclusive. The end bound below
    // mirrors this.
    if (cursor.RangeStartExclusive() ? cmp <= 0 : cmp < 0) return false;
  }
  if (cursor.RangeEndBuffer() != nullptr) {
    const int32_t cmp = FIndexManager->CompareRecordBuffersByIndex(cursor.IndexID(), row, cursor.RangeEndBuffer(),
                                                                   cursor.RangeEndKeyFieldCount());
    if (cursor.RangeEndExclusive() ? cmp >= 0 : cmp > 0) return false;
  }
  return true;
}

// A row is visible when it passes the range, each filter that is set, and finally the FilterRecord
// callback. The row judged is the one in CurrentRecordBuffer, not the one CurrentRecordID names,
// so callers must load that buffer first.
bool TVLRTableData::IsRecordVisible(TVLRCursor& cursor) {
  if (!IsRecordInRange(cursor)) return false;
  for (IVLRExpression* filter :
       {cursor.FilterExpression(), cursor.SQLFilterExpression(), cursor.KeptSQLFilterBeneath()}) {
    if (filter == nullptr) continue;
    // Assigned on each test because the cursor's buffer can change between calls:
    // SearchFromFirstInScratch swaps in another one, and a filter still bound to the earlier
    // buffer would judge the wrong row.
    filter->AssignCursorBuffer(cursor.CurrentRecordBuffer());
    if (!filter->GetResult()) return false;
  }
  if (!cursor.FilterRecord) return true;
  if (cursor.Dataset == nullptr) RaiseVLR(11635, SNilPointerOccured);
  return cursor.FilterRecord(cursor.CurrentRecordBuffer(), cursor.Dataset);
}

// Fills the cursor's bitmap with the rows it sees now. The bitmap stays inactive until the search
// has finished, so if the search raises, the next GetRecordBuffer or GetRecordCount finds it
// inactive and builds it again instead of using a partial list.
void TVLRTableData::BuildRecordBitmap(TVLRCursor& cursor) {
  TVLRRecordBitmap& bitmap = RequireBitmap(cursor);
  bitmap.SetActive(false);
  bitmap.SetIndexed(cursor.IsIndexApplied());
  bitmap.PrepareBitmapForActivation();
  bool distinct = false;
  if (InternalGetRecordCount() > 0) {
    SearchFromFirstInScratch(cursor, &bitmap, false);
    // Picked up after the search and set again once the bitmap is active. A table without rows
    // leaves it false.
    distinct = bitmap.Distinct();
  }
  bitmap.SetActive(true);
  bitmap.SetDistinct(distinct);
  // Notes the table state the list was made under. RefreshRecordBitmap compares it with the
  // current state to see whether the list is out of date.
  bitmap.SetTableState(FTableState.TableState);
}

// Rebuilds the list when it is inactive or out of date. A cursor with an unrestricted view or
// without a bitmap is left alone, with no error, so callers need not check the kind of view.
void TVLRTableData::RefreshRecordBitmap(TVLRCursor& cursor) {
  TVLRRecordBitmap* bitmap = cursor.RecordBitmap();
  // A list made before the table changed (another session's change) may
  // hold rows gone or no longer seen, and lack rows seen now.
  if (bitmap != nullptr && cursor.IsViewRestricted() &&
      (!bitmap->Active() || bitmap->TableState() != FTableState.TableState)) {
    BuildRecordBitmap(cursor);
  }
}

// Puts the current row into the bitmap at its place in index order. It walks backwards along the
// index to the nearest visible row and inserts after that one. With index order A, B, C, D, where
// B is visible and C hidden, a new D passes C, stops at B and goes in after B.
void TVLRTableData::ShowRecord(TVLRCursor& cursor) {
  TVLRRecordBitmap& bitmap = RequireBitmap(cursor);
  uint8_t* const row = cursor.CurrentRecordBuffer();
  // IsRecordVisible judges the cursor's own buffer, so the walk must read its rows there. The new
  // row's bytes are kept aside and put back on both ways out.
  const std::vector<uint8_t> kept(row, row + cursor.RecordBufferSize());
  const TVLRRecordID record_id = cursor.CurrentRecordID;
  bool found = false;
  TVLRNavigationInfo info;
  info.IndexID = cursor.IndexID();
  info.GetRecordMode = grmPrior;
  info.RecordID = record_id;
  info.RecordBuffer = row;
  try {
    for (;;) {
      // The same info serves each turn: the id left by one read is where the next step back
      // starts. The cursor's CurrentRecordID does not change during the walk.
      ReadRecordByNavigationInfo(SessionIDOf(cursor), info);
      if (info.GetRecordResult != grrOK) break;
      if (IsRecordVisible(cursor)) {
        found = true;
        break;
      }
    }
  } catch (...) {
    std::memcpy(row, kept.data(), kept.size());
    throw;
  }
  std::memcpy(row, kept.data(), kept.size());
  if (found) {
    bitmap.InsertVisibleRecord(record_id, info.RecordID, false, false);
  } else {
    // No visible row comes before this one, so there is no neighbour to name. The row's own id
    // fills that argument and the flag asks for the front of the list.
    bitmap.InsertVisibleRecord(record_id, record_id, true, false);
  }
}

// Called with the new row in the cursor's buffer. A row the view does not show must not stay
// current: the cursor goes back to the saved position and rereads that row, unless it stood at one
// of the ends, where there is no row to read.
void TVLRTableData::UpdateVisibilityAfterInsert(TVLRCursor& cursor, const void* saved_position) {
  if (!IsRecordVisible(cursor)) {
    cursor.RestorePosition(saved_position);
    if (!cursor.FirstPosition && !cursor.LastPosition) GetRecordBuffer(cursor, grmCurrent);
    return;
  }
  if (cursor.IsIndexApplied()) {
    ShowRecord(cursor);
  } else {
    // Without an index there is no order to search, so the neighbour walk of ShowRecord is
    // skipped.
    RequireBitmap(cursor).InsertVisibleRecord(cursor.CurrentRecordID, cursor.CurrentRecordID, false, true);
  }
}

// Brings the bitmap in line with a changed row. The cursor must hold the new row in its current
// buffer and the old one in its edit buffer. The row stays where it is, moves to another place, or
// leaves the list.
void TVLRTableData::UpdateVisibilityAfterUpdate(TVLRCursor& cursor) {
  TVLRRecordBitmap& bitmap = RequireBitmap(cursor);
  const TVLRRecordID record_id = cursor.CurrentRecordID;
  if (IsRecordVisible(cursor)) {
    // A row still visible has to move only when its key under the applied index has changed. It is
    // hidden first so that ShowRecord inserts it once, at its new place.
    if (cursor.IsIndexApplied() &&
        FIndexManager->CompareRecordBuffersByIndex(cursor.IndexID(), cursor.CurrentRecordBuffer(),
                                                   cursor.EditRecordBuffer(), 0) != 0) {
      bitmap.HideRecord(record_id);
      ShowRecord(cursor);
    }
    return;
  }
  // The cursor leaves the row before it is hidden, since the step to a neighbour starts from the
  // row's place in the list. The next row is preferred, and the prior one is tried when there is
  // none.
  if (GetRecordBuffer(cursor, grmNext) != grrOK) GetRecordBuffer(cursor, grmPrior);
  bitmap.HideRecord(record_id);
}

// ---- bulk changes ---------------------------------------------------------------------------

std::vector<TVLRRecordID> TVLRTableData::CollectVisibleRecordIDs(TVLRCursor& cursor, int32_t error_code) {
  std::vector<TVLRRecordID> ids;
  TVLRRecordBitmap* bitmap = cursor.RecordBitmap();
  // A filtered or ranged cursor changes only the rows it sees now.
  RefreshRecordBitmap(cursor);
  if (bitmap != nullptr && bitmap->Active()) {
    const int64_t count = bitmap->GetRecordCount();
    // Record numbers in the bitmap start at 1: three visible rows are fetched as 1, 2 and 3.
    for (int64_t rec_no = 1; rec_no <= count; ++rec_no) ids.push_back(bitmap->GetRecordIDByRecNo(rec_no));
    return ids;
  }
  // Every row in storage order, before any changes: deleting or changing
  // rows while walking them would skip or revisit rows.
  ids.reserve(static_cast<size_t>(InternalGetRecordCount()));
  std::vector<uint8_t> buffer(static_cast<size_t>(GetRecordBufferSize()));
  TVLRNavigationInfo info;
  info.GetRecordMode = grmNext;
  info.RecordBuffer = buffer.data();
  info.FirstPosition = true;
  for (;;) {
    ReadRecordByNavigationInfo(SessionIDOf(cursor), info);
    if (info.GetRecordResult == grrEOF) break;
    // Anything but a row or the end of the table raises, so a bulk change does not start on a
    // partial list of rows.
    if (info.GetRecordResult != grrOK) {
      RaiseVLR(error_code, SCannotLoadRecord, {info.RecordID.PageNo, info.RecordID.PageItemNo, FTableName});
    }
    ids.push_back(info.RecordID);
  }
  return ids;
}

// Loads one listed row into the cursor and makes it current. The id is set after a successful
// read, so id and buffer agree when the constraint, index and BLOB steps use the cursor. A row
// that cannot be read raises the caller's error code.
void TVLRTableData::ReadRowForChange(TVLRCursor& cursor, const TVLRRecordID& record_id, int32_t error_code,
                                     const std::vector<bool>* values_read) {
  TVLRNavigationInfo info;
  info.GetRecordMode = grmCurrent;
  info.RecordID = record_id;
  info.RecordBuffer = cursor.CurrentRecordBuffer();
  info.StoredValuesRead = values_read;
  ReadRecordByNavigationInfo(SessionIDOf(cursor), info);
  if (info.GetRecordResult != grrOK) {
    RaiseVLR(error_code, SCannotLoadRecord, {record_id.PageNo, record_id.PageItemNo, FTableName});
  }
  cursor.CurrentRecordID = record_id;
}

// Deletes the rows the cursor sees and returns their number. The ids are collected up front, then
// each row is read, its foreign key actions run, its index keys go, its BLOB blocks are released
// and the record is deleted. The count covers the whole list, since a refused row raises.
int64_t TVLRTableData::DeleteVisibleRecords(TVLRCursor& cursor) {
  cursor.FirstPosition = false;
  cursor.LastPosition = false;
  const int32_t session_id = SessionIDOf(cursor);
  const bool actions_on_delete =
      FConstraintManager && FConstraintManager->ConstraintDefs().ForeignKeysActionsDeleteExists();
  const std::vector<TVLRRecordID> ids = CollectVisibleRecordIDs(cursor, 11466);
  for (const TVLRRecordID& record_id : ids) {
    ReadRowForChange(cursor, record_id, 11466);
    if (actions_on_delete) ExecuteForeignKeyActions(cursor, false);
    // Done while the cursor's buffer still holds the full row; the next step empties its BLOB
    // fields.
    if (FIndexManager && FIndexManager->IndexDefs().Count() > 0) FIndexManager->DeleteRecord(cursor);
    // Reading a row with BLOB values leaves memory blocks behind the buffer's slots. They are
    // freed before the next row is read over them, or each row would leave its blocks orphaned.
    ClearBLOBFieldsInRecordBuffer(cursor.CurrentRecordBuffer());
    TVLRRecordID deleted = record_id;
    // A row the record manager keeps would keep it without its index keys:
    // the operation fails, and its undo puts the keys back.
    if (!FRecordManager->DeleteRecord(deleted, session_id)) {
      RaiseVLR(kRecordManagerRefusedDeleteCode, SRecordManagerRefusedDelete,
               {record_id.PageNo, record_id.PageItemNo, FTableName});
    }
  }
  return static_cast<int64_t>(ids.size());
}

// Works out which columns an update must read, one flag for each table field. An empty result
// means "read them all". With fields A, B, C, D, a cursor that reads A, a statement that sets B
// and an index on C, the result is true, true, true, false, and D stays unread.
std::vector<bool> TVLRTableData::ValuesReadForUpdate(TVLRCursor& cursor, const TVLRWideStringList& field_names) {
  const std::vector<bool>* cursor_reads = cursor.StoredValuesRead();
  if (cursor_reads == nullptr || !FFieldManager || cursor.IsViewWithCheckOption()) return {};
  if (FConstraintManager) {
    const TVLRConstraintDefs& constraints = FConstraintManager->ConstraintDefs();
    for (int32_t i = 0; i < constraints.Count(); ++i) {
      const TVLRConstraintDef& def = *constraints.GetDef(i);
      // A check or a foreign key may need columns the statement does not name, so with either
      // present the whole row is read.
      if (def.ConstraintType() == ctCheck || def.IsForeignKey()) return {};
    }
  }
  const TVLRFieldDefs& defs = FFieldManager->FieldDefs();
  std::vector<bool> read = *cursor_reads;
  // Fields beyond the end of the cursor's list count as read.
  read.resize(static_cast<size_t>(defs.Count()), true);
  bool known = true;
  auto mark = [&](WideStringView name) {
    const int32_t field_no = defs.GetDefNumberByName(name);
    if (field_no < 0) {
      known = false;
    } else {
      read[static_cast<size_t>(field_no)] = true;
    }
  };
  for (int32_t n = 0; n < field_names.Count(); ++n) mark(field_names.GetStrings(n));
  if (FIndexManager) {
    const TVLRIndexDefs& indexes = FIndexManager->IndexDefs();
    for (int32_t i = 0; i < indexes.Count(); ++i) {
      const TVLRIndexDef& index = *indexes.GetIndexDef(i);
      for (int32_t c = 0; c < index.ColumnCount(); ++c) mark(index.GetIndexColumn(c).FieldName());
    }
  }
  // A name that matches no field makes the set unreliable, and a set with every flag true saves
  // nothing. Both cases fall back to reading everything.
  if (!known || std::all_of(read.begin(), read.end(), [](bool value) { return value; })) return {};
  return read;
}

// Marks the table fields the statement sets, so that the others keep their stored form. Field
// numbers arrive in the cursor's visible numbering and are translated to the table's. With four
// fields and field 1 set, the result is false, true, false, false. Empty means that no such
// narrowing is possible.
std::vector<bool> TVLRTableData::ValuesChangedByUpdate(TVLRCursor& cursor, const std::vector<int32_t>& field_numbers,
                                                       const std::vector<bool>& values_read) {
  if (!FFieldManager) return {};
  // A foreign key's action may change this very row under the statement:
  // its image is then written whole, as read.
  if (FConstraintManager) {
    const TVLRConstraintDefs& constraints = FConstraintManager->ConstraintDefs();
    for (int32_t i = 0; i < constraints.Count(); ++i) {
      const TVLRConstraintDef& def = *constraints.GetDef(i);
      if (def.ConstraintType() == ctCheck || def.IsForeignKey()) return {};
    }
  }
  const TVLRFieldDefs& visible = cursor.VisibleFieldDefs();
  const TVLRFieldDefs& defs = FFieldManager->FieldDefs();
  std::vector<bool> changed(static_cast<size_t>(defs.Count()), false);
  for (const int32_t field_no : field_numbers) {
    const int32_t full_no = visible.GetDef(field_no)->FieldNoReference();
    if (full_no < 0 || full_no >= defs.Count()) return {};
    const auto n = static_cast<size_t>(full_no);
    // An empty values_read stands for a row read in full, so any index past its end counts as
    // read.
    changed[n] = n >= values_read.size() || values_read[n];
  }
  return changed;
}

// Lists the indexes whose keys the statement can change, each once. With one index over A and B
// and another over C, setting B returns the first alone. The caller skips index maintenance for
// the rest, so a doubtful case must count as changed; otherwise an index would keep old keys.
std::vector<int32_t> TVLRTableData::IndexesOverFields(TVLRCursor& cursor, const std::vector<int32_t>& field_numbers) {
  std::vector<int32_t> index_ids;
  if (!FIndexManager || !FFieldManager) return index_ids;
  const TVLRFieldDefs& visible = cursor.VisibleFieldDefs();
  const TVLRFieldDefs& defs = FFieldManager->FieldDefs();
  std::vector<bool> changed(static_cast<size_t>(defs.Count()), false);
  for (const int32_t field_no : field_numbers) {
    const int32_t full_no = visible.GetDef(field_no)->FieldNoReference();
    if (full_no < 0 || full_no >= defs.Count()) {
      // A visible field with no matching table field could stand for any column, so all are taken
      // as changed.
      changed.assign(changed.size(), true);
      break;
    }
    changed[static_cast<size_t>(full_no)] = true;
  }
  const TVLRIndexDefs& indexes = FIndexManager->IndexDefs();
  for (int32_t i = 0; i < indexes.Count(); ++i) {
    const TVLRIndexDef& index = *indexes.GetIndexDef(i);
    for (int32_t c = 0; c < index.ColumnCount(); ++c) {
      const int32_t field_no = defs.GetDefNumberByName(index.GetIndexColumn(c).FieldName());
      if (field_no < 0 || changed[static_cast<size_t>(field_no)]) {
        index_ids.push_back(index.ObjectID());
        break;
      }
    }
  }
  return index_ids;
}

// Sets the named fields in every row the cursor sees and returns the number of rows. Names, row
// ids and the sets of columns to read, write and reindex are settled before the first row changes.
// Then each row is read, altered, checked, reindexed and stored.
int64_t TVLRTableData::UpdateVisibleRecords(TVLRCursor& cursor, const TVLRWideStringList& field_names,
                                            std::span<TVLRVariant* const> values, bool skip_fk_check,
                                            const TVLRRowValues& row_values) {
  const auto value_count = static_cast<int32_t>(values.size());
  // There must be at least one value, and exactly one for each name.
  if (value_count < 1 || value_count != field_names.Count()) {
    RaiseVLR(11448, SInvalidItemNumber, {value_count, field_names.Count()});
  }
  // The visible field number of each name, before anything changes.
  std::vector<int32_t> field_numbers;
  const TVLRFieldDefs& visible = cursor.VisibleFieldDefs();
  for (int32_t n = 0; n < field_names.Count(); ++n) {
    const WideString name = UpperCaseWide(field_names.GetStrings(n));
    int32_t found = -1;
    // Names are compared without regard to case, and the first match ends the loop. An unknown
    // name raises 11447 while all rows are still unchanged.
    for (int32_t f = 0; f < visible.Count() && found < 0; ++f) {
      if (UpperCaseWide(visible.GetDef(f)->Name()) == name) found = f;
    }
    if (found < 0) RaiseVLR(11447, SCannotFindFieldInTable, {field_names.GetStrings(n), FTableName});
    field_numbers.push_back(found);
  }
  const int32_t session_id = SessionIDOf(cursor);
  const std::vector<TVLRRecordID> ids = CollectVisibleRecordIDs(cursor, 11449);
  const bool actions_on_update =
      FConstraintManager && FConstraintManager->ConstraintDefs().ForeignKeysActionsUpdateExists();
  // Varchar values no value, index or check reads are left in the stored
  // rows, unread.
  const std::vector<bool> values_read = ValuesReadForUpdate(cursor, field_names);
  const std::vector<bool>* const partial = values_read.empty() ? nullptr : &values_read;
  // The stored texts of the columns the statement does not set are kept as
  // they are, neither read nor compared again.
  const std::vector<bool> values_changed = ValuesChangedByUpdate(cursor, field_numbers, values_read);
  // Chooses how rows are stored: by the columns set when those are known, else by the columns
  // read, else null for the whole image. The middle case matters because a row read in part has
  // columns whose buffer contents must not be written.
  const std::vector<bool>* const written = values_changed.empty() ? partial : &values_changed;
  // An index none of whose columns is set keeps every key as it is.
  const std::vector<int32_t> changed_indexes = IndexesOverFields(cursor, field_numbers);
  std::vector<uint8_t> edit_buffer(static_cast<size_t>(cursor.RecordBufferSize()));
  // The cursor borrows a local buffer for the old row images. Its own pointer has to be put back
  // on both ways out, because the local one is freed when this method returns.
  uint8_t* const saved_edit_buffer = cursor.EditRecordBuffer();
  cursor.SetEditRecordBuffer(edit_buffer.data());
  try {
    // The rows come in storage order: the page a row was written into may
    // serve the next row's read and write.
    const TVLRRecordScan scan(FRecordManager.get());
    for (const TVLRRecordID& record_id : ids) {
      ReadRowForChange(cursor, record_id, 11449, partial);
      // From here the edit buffer holds the row as read and the current buffer becomes the new
      // row. Constraints, foreign key actions and index updates need both to tell what changed.
      std::memcpy(edit_buffer.data(), cursor.CurrentRecordBuffer(), edit_buffer.size());
      // The callback is given the old image before any field is set, and the values are read
      // through pointers afterwards. Values computed there see the old row: for A = 1 and B = 2,
      // setting A to B and B to A gives 2 and 1.
      if (row_values) row_values(edit_buffer.data());
      for (size_t n = 0; n < field_numbers.size(); ++n) {
        cursor.SetFieldValue(*values[n], field_numbers[n], false, cursor.CurrentRecordBuffer());
      }
      // Checked once all fields are set, so a rule over several columns sees the finished row, and
      // before the indexes or the record are touched.
      CheckConstraints(cursor, session_id, cursor.CurrentRecordBuffer(), edit_buffer.data(), false, record_id,
                       skip_fk_check);
      // Under a view's check option the new row must still be one the view shows.
      if (cursor.IsViewWithCheckOption() && !IsRecordVisible(cursor)) {
        RaiseVLR(12608, SViewCheckOptionViolated, {FTableName, cursor.ViewName()});
      }
      if (actions_on_update) ExecuteForeignKeyActions(cursor, true);
      // The list is empty when there is no index manager, so this test also guards the pointer.
      if (!changed_indexes.empty()) FIndexManager->UpdateRecord(cursor, &changed_indexes);
      const bool updated =
          written != nullptr
              ? FRecordManager->UpdateRecordReadIn(cursor.CurrentRecordBuffer(), record_id, session_id, *written)
              : FRecordManager->UpdateRecord(cursor.CurrentRecordBuffer(), record_id, session_id);
      // The index keys have already moved to the new values, so a refused record must fail the
      // operation instead of being skipped.
      if (!updated) {
        RaiseVLR(kRecordManagerRefusedUpdateCode, SRecordManagerRefusedUpdate,
                 {record_id.PageNo, record_id.PageItemNo, FTableName});
      }
    }
  } catch (...) {
    cursor.SetEditRecordBuffer(saved_edit_buffer);
    throw;
  }
  cursor.SetEditRecordBuffer(saved_edit_buffer);
  return static_cast<int64_t>(ids.size());
}

// ---- BLOB values in record buffers -------------------------------------------------------------

namespace {

// The largest chain a block can hold (its size must fit 31 bits).
constexpr int64_t kMaxBLOBChainSize = 2147483636;

uint8_t* SlotOf(void* record_buffer, const TVLRFieldDef& field) {
  return static_cast<uint8_t*>(record_buffer) + field.MemoryOffset();
}

}  // namespace

const TVLRFieldDef& TVLRTableData::BLOBFieldDef(int32_t field_no) const {
  if (!FFieldManager || field_no < 0 || field_no >= FFieldManager->FieldDefs().Count()) {
    RaiseVLR(10317, SNilPointerOccured);
  }
  return *FFieldManager->FieldDefs().GetDef(field_no);
}

// Fills in what the field definition fixes. The block count and the uncompressed size belong to a
// single value, and NewBLOBEngineStream adds them from the stored block.
TVLRBLOBDescriptor TVLRTableData::BLOBFieldDescriptor(const TVLRFieldDef& field) {
  TVLRBLOBDescriptor descriptor;
  descriptor.BlockSize = field.BLOBBlockSize();
  descriptor.CompressionAlgorithm = field.BLOBCompressionAlgorithm();
  descriptor.CompressionMode = field.BLOBCompressionMode();
  descriptor.StartPosition = 0;
  return descriptor;
}

// In a record buffer a UInt16 marker follows the field's data, which is DiskDataSize bytes long.
// For a field at offset 40 with a size of 8 the marker takes bytes 48 and 49. SetBLOBModified
// writes the same place.
bool TVLRTableData::IsBLOBModified(const void* record_buffer, const TVLRFieldDef& field_def) {
  const auto* marker = static_cast<const uint8_t*>(record_buffer) + field_def.MemoryOffset() + field_def.DiskDataSize();
  return GetLE<uint16_t>(marker) == kBLOBSlotModified;
}

void TVLRTableData::SetBLOBModified(bool modified, void* record_buffer, const TVLRFieldDef& field_def) {
  auto* marker = static_cast<uint8_t*>(record_buffer) + field_def.MemoryOffset() + field_def.DiskDataSize();
  PutLE<uint16_t>(marker, modified ? kBLOBSlotModified : kBLOBSlotNotModified);
}

std::unique_ptr<TVLRCursorBLOBStream> TVLRTableData::InternalCreateBlobStream(TVLRCursor& cursor, bool /*to_insert*/,
                                                                              int32_t field_no,
                                                                              TVLRBLOBOpenMode open_mode) {
  return CreateLocalBLOBStream(NewBLOBEngineStream(cursor, field_no, open_mode), &cursor, open_mode, field_no);
}

// Opens a BLOB value for reading or changing. The stored chain is copied into a temporary stream,
// so edits leave the record buffer as it is until WriteBLOBFieldToRecordBuffer stores them. Value
// works on Stored, which is why one object owns both.
std::unique_ptr<TVLRBLOBEngineStream> TVLRTableData::NewBLOBEngineStream(TVLRCursor& cursor, int32_t field_no,
                                                                         TVLRBLOBOpenMode open_mode) {
  const TVLRFieldDef& field = BLOBFieldDef(field_no);
  if (field.BLOBBlockSize() == 0) RaiseVLR(10420, SStreamBlockSizeZero);
  TVLRBLOBDescriptor descriptor = BLOBFieldDescriptor(field);
  auto engine_stream = std::make_unique<TVLRBLOBEngineStream>();
  engine_stream->Stored = std::make_unique<TVLRTemporaryStream>();
  uint8_t* const buffer = cursor.CurrentRecordBuffer();
  // The stream starts empty when the value is to be overwritten, when there is no record buffer,
  // or when the field is null. The old block is not looked at then.
  const bool empty = open_mode == bomWrite || buffer == nullptr || IsFieldNull(buffer, field_no);
  if (!empty) {
    const auto* block = static_cast<const uint8_t*>(BLOBBlockOfHandle(GetBLOBSlotHandle(SlotOf(buffer, field))));
    if (block == nullptr) RaiseVLR(10112, SNilPointerOccured);
    // A block begins with an Int32 block count and an Int64 uncompressed size, little-endian,
    // followed by the chain. WriteBLOBFieldToRecordBuffer lays it out the same way.
    descriptor.NumBlocks = GetLE<int32_t>(block);
    descriptor.UncompressedSize = GetLE<int64_t>(block + 4);
    // The chain's length is not stored; it is the size of the allocation less the header. Blocks
    // must therefore be allocated at exactly header plus chain size, as the write does.
    const int64_t chain_size = MemoryManager()->GetMemoryBufferSize(block) - kBLOBBlockHeaderSize;
    SaveBufferToStream(block + kBLOBBlockHeaderSize, static_cast<int32_t>(chain_size), *engine_stream->Stored, 10112);
    // The copy leaves the stream at its end, while the value is read from the start.
    engine_stream->Stored->Seek(0, TSeekOrigin::soBeginning);
  }
  engine_stream->Value =
      std::make_unique<TVLRCompressedBLOBStream>(*engine_stream->Stored, descriptor, empty, false);
  return engine_stream;
}

// Moves a changed stream's value into the record buffer as a new memory block whose handle goes
// into the field's slot. An unchanged stream leaves the buffer alone, so its old value and marker
// stay.
void TVLRTableData::WriteBLOBFieldToRecordBuffer(TVLRCursor& cursor, int32_t field_no,
                                                 TVLRCursorBLOBStream& blob_stream) {
  if (!blob_stream.Modified()) return;
  const TVLRFieldDef& field = BLOBFieldDef(field_no);
  uint8_t* const buffer = cursor.CurrentRecordBuffer();
  uint8_t* const slot = SlotOf(buffer, field);
  TVLRCompressedBLOBStream& value = blob_stream.BLOBStream();
  // A slot already marked as modified holds a block from an earlier write to this buffer. It is
  // freed first, since the new handle would overwrite the last reference to it.
  if (IsBLOBModified(buffer, field)) ClearBLOBFieldInRecordBuffer(buffer, field_no);
  if (value.GetSize() == 0) {
    SetBLOBSlotHandle(slot, 0);
    SetFieldNull(buffer, field_no, true);
    // The old stored value is replaced by nothing: the engines must see the
    // change to free it.
    SetBLOBModified(true, buffer, field);
    return;
  }
  const int64_t chain_size = value.ChainEnd();
  const TVLRBLOBDescriptor& descriptor = value.BLOBDescriptor();
  // The bound itself is refused, so at most 2147483635 bytes pass. With the 12 bytes of the two
  // header fields that makes 2147483647, the largest signed 32-bit value. The block count must fit
  // an Int32 because it is stored as one.
  if (chain_size >= kMaxBLOBChainSize || descriptor.NumBlocks > INT32_MAX) {
    RaiseVLR(10117, SCannotReadFromStream, {0, chain_size, chain_size, 0});
  }
  void* block = MemoryManager()->GetMem(chain_size + kBLOBBlockHeaderSize);
  auto* bytes = static_cast<uint8_t*>(block);
  PutLE<int32_t>(bytes, static_cast<int32_t>(descriptor.NumBlocks));
  PutLE<int64_t>(bytes + 4, descriptor.UncompressedSize);
  TStream& stored = value.CompressedStream();
  stored.Seek(0, TSeekOrigin::soBeginning);
  int64_t read = 0;
  // A read may return fewer bytes than asked for, so it goes on until the chain is complete; zero
  // or a negative result ends it early.
  while (read < chain_size) {
    const int32_t step = stored.Read(bytes + kBLOBBlockHeaderSize + read,
                                     static_cast<int32_t>(std::min<int64_t>(chain_size - read, INT32_MAX)));
    if (step <= 0) break;
    read += step;
  }
  // The block is not registered yet and no slot refers to it, so it is released here. With
  // encryption in use it is wiped first, so that no part of the value stays behind in freed
  // memory.
  if (read < chain_size) {
    if (EncryptionInUse()) std::memset(bytes, 0, static_cast<size_t>(chain_size + kBLOBBlockHeaderSize));
    MemoryManager()->FreeAndNilMem(block);
    RaiseVLR(10117, SCannotReadFromStream, {0, chain_size, chain_size, read});
  }
  // Reached only with a complete block. The slot takes a handle, not a pointer; BLOBBlockOfHandle
  // turns it back into the block.
  SetBLOBSlotHandle(slot, RegisterBLOBBlock(block));
  SetBLOBModified(true, buffer, field);
  SetFieldNull(buffer, field_no, false);
}

// Frees the block behind one field and makes the field null. A null field returns at once, so a
// second call does no harm. A field that is not null must have a block, or 10118 is raised.
void TVLRTableData::ClearBLOBFieldInRecordBuffer(void* record_buffer, int32_t field_no) {
  if (!FBLOBFieldsPresent || IsFieldNull(record_buffer, field_no)) return;
  uint8_t* const slot = SlotOf(record_buffer, BLOBFieldDef(field_no));
  const uint32_t handle = GetBLOBSlotHandle(slot);
  if (BLOBBlockOfHandle(handle) == nullptr) RaiseVLR(10118, SNilPointerOccured);
  FreeBLOBBlockOfHandle(handle);
  // The handle is zeroed and the field set to null after the free, so that no later step follows a
  // handle whose block is gone.
  SetBLOBSlotHandle(slot, 0);
  SetFieldNull(record_buffer, field_no, true);
}

void TVLRTableData::ClearBLOBFieldsInRecordBuffer(void* record_buffer) {
  if (!FBLOBFieldsPresent) return;
  const TVLRFieldDefs& defs = FFieldManager->FieldDefs();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    if (IsBLOBBaseFieldType(defs.GetDef(i)->BaseFieldType())) ClearBLOBFieldInRecordBuffer(record_buffer, i);
  }
}

// Frees the values written into the current buffer and not yet stored, recognised by their
// modified marker. BLOB fields without the marker keep their blocks.
void TVLRTableData::ClearTemporaryBLOBValues(TVLRCursor& cursor) {
  if (!FBLOBFieldsPresent || cursor.CurrentRecordBuffer() == nullptr) return;
  const TVLRFieldDefs& defs = FFieldManager->FieldDefs();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const TVLRFieldDef& field = *defs.GetDef(i);
    if (!IsBLOBBaseFieldType(field.BaseFieldType())) continue;
    if (IsBLOBModified(cursor.CurrentRecordBuffer(), field)) {
      ClearBLOBFieldInRecordBuffer(cursor.CurrentRecordBuffer(), i);
    }
  }
}

// Sets the marker on each BLOB field of the current row that has a value; null fields keep theirs.
// It also decides what ClearTemporaryBLOBValues frees later: fields marked true here are released
// by it, fields marked false are left.
void TVLRTableData::SetBLOBValuesModified(bool modified, TVLRCursor& cursor) {
  if (!FBLOBFieldsPresent || cursor.CurrentRecordBuffer() == nullptr) return;
  const TVLRFieldDefs& defs = FFieldManager->FieldDefs();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const TVLRFieldDef& field = *defs.GetDef(i);
    if (!IsBLOBBaseFieldType(field.BaseFieldType()) || IsFieldNull(cursor.CurrentRecordBuffer(), i)) continue;
    SetBLOBModified(modified, cursor.CurrentRecordBuffer(), field);
  }
}

// Dropping an edit releases its unsaved BLOB blocks. The other fields and the cursor's position
// are not restored here.
void TVLRTableData::CancelRecord(TVLRCursor& cursor, bool /*to_insert*/) { ClearTemporaryBLOBValues(cursor); }

}  // namespace vlr
