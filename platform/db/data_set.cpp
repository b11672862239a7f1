// TDataSet: opening and closing, the buffer window, navigation, bookmarks
// and data events. Editing is in data_set_editing.cpp, fields in
// data_set_fields.cpp.
#include "platform/db/data_set.h"

#include <algorithm>

#include "platform/db/data_link.h"
#include "platform/db/data_source.h"
#include "platform/db/database_error.h"
#include "platform/db/db_consts.h"
#include "platform/rtl/format.h"
#include "platform/ui/application.h"

TDataSet::TDataSet() : FFields(this), FFieldDefs(std::make_unique<TFieldDefs>(this)) {}

TDataSet::~TDataSet() {
  // The descendant has closed (its protocol is gone by now); what is left
  // open here can only be given up without its help.
  FBuffers.clear();
  // The sources forget this dataset without asking it anything: its
  // protocol, which a source's detaching would reach, is gone.
  const std::vector<TDataSource*> sources = std::move(FDataSources);
  FDataSources.clear();
  for (TDataSource* source : sources) {
    source->FDataSet = nullptr;
    source->UpdateState();
  }
  // Fields owned as components go after this body: they must not reach
  // back into a dataset that is no longer whole.
  for (int32_t i = 0; i < FFields.Count(); ++i) FFields.Fields(i)->FDataSet = nullptr;
  FFields.Clear();
}

// Opening fires the events around OpenCursor and OpenCursorComplete; closing changes the state
// before it frees the cursor. Setting the present value again does nothing.
void TDataSet::SetActive(bool value) {
  if (ComponentState().Contains(csReading)) {
    FStreamedActive = value;
    return;
  }
  if (value == GetActive()) return;
  if (value) {
    Fire(BeforeOpen);
    try {
      // Decided before the cursor opens: no fields at this point means the dataset works with
      // default fields.
      FDefaultFields = FFields.Count() == 0;
      FState = dsOpening;
      OpenCursor(false);
      OpenCursorComplete();
    } catch (...) {
      FState = dsInactive;
      // CloseCursor suits an open that failed at any step, since it frees whatever buffers there
      // are and calls InternalClose only when the cursor is open.
      CloseCursor();
      throw;
    }
    Fire(AfterOpen);
    if (!IsEmpty()) DoAfterScroll();
  } else {
    const bool destroying = ComponentState().Contains(csDestroying);
    // A dataset being destroyed closes without its close events, so no handler is called with it.
    if (!destroying) Fire(BeforeClose);
    SetState(dsInactive);
    CloseCursor();
    if (!destroying) Fire(AfterClose);
  }
}

void TDataSet::OpenCursorComplete() {
  FBufferCount = 0;
  FBuffers.clear();
  UpdateBufferCount();
  // UpdateBufferCount does nothing while the descendant reports no open cursor; the window still
  // needs one record and the spare.
  if (FBufferCount == 0) SetBufferCount(1);
  ClearBuffers();
  // The window is filled before the links hear of the new state, so that
  // they find the first records there. The descendant's InternalOpen left
  // its cursor before the first record.
  FState = dsBrowse;
  FModified = false;
  GetNextRecords();
  // Fetching the first record runs ActivateBuffers, which clears both flags, so they are set only
  // after the window is filled.
  FBOF = true;
  FEOF = FRecordCount == 0;
  DataEvent(deUpdateState, 0);
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (FStreamedActive) {
    try {
      SetActive(true);
    } catch (const std::exception& error) {
      // A stored form opens what it can; at design time the failure shows.
      if (!ComponentState().Contains(csDesigning)) throw;
      InternalHandleException(error);
    }
  }
}

void TDataSet::OpenCursor(bool info_query) {
  if (info_query) {
    InternalInitFieldDefs();
  } else {
    InternalOpen();
  }
}

void TDataSet::CloseCursor() {
  // Buffers go back to the descendant before its InternalClose runs.
  FreeBuffers();
  if (IsCursorOpen()) InternalClose();
}

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  // With the cursor closed, the request goes through the virtual OpenCursor, so a descendant can
  // prepare what reading the definitions needs.
  OpenCursor(true);
}

void TDataSet::CheckActive() const {
  if (!GetActive()) DatabaseError(SDataSetClosed, this);
}

void TDataSet::CheckInactive() const {
  if (!GetActive()) return;
  if (ComponentState().Contains(csDesigning)) {
    // At design time an open dataset is closed quietly so that its properties can be changed; at
    // run time the caller gets an error.
    const_cast<TDataSet*>(this)->Close();
    return;
  }
  DatabaseError(SDataSetOpen, this);
}

void TDataSet::SetState(TDataSetState value) {
  // Entering the present state again sends no event and keeps FModified as it is.
  if (value == FState) return;
  FState = value;
  FModified = false;
  DataEvent(deUpdateState, 0);
}

// Changes the state without an event and without clearing FModified, so data links do not notice.
// The caller must hand the returned state to RestoreState on every way out, exceptions included.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
  const TDataSetState old = FState;
  FState = value;
  return old;
}

void TDataSet::RestoreState(TDataSetState value) { FState = value; }

// --- The buffer window ---------------------------------------------------

void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen()) return;
  int32_t count = 1;
  for (TDataSource* source : FDataSources) {
    for (TDataLink* link : source->FDataLinks) count = std::max(count, link->BufferCount());
  }
  SetBufferCount(count);
}

// Resizes the window to count records plus one spare buffer. Growing in dsBrowse fetches records
// to fill the new room, first after the window and then before it; shrinking drops records but
// never the active one.
void TDataSet::SetBufferCount(int32_t count) {
  if (count == FBufferCount && !FBuffers.empty()) return;
  if (count > FBufferCount) {
    FBuffers.reserve(static_cast<size_t>(count) + 1);
    while (static_cast<int32_t>(FBuffers.size()) < count + 1) FBuffers.push_back(AllocRecordBuffer());
    FBufferCount = count;
    // During opening the state is still dsOpening, so nothing is fetched here and
    // OpenCursorComplete does the first fill.
    if (FState == dsBrowse && FRecordCount > 0) {
      GetNextRecords();
      GetPriorRecords();
    }
    return;
  }
  // Shrinking keeps the active record: records after it go first.
  const int32_t keep_from = std::max(0, FActiveRecord - count + 1);
  if (keep_from > 0) {
    // Going from 5 records A to E with D active down to 2: keep_from is 2, the order becomes C D E
    // A B, and after the cut C and D remain with D active at index 1.
    std::rotate(FBuffers.begin(), FBuffers.begin() + keep_from, FBuffers.begin() + FRecordCount);
    FRecordCount -= keep_from;
    FActiveRecord -= keep_from;
  }
  FRecordCount = std::min(FRecordCount, count);
  while (static_cast<int32_t>(FBuffers.size()) > count + 1) {
    FreeRecordBuffer(FBuffers.back());
    FBuffers.pop_back();
  }
  FBufferCount = count;
  // The buffers have moved, so the index of the one under the cursor no longer holds.
  CursorPosChanged();
}

void TDataSet::FreeBuffers() {
  for (TRecordBuffer& buffer : FBuffers) {
    if (buffer != nullptr) FreeRecordBuffer(buffer);
  }
  FBuffers.clear();
  FBufferCount = 0;
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FCalcBuffer = nullptr;
}

// In an empty open dataset this is buffer 0, which holds no record; use IsEmpty to tell.
TRecordBuffer TDataSet::ActiveBuffer() const {
  if (FBuffers.empty()) return nullptr;
  return FBuffers[static_cast<size_t>(FActiveRecord)];
}

// Forgets the records but keeps the buffers allocated. Both end flags set is the mark of an empty
// dataset.
void TDataSet::ClearBuffers() {
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBOF = true;
  FEOF = true;
}

// Makes buffer 0 the only record, the active one and the one under the cursor; the caller must
// have filled it.
void TDataSet::ActivateBuffers() {
  FRecordCount = 1;
  FActiveRecord = 0;
  FCurrentRecord = 0;
  FBOF = false;
  FEOF = false;
}

// Puts the descendant's cursor on a buffered record, going by that buffer's bookmark flag. Nothing
// moves when the cursor is already known to be there, so code that moves the cursor in another way
// must call CursorPosChanged.
void TDataSet::SetCurrentRecord(int32_t index) {
  if (FCurrentRecord == index) return;
  TRecordBuffer buffer = FBuffers[static_cast<size_t>(index)];
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted: InternalSetToRecord(buffer); break;
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
  }
  FCurrentRecord = index;
}

void TDataSet::UpdateCursorPos() {
  if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

// The next record goes to the end of the window; a full window drops its
// first record (the active index follows its record).
bool TDataSet::GetNextRecord() {
  if (FRecordCount > 0) SetCurrentRecord(FRecordCount - 1);
  // The record is read into the spare buffer, at index FRecordCount, so a failed fetch leaves the
  // window's records intact.
  if (GetRecord(FBuffers[static_cast<size_t>(FRecordCount)], gmNext, true) != grOK) {
    // The failed move may have taken the cursor off its record, so the next fetch must position it
    // again.
    CursorPosChanged();
    return false;
  }
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else if (FRecordCount < FBufferCount) {
    ++FRecordCount;
  } else {
    // With a full window A B C and D just read into the spare, the order becomes B C D A: A's
    // buffer is the new spare, and no record is copied.
    std::rotate(FBuffers.begin(), FBuffers.begin() + 1, FBuffers.begin() + FRecordCount + 1);
    if (FActiveRecord > 0) --FActiveRecord;
  }
  FCurrentRecord = FRecordCount - 1;
  return true;
}

// The prior record goes to the front; a full window drops its last record.
bool TDataSet::GetPriorRecord() {
  // With an empty window the cursor is left where the caller put it, for example after the last
  // record by InternalLast.
  if (FRecordCount > 0) SetCurrentRecord(0);
  if (GetRecord(FBuffers[static_cast<size_t>(FRecordCount)], gmPrior, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else {
    // Moves the spare to the front. With a full window A B C and Z just read, the order becomes Z
    // A B C, and C's buffer is the new spare.
    std::rotate(FBuffers.begin(), FBuffers.begin() + FRecordCount, FBuffers.begin() + FRecordCount + 1);
    if (FRecordCount < FBufferCount) {
      ++FRecordCount;
      // The active record has moved one place back in the window, so its index follows it.
      ++FActiveRecord;
    } else if (FActiveRecord < FRecordCount - 1) {
      ++FActiveRecord;
    }
  }
  FCurrentRecord = 0;
  return true;
}

int32_t TDataSet::GetNextRecords() {
  int32_t count = 0;
  while (FRecordCount < FBufferCount && GetNextRecord()) ++count;
  return count;
}

int32_t TDataSet::GetPriorRecords() {
  int32_t count = 0;
  while (FRecordCount < FBufferCount && GetPriorRecord()) ++count;
  return count;
}

// Rebuilds the window from the cursor's place: one record is read into the spare, becomes the only
// record, and the window is then filled around it. The cursor must already stand where the window
// should be.
void TDataSet::Resync(TResyncMode mode) {
  TRecordBuffer spare = FBuffers[static_cast<size_t>(FRecordCount)];
  if (mode.Contains(rmExact)) {
    CursorPosChanged();
    // The error is raised before the window is rearranged, so its records are still there.
    if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError(SRecordNotFound, this);
  } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
             GetRecord(spare, gmPrior, false) != grOK) {
    // Neither the current record nor a neighbour could be read, so the dataset is shown as empty.
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // Read before ActivateBuffers resets FActiveRecord. A window of 5 gives 2 records before the
  // centre; without rmCenter the record keeps its old index if enough records precede it.
  int32_t before = mode.Contains(rmCenter) ? (FBufferCount - 1) / 2 : std::min(FActiveRecord, FBufferCount - 1);
  std::rotate(FBuffers.begin(), FBuffers.begin() + FRecordCount, FBuffers.begin() + FRecordCount + 1);
  ActivateBuffers();
  while (before > 0 && GetPriorRecord()) --before;
  GetNextRecords();
  // Near the end of the data too few records follow, so the remaining room is filled from before.
  GetPriorRecords();
  DataEvent(deDataSetChange, 0);
}

// --- Navigation ----------------------------------------------------------

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  InternalFirst();
  GetNextRecord();
  GetNextRecords();
  // Set again because fetching a record cleared it; in an empty dataset ClearBuffers has left both
  // flags true.
  FBOF = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  InternalLast();
  // The fetched record becomes active, and each one put before it raises the active index, so the
  // last record stays current.
  GetPriorRecord();
  GetPriorRecords();
  FEOF = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

// Steps inside the window while it can and fetches one record at a time at its edges. The flags
// are tested after CheckBrowseMode, since posting an edit may change them.
int32_t TDataSet::MoveBy(int32_t distance) {
  CheckBrowseMode();
  int32_t moved = 0;
  if ((distance > 0 && FEOF) || (distance < 0 && FBOF) || distance == 0) return 0;
  DoBeforeScroll();
  FBOF = false;
  FEOF = false;
  const int32_t old_count = FRecordCount;
  int32_t scrolled = 0;  // records fetched into the window
  while (distance > 0) {
    if (FActiveRecord < FRecordCount - 1) {
      ++FActiveRecord;
    } else {
      if (!GetNextRecord()) {
        // Running out of records is not an error: the active record stays on the last one and
        // moved tells how far the move got.
        FEOF = true;
        break;
      }
      // A full window has just shifted the active index down to follow its record; this steps on
      // to the new one.
      FActiveRecord = FRecordCount - 1;
      ++scrolled;
    }
    --distance;
    ++moved;
  }
  while (distance < 0) {
    if (FActiveRecord > 0) {
      --FActiveRecord;
    } else {
      if (!GetPriorRecord()) {
        FBOF = true;
        break;
      }
      FActiveRecord = 0;
      --scrolled;
    }
    ++distance;
    --moved;
  }
  if (FRecordCount != old_count) {
    DataEvent(deDataSetChange, 0);
  } else {
    // With a full window of 3 and its last record active, moving by 2 fetches two records and
    // sends 2; a move within the window sends 0. A change in the number of buffered records cannot
    // be told as a distance, so it goes out as deDataSetChange.
    DataEvent(deDataSetScroll, scrolled);
  }
  DoAfterScroll();
  return moved;
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  Fire(BeforeRefresh);
  // Resync starts from the record under the cursor, so the cursor must be on the active record
  // before the descendant refreshes.
  UpdateCursorPos();
  InternalRefresh();
  Resync({});
  Fire(AfterRefresh);
}

void TDataSet::DoBeforeScroll() { Fire(BeforeScroll); }
void TDataSet::DoAfterScroll() { Fire(AfterScroll); }

// --- Bookmarks -----------------------------------------------------------

bool TDataSet::BookmarkAvailable() const {
  if (FState != dsBrowse && FState != dsEdit && FState != dsInsert) return false;
  if (IsEmpty()) return false;
  // A record being inserted carries another flag, so it has no bookmark of its own yet.
  return const_cast<TDataSet*>(this)->GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() const {
  if (!BookmarkAvailable()) return TBookmark();
  TBookmark bookmark(static_cast<size_t>(FBookmarkSize), 0);
  const_cast<TDataSet*>(this)->GetBookmarkData(ActiveBuffer(), bookmark.data());
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  // GetBookmark returns an empty bookmark when none is available, so passing that back is harmless
  // and moves nothing.
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  // The cursor moved without the window knowing; rmExact insists on this very record instead of
  // settling for a neighbour.
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

// The base knows nothing of a bookmark's bytes, so it accepts none, and CompareBookmarks finds
// them all equal; a descendant that supports bookmarks overrides both.
bool TDataSet::BookmarkValid(const TBookmark& /*bookmark*/) { return false; }

int32_t TDataSet::CompareBookmarks(const TBookmark& /*b1*/, const TBookmark& /*b2*/) { return 0; }

// --- Searching -----------------------------------------------------------

bool TDataSet::FindRecord(bool /*restart*/, bool /*go_forward*/) {
  FFound = false;
  return false;
}

bool TDataSet::Locate(WideStringView /*key_fields*/, const Variant& /*key_values*/, TLocateOptions /*options*/) {
  return false;
}

Variant TDataSet::Lookup(WideStringView /*key_fields*/, const Variant& /*key_values*/,
                         WideStringView /*result_fields*/) {
  return Variant();
}

bool TDataSet::GetCurrentRecord(TRecordBuffer /*buffer*/) { return false; }

bool TDataSet::GetIsIndexField(const TField& /*field*/) const { return false; }

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField* /*field*/, TBlobStreamMode /*mode*/) { return nullptr; }

void TDataSet::GetDetailLinkFields(std::vector<TField*>& master_fields, std::vector<TField*>& detail_fields) {
  master_fields.clear();
  detail_fields.clear();
}

int32_t TDataSet::PSExecuteStatement(WideStringView sql, const TParams& /*params*/,
                                     std::unique_ptr<TDataSet>* /*result_set*/) {
  DatabaseError(Format(SProviderSQLNotSupported, {sql}), this);
}

// Joins the names in field order: fields A and C flagged pfInKey give "A;C", and no flagged field
// gives empty text.
WideString TDataSet::PSGetKeyFields() {
  WideString key_fields;
  for (int32_t i = 0; i < FFields.Count(); ++i) {
    const TField& field = *FFields[i];
    if (!field.ProviderFlags.Contains(pfInKey)) continue;
    if (!key_fields.empty()) key_fields += u';';
    key_fields += field.FieldName();
  }
  return key_fields;
}

void TDataSet::PSExecute() { DatabaseError(SProviderExecuteNotSupported, this); }

void TDataSet::InternalHandleException(const std::exception& error) { Application().HandleException(this, error); }

bool TDataSet::IsLinkedTo(const TDataSource* data_source) const {
  // A chain of masters that runs in a circle elsewhere would never end:
  // after 1000 steps it counts as circular.
  for (int32_t steps = 0; data_source != nullptr && steps < 1000; ++steps) {
    const TDataSet* master = data_source->GetDataSet();
    if (master == nullptr) return false;
    if (master == this) return true;
    data_source = master->GetDataSource();
  }
  // A null source means the chain ended without meeting this dataset; a source still left means
  // the step limit was reached.
  return data_source != nullptr;
}

// --- Data events ---------------------------------------------------------

void TDataSet::DisableControls() {
  // Calls nest, and only the outermost clears the record of held events.
  if (FDisableCount++ == 0) {
    FHeldStateChange = false;
    FHeldDataChange = false;
  }
}

void TDataSet::EnableControls() {
  // A call without a matching DisableControls is ignored, and an inner one only lowers the count.
  if (FDisableCount == 0 || --FDisableCount > 0) return;
  // The state goes first because a link that is not active yet ignores a data change.
  if (FHeldStateChange) NotifyDataSources(deUpdateState, 0);
  if (FHeldDataChange) NotifyDataSources(deDataSetChange, 0);
  FHeldStateChange = false;
  FHeldDataChange = false;
}

void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deFieldChange) {
    auto* field = reinterpret_cast<TField*>(info);
    if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) {
      FModified = true;
      if (AutoCalcFields && FCalcFieldsSize > 0 && (FState == dsEdit || FState == dsInsert)) {
        // Recalculated before the field's Change and before links are told, so both find
        // calculated values that fit the new one.
        GetCalcFields(ActiveBuffer());
      }
    }
    // Runs even while controls are disabled, since holding events affects only the data sources.
    field->Change();
  }
  if (FDisableCount > 0) {
    switch (event) {
      case deUpdateState: FHeldStateChange = true; break;
      case deFieldChange:
      case deRecordChange:
      case deDataSetChange:
      case deDataSetScroll:
      // Held changes lose their detail: field, scroll and layout events all end up as one
      // deDataSetChange.
      case deLayoutChange: FHeldDataChange = true; break;
      default: break;
    }
    // Events such as deUpdateRecord and deCheckBrowseMode are dropped rather than held, so links
    // do not hear them while controls are disabled.
    return;
  }
  NotifyDataSources(event, info);
}

void TDataSet::NotifyDataSources(TDataEvent event, intptr_t info) {
  // A handler may detach a data source: walk a copy.
  const std::vector<TDataSource*> sources = FDataSources;
  for (TDataSource* source : sources) {
    // An earlier handler may have detached this source, or even destroyed it, so the pointer is
    // looked up in the live list before it is used.
    if (std::find(FDataSources.begin(), FDataSources.end(), source) != FDataSources.end()) {
      source->DataEvent(event, info);
    }
  }
}
