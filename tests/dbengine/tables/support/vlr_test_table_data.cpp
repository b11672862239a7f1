/*
 * Models a table whose rows sit in a vector and whose key order is worked out from the live rows
 * when it is asked for, while call logs show a test what the engine requested. Since no index
 * entries are stored, the index manager's insert and update only log, and its delete also loads
 * the row. The table object joins the parts: inserts and updates check constraints first, and
 * deletion must reach the index manager before the row goes. Record ids are one-based places in
 * the vector, and deleted rows keep theirs. Constraint checks and foreign key actions are logged,
 * not carried out.
 */
#include "tests/dbengine/tables/support/vlr_test_table_data.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_field_compare.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_database_data.h"
#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_table_search.h"
#include "platform/rtl/text.h"

namespace vlr::test_support {

namespace {

// Builds one log entry, such as "DropIndex 1 7" from 1 and 7. A negative b is left out, which is
// how the default gives a line with one number.
std::string Line(const char* call, int64_t a, int64_t b = -1) {
  std::string line = std::string(call) + " " + std::to_string(a);
  if (b >= 0) line += " " + std::to_string(b);
  return line;
}

}  // namespace

void TTestIndexManager::CreateIndexDefs(const TVLRIndexDefs& index_defs) {
  FIndexDefs.Assign(index_defs);
  Calls.push_back("CreateIndexDefs " + std::to_string(index_defs.Count()));
}

int32_t TTestIndexManager::CreateIndex(TVLRCursor&, TVLRIndexDef& index_def) {
  // Throws before the id counter, the definitions or the log change, so a failed build leaves no
  // trace in the manager.
  if (FailCreate) throw std::runtime_error("index build failed");
  index_def.SetObjectID(FNextID++);
  auto copy = std::make_unique<TVLRIndexDef>();
  // The id is set on the caller's definition first, so the copy kept in the list carries the same
  // one while the caller keeps its own object.
  copy->Assign(index_def);
  FIndexDefs.Add(std::move(copy));
  Calls.push_back(Line("CreateIndex", index_def.ObjectID()));
  return index_def.ObjectID();
}

void TTestIndexManager::DropIndex(int32_t session_id, int32_t index_id) {
  const int32_t at = FIndexDefs.GetDefNumberByObjectId(index_id);
  // An unknown id removes nothing, yet the call is still logged.
  if (at >= 0) FIndexDefs.Delete(at);
  Calls.push_back(Line("DropIndex", session_id, index_id));
}

void TTestIndexManager::EmptyIndex(int32_t session_id, int32_t index_id) {
  Calls.push_back(Line("EmptyIndex", session_id, index_id));
}

void TTestIndexManager::EmptyAllIndexes(int32_t session_id) { Calls.push_back(Line("EmptyAllIndexes", session_id)); }

void TTestIndexManager::ClearIndexCache(int32_t session_id) { Calls.push_back(Line("ClearIndexCache", session_id)); }

int32_t TTestIndexManager::FindIndex(const TVLRWideStringList* field_names, const TVLRWideStringList*,
                                     const TVLRWideStringList*) const {
  // An answer set by the test wins over the search, even when no such index exists.
  if (FindAnswer) return *FindAnswer;
  for (int32_t i = 0; i < FIndexDefs.Count(); ++i) {
    const TVLRIndexDef& index = *FIndexDefs.GetIndexDef(i);
    // The columns must agree in number and order, with case ignored: fields A, B match an index on
    // (a, b) but not one on (b, a) or (a). The other two lists play no part, and the first match
    // wins.
    bool same = index.ColumnCount() == field_names->Count();
    for (int32_t c = 0; same && c < index.ColumnCount(); ++c) {
      same = UpperCaseWide(index.GetIndexColumn(c).FieldName()) == UpperCaseWide(field_names->GetStrings(c));
    }
    if (same) return index.ObjectID();
  }
  return -1;
}

void TTestConstraintManager::AddConstraintFromIndex(const TVLRIndexDef& index_def) {
  Calls.push_back("AddConstraintFromIndex " + U8(index_def.Name()));
}

void TTestConstraintManager::DeleteConstraintForIndexID(int32_t index_id) {
  Calls.push_back(Line("DeleteConstraintForIndexID", index_id));
}

TVLRConstraintDefForeignKeyAction* TTestConstraintManager::AddForeignKeyAction(
    const TVLRConstraintDefForeignKeyAction& foreign_key, WideStringView referenced_table_name,
    int32_t referenced_table_object_id) {
  Calls.push_back("AddForeignKeyAction " + U8(foreign_key.Name()) + " " + U8(referenced_table_name));
  // Unlike the other calls of this manager, this one changes the definitions: the list creates and
  // keeps the action, and the caller gets a plain pointer to it.
  TVLRConstraintDefForeignKeyAction* action = FConstraintDefs.AddFKAction();
  action->SetName(foreign_key.Name() + u"_Action");
  action->SetReferencedTableName(referenced_table_name);
  action->SetReferencedTableObjectID(referenced_table_object_id);
  action->SetReferencedFKName(foreign_key.Name());
  return action;
}

// Logs the request and judges nothing, so a row passes whatever it holds.
void TTestConstraintManager::CheckConstraints(TVLRCursor&, int32_t session_id, const void*, const void*,
                                              bool to_insert, const TVLRRecordID&, bool skip_fk_check) {
  Calls.push_back(Line("CheckConstraints", session_id, to_insert ? 1 : 0) + (skip_fk_check ? " skip" : ""));
}

// ---- the model index ---------------------------------------------------------------------

namespace {

class TTestSearchInfo : public TVLRIndexSearchInfo {
 public:
  // Rows of the scan in the order they are handed out, collected by the first FindRecord call.
  std::vector<TVLRRecordID> Candidates;
  size_t Next = 0;
  // Tells a scan not yet collected from one that found nothing; both have an empty candidate list.
  bool Started = false;
};

// A place in key order: a copy of the row's image for its key values, and its id to part rows with
// equal keys.
class TTestIndexPosition : public TVLRIndexPosition {
 public:
  std::vector<uint8_t> Row;
  TVLRRecordID ID;
};

int32_t SessionOf(const TVLRCursor& cursor) { return cursor.Session() != nullptr ? cursor.Session()->SessionID() : 0; }

// A step that reached place at of ids, or went past either end: the row is
// read into info unless it is the row that fails.
void AnswerStep(TVLRNavigationInfo& info, const std::vector<TVLRRecordID>& ids, int64_t at,
                const TTestRecordManager& rows) {
  if (at < 0 || at >= static_cast<int64_t>(ids.size())) {
    info.GetRecordResult = at < 0 ? grrBOF : grrEOF;
    // The flags mark the end that was passed, so a following step the other way starts from that
    // end: after a step before the first row, grmNext lands on the first row again.
    info.FirstPosition = at < 0;
    info.LastPosition = at >= 0;
    return;
  }
  // The id is moved before the failure test, so the caller of a failed read sees which row it was;
  // the buffer and the position flags stay as they were.
  info.RecordID = ids[static_cast<size_t>(at)];
  if (rows.FailRead && *rows.FailRead == info.RecordID) {
    info.GetRecordResult = grrError;
    return;
  }
  std::memcpy(info.RecordBuffer, rows.Row(info.RecordID), static_cast<size_t>(rows.RecordBufferSize()));
  info.FirstPosition = info.LastPosition = false;
  info.GetRecordResult = grrOK;
}

int32_t CompareIDs(const TVLRRecordID& a, const TVLRRecordID& b) {
  if (a.PageNo != b.PageNo) return a.PageNo < b.PageNo ? -1 : 1;
  if (a.PageItemNo != b.PageItemNo) return a.PageItemNo < b.PageItemNo ? -1 : 1;
  return 0;
}

}  // namespace

// Raises the engine's exception for an unknown id, so callers can use the result without a null
// test.
const TVLRIndexDef& TTestIndexManager::Def(int32_t index_id) const {
  const auto* def = static_cast<const TVLRIndexDef*>(FIndexDefs.GetDefByObjectId(index_id));
  if (def == nullptr) RaiseVLR(20018, u"Index not found");
  return *def;
}

// Null for a deleted row or an id outside the vector.
const void* TTestIndexManager::Row(const TVLRRecordID& record_id) const { return FTable->Rows().Row(record_id); }

// Goes column by column and stops at the first difference. For an index on (a, b descending), the
// rows (1, 5) and (1, 7) tie on a; 5 sorts below 7, the sign is turned round, and the row with 7
// comes first.
int32_t TTestIndexManager::CompareRecordBuffersByIndex(int32_t index_id, const void* buffer1, const void* buffer2,
                                                       int32_t index_field_count) {
  const TVLRIndexDef& def = Def(index_id);
  const TVLRFieldDefs& fields = FTable->FieldManager()->FieldDefs();
  // Zero or less means all columns, and a larger count than the index has is cut to its columns.
  const int32_t count = index_field_count <= 0 ? def.ColumnCount() : std::min(index_field_count, def.ColumnCount());
  const auto* row1 = static_cast<const uint8_t*>(buffer1);
  const auto* row2 = static_cast<const uint8_t*>(buffer2);
  for (int32_t c = 0; c < count; ++c) {
    const TVLRIndexColumn& column = def.GetIndexColumn(c);
    const int32_t field_no = fields.GetDefNumberByName(column.FieldName());
    const TVLRFieldDef& field = *fields.GetDef(field_no);
    const bool null1 = IsFieldNull(row1, field_no);
    const bool null2 = IsFieldNull(row2, field_no);
    int32_t cmp = 0;
    if (null1 || null2) {
      // Two NULLs are equal and a NULL sorts below any value. The sign change for descending
      // columns comes after this, so there NULLs sort last.
      cmp = null1 == null2 ? 0 : (null1 ? -1 : 1);
    } else {
      cmp = CompareFieldData(field.BaseFieldType(), row1 + field.MemoryOffset(), field.MemoryDataSize(),
                             row2 + field.MemoryOffset(), field.MemoryDataSize(), column.CaseInsensitive());
    }
    if (column.Descending()) cmp = -cmp;
    if (cmp != 0) return cmp;
  }
  return 0;
}

// Makes the order total: rows with equal keys are ordered by id, and the result is 0 only for the
// same id. A resumed scan depends on this to skip its own row without losing others that share its
// key. The id order is not turned round by descending columns.
int32_t TTestIndexManager::CompareEntries(int32_t index_id, const void* buffer1, const TVLRRecordID& id1,
                                          const void* buffer2, const TVLRRecordID& id2) const {
  // The cast is needed because the interface's comparison is not const; its body here changes no
  // member.
  const int32_t cmp =
      const_cast<TTestIndexManager*>(this)->CompareRecordBuffersByIndex(index_id, buffer1, buffer2, 0);
  if (cmp != 0) return cmp;
  return CompareIDs(id1, id2);
}

// Sorts afresh on each call from the rows as stored at that moment, so a row changed or deleted
// since the last call is seen without any upkeep.
std::vector<TVLRRecordID> TTestIndexManager::Ordered(int32_t index_id) const {
  std::vector<TVLRRecordID> ids = FTable->Rows().LiveRecordIDs();
  std::stable_sort(ids.begin(), ids.end(), [&](const TVLRRecordID& a, const TVLRRecordID& b) {
    return CompareEntries(index_id, Row(a), a, Row(b), b) < 0;
  });
  return ids;
}

// A missing condition accepts every row. Otherwise the row is compared with the key on its first
// KeyFieldCount columns: with an index on (a, b), a count of 1 and a key of a = 3, the row (3, 9)
// compares as equal whatever b is.
bool TTestIndexManager::Meets(int32_t index_id, const void* row, const TVLRScanSearchCondition* condition) const {
  if (condition == nullptr) return true;
  const int32_t cmp = const_cast<TTestIndexManager*>(this)->CompareRecordBuffersByIndex(
      index_id, row, condition->KeyRecordBuffer, condition->KeyFieldCount);
  return KeyComparisonMeets(condition->Condition, cmp);
}

void TTestIndexManager::GetRecordBuffer(int32_t, TVLRNavigationInfo& info) {
  const std::vector<TVLRRecordID> ids = Ordered(info.IndexID);
  const auto count = static_cast<int64_t>(ids.size());
  int64_t at = -1;
  // Only a step away from an end can start without a current row; the other steps look up the
  // caller's row first.
  if (info.FirstPosition && info.GetRecordMode == grmNext) {
    at = 0;
  } else if (info.LastPosition && info.GetRecordMode == grmPrior) {
    at = count - 1;
  } else {
    const auto found = std::find(ids.begin(), ids.end(), info.RecordID);
    // A step from a row that is no longer live is an error here, unlike in the record manager,
    // which can go on from a deleted row's place.
    if (found == ids.end()) {
      info.GetRecordResult = grrError;
      return;
    }
    at = found - ids.begin();
    if (info.GetRecordMode == grmNext) ++at;
    if (info.GetRecordMode == grmPrior) --at;
  }
  AnswerStep(info, ids, at, FTable->Rows());
}

void TTestIndexManager::InsertRecord(TVLRCursor& cursor) {
  Calls.push_back(Line("InsertRecord", cursor.CurrentRecordID.PageNo));
}

void TTestIndexManager::UpdateRecord(TVLRCursor& cursor, const std::vector<int32_t>* index_ids) {
  Calls.push_back(Line("UpdateRecord", cursor.CurrentRecordID.PageNo));
  std::vector<int32_t> updated;
  // No list means every index of the table, so the log names them all and a test can compare it
  // directly with an explicit list.
  if (index_ids != nullptr) {
    updated = *index_ids;
  } else {
    for (int32_t i = 0; i < FIndexDefs.Count(); ++i) updated.push_back(FIndexDefs.GetIndexDef(i)->ObjectID());
  }
  UpdatedIndexes.push_back(std::move(updated));
}

void TTestIndexManager::DeleteRecord(TVLRCursor& cursor) {
  // Loads the stored row into the cursor's current buffer, overwriting what was there. This works
  // only while the row is still live, so the call has to come before the record manager's delete.
  if (const void* row = Row(cursor.CurrentRecordID)) {
    std::memcpy(cursor.CurrentRecordBuffer(), row, static_cast<size_t>(FTable->Rows().RecordBufferSize()));
  }
  Calls.push_back(Line("DeleteRecord", cursor.CurrentRecordID.PageNo));
}

std::unique_ptr<TVLRIndexSearchInfo> TTestIndexManager::CreateSearchInfo(int32_t index_id) {
  // Called only for its exception on an unknown index; the result is dropped.
  Def(index_id);
  return std::make_unique<TTestSearchInfo>();
}

// The first call on a search info collects all matching rows, and later calls just hand out the
// next one. Conditions, direction and restart are therefore read once, and rows changed during the
// scan do not alter the list.
bool TTestIndexManager::FindRecord(int32_t index_id, int32_t, bool restart, bool go_forward,
                                   const TVLRScanSearchCondition* start_condition,
                                   const TVLRScanSearchCondition* end_condition, const void* record_buffer,
                                   TVLRRecordID& record_id, TVLRIndexSearchInfo* search_info) {
  // The search info must come from CreateSearchInfo of this class; another kind raises
  // std::bad_cast.
  auto& info = dynamic_cast<TTestSearchInfo&>(*search_info);
  if (!info.Started) {
    ScannedIndexes.push_back(index_id);
    for (const TVLRRecordID& id : Ordered(index_id)) {
      const void* row = Row(id);
      if (!Meets(index_id, row, start_condition) || !Meets(index_id, row, end_condition)) continue;
      if (!std::all_of(info.KeyChecks.begin(), info.KeyChecks.end(),
                       [&](const TVLRScanSearchCondition& check) { return Meets(index_id, row, &check); })) {
        continue;
      }
      info.Candidates.push_back(id);
    }
    if (!go_forward) std::reverse(info.Candidates.begin(), info.Candidates.end());
    // Without a restart the scan goes on from record_buffer and record_id, so both must describe
    // the caller's row on entry. With ids in key order 4, 1, 3 and the caller on 1, a forward scan
    // keeps 3 and a backward scan keeps 4.
    if (!restart) {
      // Only the rows past the caller's row in the scan's direction.
      std::erase_if(info.Candidates, [&](const TVLRRecordID& id) {
        const int32_t order = CompareEntries(index_id, Row(id), id, record_buffer, record_id);
        return go_forward ? order <= 0 : order >= 0;
      });
    }
    info.Started = true;
  }
  // At the end record_id is left as it was, and further calls keep answering false.
  if (info.Next >= info.Candidates.size()) return false;
  record_id = info.Candidates[info.Next++];
  return true;
}

// Judges by the kind of the first condition alone: a greater-than kind is a lower bound and comes
// first, a lower-than kind comes second, and the rest tie. The key values and the second condition
// are not looked at.
int32_t TTestIndexManager::CompareConditions(int32_t, const TVLRScanSearchCondition& condition1,
                                             const TVLRScanSearchCondition&) {
  switch (condition1.Condition) {
    case scGreater:
    case scGreaterEqual: return -1;
    case scLower:
    case scLowerEqual: return 1;
    default: return 0;
  }
}

// Counts exactly by testing each live row against both conditions, unless the test supplies its
// own Estimate to steer the caller's choice.
int64_t TTestIndexManager::GetApproxRangeRecordCount(int32_t index_id, int32_t, int64_t,
                                                     const TVLRScanSearchCondition& range_condition1,
                                                     const TVLRScanSearchCondition& range_condition2) {
  if (Estimate) return Estimate(index_id, range_condition1, range_condition2);
  int64_t count = 0;
  for (const TVLRRecordID& id : Ordered(index_id)) {
    if (Meets(index_id, Row(id), &range_condition1) && Meets(index_id, Row(id), &range_condition2)) ++count;
  }
  return count;
}

std::unique_ptr<TVLRIndexPosition> TTestIndexManager::CreateIndexPosition(int32_t index_id) {
  Def(index_id);
  return std::make_unique<TTestIndexPosition>();
}

bool TTestIndexManager::GetIndexPosition(int32_t, int32_t, const TVLRRecordID& record_id, const void* record_buffer,
                                         TVLRIndexPosition& position) {
  // Only the id is checked against the stored rows; the key values come from the caller's buffer.
  if (Row(record_id) == nullptr) return false;
  auto& place = dynamic_cast<TTestIndexPosition&>(position);
  const auto* row = static_cast<const uint8_t*>(record_buffer);
  // A copy, so the position stays valid when the caller's buffer is reused or the row changes.
  place.Row.assign(row, row + FTable->Rows().RecordBufferSize());
  place.ID = record_id;
  return true;
}

int32_t TTestIndexManager::CompareRecordPositionsInIndex(int32_t index_id, const TVLRIndexPosition* position1,
                                                         const TVLRIndexPosition* position2) {
  const auto& a = dynamic_cast<const TTestIndexPosition&>(*position1);
  const auto& b = dynamic_cast<const TTestIndexPosition&>(*position2);
  return CompareEntries(index_id, a.Row.data(), a.ID, b.Row.data(), b.ID);
}

// Numbers start at 1 and count only visible rows. With ids in key order 4, 1, 3 and row 1 hidden,
// row 3 has number 2 and row 1 gives -1, as does a row that is not live.
int64_t TTestIndexManager::GetRecNoByRecordID(int32_t index_id, int32_t, const TVLRRecordID& record_id, const void*,
                                              const IVLRVisibleRecords* visible) {
  int64_t rec_no = 0;
  for (const TVLRRecordID& id : Ordered(index_id)) {
    // A filter that is absent or not active hides nothing.
    if (visible != nullptr && visible->Active() && !visible->IsRecordVisible(id)) continue;
    ++rec_no;
    if (id == record_id) return rec_no;
  }
  return -1;
}

// A number that is never reached gives the last visible row: with three rows, 9 gives the third,
// and so does 0. With no visible row the result is a default id.
TVLRRecordID TTestIndexManager::GetRecordIDByRecNo(int32_t index_id, int32_t, int64_t rec_no,
                                                   const IVLRVisibleRecords* visible) {
  TVLRRecordID last;
  int64_t seen = 0;
  for (const TVLRRecordID& id : Ordered(index_id)) {
    if (visible != nullptr && visible->Active() && !visible->IsRecordVisible(id)) continue;
    last = id;
    if (++seen == rec_no) break;
  }
  return last;
}

bool TTestIndexManager::CanInsertRecord(int32_t index_id, int32_t, const void* record_buffer) {
  const TVLRIndexDef& def = Def(index_id);
  if (!def.Unique() && !def.Primary()) return true;
  // Compares the whole key with each live row. Two NULLs count as equal, so a second row with an
  // all-NULL key is refused too.
  for (const TVLRRecordID& id : FTable->Rows().LiveRecordIDs()) {
    if (CompareRecordBuffersByIndex(index_id, Row(id), record_buffer, 0) == 0) return false;
  }
  return true;
}

bool TTestIndexManager::CanUpdateRecord(int32_t index_id, int32_t session_id, const void* old_record_buffer,
                                        const void* new_record_buffer) {
  // An unchanged key must pass here, because the row itself is still stored and the insert check
  // would find it as its own duplicate. On a case-insensitive column, a change of case alone
  // counts as unchanged.
  if (CompareRecordBuffersByIndex(index_id, old_record_buffer, new_record_buffer, 0) == 0) return true;
  return CanInsertRecord(index_id, session_id, new_record_buffer);
}

// ---- rows --------------------------------------------------------------------------------

void TTestRecordManager::Empty(int32_t) {
  // Clearing the vector also restarts the numbering, so the next row gets PageNo 1 again.
  FRows.clear();
  FRecordCount = 0;
}

bool TTestRecordManager::AddRecord(const void* record_buffer, TVLRRecordID& record_id, int32_t) {
  const auto* bytes = static_cast<const uint8_t*>(record_buffer);
  TRow row;
  if (bytes != nullptr) row.Image.assign(bytes, bytes + FRecordBufferSize);
  FRows.push_back(std::move(row));
  // Taken after the push, so the first row gets PageNo 1 and sits at position 0 of the vector.
  record_id = {static_cast<int32_t>(FRows.size()), 0};
  ++FRecordCount;
  return true;
}

bool TTestRecordManager::UpdateRecord(const void* record_buffer, const TVLRRecordID& record_id, int32_t) {
  if (Row(record_id) == nullptr) return false;
  const auto* bytes = static_cast<const uint8_t*>(record_buffer);
  FRows[static_cast<size_t>(record_id.PageNo - 1)].Image.assign(bytes, bytes + FRecordBufferSize);
  return true;
}

bool TTestRecordManager::DeleteRecord(TVLRRecordID& record_id, int32_t) {
  if (Row(record_id) == nullptr) return false;
  // The row is only marked, since erasing it would shift the places behind it and change the ids
  // of later rows. Its number is not given out again until Empty.
  FRows[static_cast<size_t>(record_id.PageNo - 1)].Deleted = true;
  --FRecordCount;
  return true;
}

// The gate for updates and deletes as well: both refuse an id for which this gives null, so a
// second delete of a row cannot lower the count twice.
const uint8_t* TTestRecordManager::Row(const TVLRRecordID& record_id) const {
  if (record_id.PageItemNo != 0 || record_id.PageNo < 1 || record_id.PageNo > static_cast<int32_t>(FRows.size())) {
    return nullptr;
  }
  const TRow& row = FRows[static_cast<size_t>(record_id.PageNo - 1)];
  return row.Deleted ? nullptr : row.Image.data();
}

std::vector<TVLRRecordID> TTestRecordManager::LiveRecordIDs() const {
  std::vector<TVLRRecordID> ids;
  for (size_t i = 0; i < FRows.size(); ++i) {
    if (!FRows[i].Deleted) ids.push_back({static_cast<int32_t>(i + 1), 0});
  }
  return ids;
}

// Steps through the live rows in id order. A next or prior step compares ids and does not look up
// the current row, so it works from a deleted one: with 1 and 3 live and the caller on deleted row
// 2, next gives 3 and prior gives 1.
void TTestRecordManager::GetRecordBuffer(TVLRNavigationInfo& info) {
  // Counts each call, including those that end in an error or past an end.
  ++ReadCount;
  const std::vector<TVLRRecordID> ids = LiveRecordIDs();
  const auto count = static_cast<int64_t>(ids.size());
  int64_t at = -1;
  if (info.GetRecordMode == grmCurrent) {
    const auto found = std::find(ids.begin(), ids.end(), info.RecordID);
    if (found == ids.end() || (FailRead && *FailRead == info.RecordID)) {
      info.GetRecordResult = grrError;
      return;
    }
    at = found - ids.begin();
  } else if (info.GetRecordMode == grmNext) {
    at = 0;
    if (!info.FirstPosition) {
      while (at < count && CompareIDs(ids[static_cast<size_t>(at)], info.RecordID) <= 0) ++at;
    }
    // Already past the last row, so the step stays there whatever RecordID holds.
    if (info.LastPosition) at = count;
  } else {
    at = count - 1;
    if (!info.LastPosition) {
      while (at >= 0 && CompareIDs(ids[static_cast<size_t>(at)], info.RecordID) >= 0) --at;
    }
    if (info.FirstPosition) at = -1;
  }
  AnswerStep(info, ids, at, *this);
}

// Gives 0 for a row that is not live, where the table's GetBitmapRecNoByRecordID gives -1.
int64_t TTestRecordManager::GetApproximateRecNo(const TVLRRecordID& record_id, int32_t) {
  const std::vector<TVLRRecordID> ids = LiveRecordIDs();
  const auto found = std::find(ids.begin(), ids.end(), record_id);
  return found == ids.end() ? 0 : (found - ids.begin()) + 1;
}

TTestEngineTableData::TTestEngineTableData(TVLRDatabaseData* database_data, WideStringView table_name)
    : TVLRTableData(database_data) {
  SetTableName(table_name);
}

TVLRPageManager* TTestEngineTableData::PageManager() { return FDatabaseData->PageManager(); }

void TTestEngineTableData::CreateRecordManager() {
  FRecordManager = std::make_unique<TTestRecordManager>();
  // The row size comes from the field definitions, so it is set here only when there are some.
  // AddRecord and the reads copy exactly that many bytes.
  if (FFieldManager && FFieldManager->FieldDefs().Count() > 0) {
    FRecordManager->SetRecordBufferSize(GetRecordBufferSize());
  }
}

int64_t TTestEngineTableData::GetBitmapRecNoByRecordID(const TVLRRecordID& record_id) {
  const std::vector<TVLRRecordID> ids = Rows().LiveRecordIDs();
  const auto found = std::find(ids.begin(), ids.end(), record_id);
  return found == ids.end() ? -1 : (found - ids.begin()) + 1;
}

TVLRRecordID TTestEngineTableData::GetRecordIDByBitmapRecNo(int64_t record_no) {
  const std::vector<TVLRRecordID> ids = Rows().LiveRecordIDs();
  // Outside 1 to the number of live rows the result is a default id, not the nearest row.
  if (record_no < 1 || record_no > static_cast<int64_t>(ids.size())) return {};
  return ids[static_cast<size_t>(record_no - 1)];
}

int32_t TTestEngineTableData::CompareRecordID(const TVLRRecordID& record_id1, const TVLRRecordID& record_id2) {
  return CompareIDs(record_id1, record_id2);
}

void TTestEngineTableData::CheckConstraints(TVLRCursor&, int32_t, const void*, const void*, bool to_insert,
                                            const TVLRRecordID& current_record_id, bool skip_fk_check) {
  // Logged before the possible exception, so a refused row also appears in ConstraintCalls.
  ConstraintCalls.push_back(std::string(to_insert ? "insert " : "update ") +
                            std::to_string(current_record_id.PageNo) + (skip_fk_check ? " skip" : ""));
  if (FailConstraintOn && *FailConstraintOn == current_record_id) RaiseVLR(30026, u"Field '%s' cannot be NULL", {u"x"});
}

bool TTestEngineTableData::InsertRecord(TVLRCursor& cursor) {
  // Comes first, so a refused row is neither stored nor logged by the index manager. The row has
  // no id yet, hence the empty one.
  CheckConstraints(cursor, SessionOf(cursor), cursor.CurrentRecordBuffer(), nullptr, true, {}, false);
  TVLRRecordID record_id;
  FRecordManager->AddRecord(cursor.CurrentRecordBuffer(), record_id, SessionOf(cursor));
  // The index manager logs the cursor's current id, so it has to be set before that call; clearing
  // the flags puts the cursor on the new row and not at an end.
  cursor.CurrentRecordID = record_id;
  cursor.FirstPosition = cursor.LastPosition = false;
  if (FIndexManager->IndexDefs().Count() > 0) FIndexManager->InsertRecord(cursor);
  return true;
}

bool TTestEngineTableData::DeleteRecord(TVLRCursor& cursor) {
  // Must precede the record manager's delete, because the index manager reads the stored row. A
  // table without indexes skips this, and the current buffer is then not reloaded.
  if (FIndexManager->IndexDefs().Count() > 0) FIndexManager->DeleteRecord(cursor);
  // The record manager takes the id by non-const reference; the copy keeps the cursor's own id out
  // of its reach.
  TVLRRecordID record_id = cursor.CurrentRecordID;
  return FRecordManager->DeleteRecord(record_id, SessionOf(cursor));
}

bool TTestEngineTableData::UpdateRecord(TVLRCursor& cursor) {
  CheckConstraints(cursor, SessionOf(cursor), cursor.CurrentRecordBuffer(), cursor.EditRecordBuffer(), false,
                   cursor.CurrentRecordID, false);
  // The stored row still has its old values at this point; the null list stands for all indexes.
  if (FIndexManager->IndexDefs().Count() > 0) FIndexManager->UpdateRecord(cursor, nullptr);
  return FRecordManager->UpdateRecord(cursor.CurrentRecordBuffer(), cursor.CurrentRecordID, SessionOf(cursor));
}

void TTestEngineTableData::InternalSetRecNo(TVLRCursor& cursor, int64_t rec_no) {
  cursor.CurrentRecordID = GetRecordIDByBitmapRecNo(rec_no);
}

int64_t TTestEngineTableData::InternalGetRecNo(TVLRCursor& cursor) {
  return GetBitmapRecNoByRecordID(cursor.CurrentRecordID);
}

// Only logs, such as "ExecuteForeignKeyActions 3 delete" for row 3; no child rows are touched.
void TTestEngineTableData::ExecuteForeignKeyActions(TVLRCursor& cursor, bool to_update) {
  ForeignKeyCalls.push_back(std::string("ExecuteForeignKeyActions ") + std::to_string(cursor.CurrentRecordID.PageNo) +
                            (to_update ? " update" : " delete"));
}

void TTestEngineTableData::CreateTable(TVLRCursor& cursor, TVLRFieldDefs& field_defs, TVLRIndexDefs& index_defs,
                                       TVLRConstraintDefs& constraint_defs) {
  // All three checks run before anything is built, so a definition refused by one of them leaves
  // the table as it was.
  ValidateFieldDefs(field_defs);
  ValidateIndexDefs(index_defs);
  ValidateConstraintDefs(constraint_defs);
  BuildDefinitions(cursor, field_defs, index_defs, constraint_defs);
  FTableState.TableState = NewTableStateValue();
  FTableState.TableMetaDataState = NewMetaDataStateValue();
  FTableState.TableFailureFlags = 0;
  FTableState.LastTableOperation = ltoCreateTable;
}

void TTestEngineTableData::DeleteReferencedForeignKey(TVLRBaseSession*,
                                                      const TVLRConstraintDefForeignKeyAction& constraint_def) {
  ForeignKeyCalls.push_back("DeleteReferencedForeignKey " + U8(constraint_def.ReferencedTableName()) + " " +
                            U8(constraint_def.ReferencedFKName()));
}

void TTestEngineTableData::RenameReferencesToTable(TVLRCursor*, WideStringView new_table_name) {
  ForeignKeyCalls.push_back("RenameReferencesToTable " + U8(TableName()) + " " + U8(new_table_name));
}

std::unique_ptr<IVLRSequenceManager> TTestEngineTableData::NewSequenceManager() {
  return std::make_unique<TTestSequenceManager>();
}

// The manager reads rows and fields back through this pointer, so it must not be used after the
// table is gone.
std::unique_ptr<IVLRIndexManager> TTestEngineTableData::NewIndexManager() {
  return std::make_unique<TTestIndexManager>(this);
}

std::unique_ptr<IVLRConstraintManager> TTestEngineTableData::NewConstraintManager() {
  return std::make_unique<TTestConstraintManager>();
}

}  // namespace vlr::test_support
