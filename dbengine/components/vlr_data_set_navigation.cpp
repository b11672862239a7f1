// TVLRDataSet: moving, record counts and numbers, bookmarks, searches,
// filters, projection, the visible records and BLOB fields.
//
// Several operations move the cursor away from the record the framework
// believes it stands on (record numbers, BLOB streams, searches); they tell
// the framework (CursorPosChanged), which puts the cursor back before it
// next reads from its window.
#include <cstring>
#include <exception>
#include <limits>

#include "dbengine/components/vlr_blob_stream.h"
#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/components/vlr_data_set.h"
#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "platform/db/database_error.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"
#include "platform/rtl/text.h"
#include "support/log_calls.h"

namespace vlr {

namespace data_set_navigation {

// A record ID in a bookmark is four bytes of page number and two of page item. In a record buffer
// the bookmark flag is the next byte, at BookmarkOffset() + 6.
constexpr int32_t kRecordIDSize = 6;

// The bytes 01 00 00 00 02 00 read as the ID {1, 2}.
TVLRRecordID RecordIDAt(const uint8_t* at) { return TVLRRecordID{GetLE<int32_t>(at), GetLE<uint16_t>(at + 4)}; }

// A record number of the cursor's as the framework's 32 bits.
int32_t ToFrameworkNumber(int64_t value) {
  // 2147483647 passes and 2147483648 raises; a bare cast would turn the second into a negative
  // number. GetRecordCount and GetRecNo catch the exception, log it and answer 0 or -1.
  if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) {
    RaiseVLR(kRecordCountTooLargeCode, SRecordCountTooLarge, {IntToStr(value)});
  }
  return static_cast<int32_t>(value);
}

// Names the engine finds by CRC: equal CRCs of the upper-cased names, then
// equal upper-cased names.
bool SameName(WideStringView a, WideStringView b) {
  return WideStringCRC32(a, true) == WideStringCRC32(b, true) && UpperCaseWide(a) == UpperCaseWide(b);
}

// The cursor's position and current buffer, put back when the scope ends.
class TKeepCursorPosition {
 public:
  // The position is copied into FPosition, but the buffer is remembered as a bare pointer, so that
  // buffer must outlive the scope.
  explicit TKeepCursorPosition(TVLRCursor& cursor) : FCursor(cursor), FBuffer(cursor.CurrentRecordBuffer()) {
    cursor.SavePositionTo(FPosition);
  }
  // Runs on exceptions too, so BookmarkValid and CompareBookmarks can move the cursor about
  // without a cleanup path of their own.
  ~TKeepCursorPosition() {
    FCursor.RestorePosition(FPosition);
    FCursor.SetCurrentRecordBuffer(FBuffer);
  }
  TKeepCursorPosition(const TKeepCursorPosition&) = delete;
  TKeepCursorPosition& operator=(const TKeepCursorPosition&) = delete;

 private:
  TVLRCursor& FCursor;
  uint8_t* FBuffer;
  uint8_t FPosition[kSavedPositionSize];
};

}  // namespace data_set_navigation

// ---- moving, counts, numbers ----------------------------------------------------------------

void TVLRDataSet::InternalFirst() { RequireHandle(10044).InternalFirst(); }

void TVLRDataSet::InternalLast() { RequireHandle(10045).InternalLast(); }

int32_t TVLRDataSet::GetRecordCount() {
  if (!GetActive()) return 0;
  TVLRCursor& cursor = RequireHandle(10056);
  try {
    return data_set_navigation::ToFrameworkNumber(cursor.GetRecordCount());
  } catch (const std::exception& e) {
    // The framework asks for counts where it cannot take an error.
    LogError(u"Counting the records of " + cursor.TableName(), e);
    // A count of 0 can thus mean a closed dataset, an empty one or a failed count; the log entry
    // tells the last case apart.
    return 0;
  }
}

// Answers -1 where there is no number to give: during an insert, without an active record, for a
// row not yet posted, or when the cursor fails. Asking is not free of side effects: the cursor is
// moved onto the active record and given its buffer.
int32_t TVLRDataSet::GetRecNo() {
  TVLRCursor& cursor = RequireHandle(10043);
  if (State() == dsInsert) return -1;
  TRecordBuffer buffer = GetActiveRecordBuffer();
  if (buffer == nullptr) return -1;
  cursor.SetCurrentRecordBuffer(buffer);
  TakeRecordIDFromBuffer(buffer);
  CursorMoved();
  // The ID {-1, 0xFFFF} together with the bfInserted flag marks a row that has no place in the
  // table yet, so there is nothing to count up to.
  const TVLRRecordID unposted{-1, 0xFFFF};
  if (GetBookmarkFlag(buffer) == bfInserted && cursor.CurrentRecordID == unposted) return -1;
  try {
    return data_set_navigation::ToFrameworkNumber(cursor.GetRecNo());
  } catch (const std::exception& e) {
    LogError(u"Numbering a record of " + cursor.TableName(), e);
    return -1;
  }
}

void TVLRDataSet::SetRecNoValue(int32_t value) {
  TVLRCursor& cursor = RequireHandle(10042);
  // Record numbers start at 1. The test comes before CheckBrowseMode, so a bad number leaves a
  // pending edit untouched.
  if (value <= 0) RaiseVLR(11622, SInvalidSetRecNoValue, {value});
  CheckBrowseMode();
  DoBeforeScroll();
  cursor.SetRecNo(value);
  // The next read must not put the cursor back on the window's record.
  FDeleteRecordFlag = true;
  // Resync fetches through GetRecord. Its first read sees FDeleteRecordFlag, leaves the cursor
  // where SetRecNo put it, and clears the flag, so later reads follow the window again.
  Resync({rmCenter});
  DoAfterScroll();
}

// ---- bookmarks ------------------------------------------------------------------------------

void TVLRDataSet::GetBookmarkData(TRecordBuffer buffer, void* data) {
  if (buffer == nullptr) RaiseVLR(10034, SCompNilPointerOccured);
  if (data == nullptr) RaiseVLR(10035, SCompNilPointerOccured);
  TVLRCursor& cursor = RequireHandle(10036);
  // Copies the six ID bytes and not the flag after them; data must have room for six bytes.
  std::memcpy(data, buffer + cursor.BookmarkOffset(), data_set_navigation::kRecordIDSize);
}

void TVLRDataSet::SetBookmarkData(TRecordBuffer buffer, const void* data) {
  TVLRCursor& cursor = RequireHandle(10058);
  if (buffer == nullptr) RaiseVLR(10061, SCompNilPointerOccured);
  // Null data leaves the buffer's bookmark as it was; it does not clear it.
  if (data != nullptr) std::memcpy(buffer + cursor.BookmarkOffset(), data, data_set_navigation::kRecordIDSize);
}

TBookmarkFlag TVLRDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  if (buffer == nullptr) RaiseVLR(10059, SCompNilPointerOccured);
  TVLRCursor& cursor = RequireHandle(10060);
  const uint8_t flag = buffer[cursor.BookmarkOffset() + data_set_navigation::kRecordIDSize];
  // The byte comes from raw memory. A value above bfInserted is no TBookmarkFlag and reads as
  // bfCurrent, so the cast is made on known values alone.
  return flag <= bfInserted ? static_cast<TBookmarkFlag>(flag) : bfCurrent;
}

void TVLRDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) {
  TVLRCursor& cursor = RequireHandle(10057);
  // Where the getter raises on a null buffer, the setter ignores it, and a flag out of range is
  // dropped before it can reach the buffer.
  if (buffer == nullptr || value > bfInserted) return;
  buffer[cursor.BookmarkOffset() + data_set_navigation::kRecordIDSize] = value;
}

// Sets the position and reads nothing: whether the record still exists shows at the next read, or
// through BookmarkValid.
void TVLRDataSet::InternalGotoBookmark(const void* bookmark) {
  if (bookmark == nullptr) RaiseVLR(10037, SCompNilPointerOccured);
  TVLRCursor& cursor = RequireHandle(10038);
  cursor.CurrentRecordID = data_set_navigation::RecordIDAt(static_cast<const uint8_t*>(bookmark));
  // With either flag left set the cursor would still count as standing at an end of the table, not
  // on the record just named.
  cursor.FirstPosition = false;
  cursor.LastPosition = false;
}

void TVLRDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  RequireHandle(10046);
  if (buffer == nullptr) RaiseVLR(10047, SCompNilPointerOccured);
  TakeRecordIDFromBuffer(buffer);
}

bool TVLRDataSet::BookmarkValid(const TBookmark& bookmark) {
  TVLRCursor& cursor = RequireHandle(10064);
  // Checked before the ID is read, since six bytes are needed. An empty bookmark is therefore
  // invalid, not an error.
  if (bookmark.size() < static_cast<size_t>(data_set_navigation::kRecordIDSize)) return false;
  const data_set_navigation::TKeepCursorPosition keep(cursor);
  cursor.CurrentRecordID = data_set_navigation::RecordIDAt(bookmark.data());
  cursor.FirstPosition = false;
  cursor.LastPosition = false;
  // The cursor is put on the ID, asked, and then put back by keep, so the caller sees no movement.
  return cursor.IsRecordExists();
}

// Orders bookmarks by record number as the cursor counts it now, not by ID: records 3 and 7 give
// -1. An empty bookmark sorts after one that is not empty, so (empty, x) gives 1 and (x, empty)
// gives -1.
int32_t TVLRDataSet::CompareBookmarks(const TBookmark& b1, const TBookmark& b2) {
  TVLRCursor& cursor = RequireHandle(10063);
  if (b1.empty() && b2.empty()) return 0;
  if (b1.empty()) return 1;
  if (b2.empty()) return -1;
  const data_set_navigation::TKeepCursorPosition keep(cursor);
  // Numbering may read rows into the current buffer; a scratch one keeps the framework's window
  // from being overwritten.
  uint8_t* scratch = cursor.AllocateRecordBuffer();
  struct TFreeScratch {
    TVLRCursor& Cursor;
    uint8_t*& Buffer;
    ~TFreeScratch() {
      // HeldRow must not go on naming memory that is about to be freed. This object is declared
      // after keep, so it is destroyed first: the scratch buffer goes, then keep gives the cursor
      // its old buffer.
      if (Cursor.HeldRow.Buffer == Buffer) Cursor.HeldRow = {};
      Cursor.FreeRecordBuffer(Buffer);
    }
  } free_scratch{cursor, scratch};
  cursor.SetCurrentRecordBuffer(scratch);
  // A bookmark of a record that is gone stands before every record.
  auto position = [&](const TBookmark& bookmark) -> int64_t {
    if (bookmark.size() < static_cast<size_t>(data_set_navigation::kRecordIDSize)) return -1;
    cursor.CurrentRecordID = data_set_navigation::RecordIDAt(bookmark.data());
    cursor.FirstPosition = false;
    cursor.LastPosition = false;
    // BookmarkValid restores the position it found, which is the ID set above, so GetRecNo still
    // numbers the right record.
    return BookmarkValid(bookmark) ? cursor.GetRecNo() : -1;
  };
  const int64_t p1 = position(b1);
  const int64_t p2 = position(b2);
  // Two bookmarks whose records are both gone have position -1 each and compare as equal.
  if (p1 == p2) return 0;
  return p1 > p2 ? 1 : -1;
}

bool TVLRDataSet::GetCurrentRecord(TRecordBuffer buffer) {
  // A row being inserted has no stored record to read, so just a bfCurrent row goes further. On
  // false, buffer may hold part of a read and should not be used.
  if (FHandle == nullptr || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  UpdateCursorPos();
  TVLRCursor& cursor = *FHandle;
  uint8_t* saved = cursor.CurrentRecordBuffer();
  cursor.SetCurrentRecordBuffer(buffer);
  bool read = false;
  try {
    read = cursor.GetRecordBuffer(grmCurrent) == grrOK;
  } catch (const std::exception&) {
    read = false;
  }
  // The buffer belongs to the caller, who may free it at once; the cursor must not remember it as
  // its held row.
  if (cursor.HeldRow.Buffer == buffer) cursor.HeldRow = {};
  cursor.SetCurrentRecordBuffer(saved);
  return read;
}

// ---- searches -------------------------------------------------------------------------------

bool TVLRDataSet::FindRecord(bool restart, bool go_forward) {
  TVLRCursor& cursor = RequireHandle(10268);
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  // Puts the cursor on the active record, so a search without restart goes on from there.
  // CursorPosChanged then tells the framework that its idea of the position will not hold during
  // the search.
  UpdateCursorPos();
  CursorPosChanged();
  // An unfiltered dataset searches with its Filter text for this call only.
  const bool for_this_search = !Filtered();
  TRecordBuffer scratch = nullptr;
  TGetResult result = grEOF;
  try {
    if (for_this_search) ActivateFilters();
    scratch = AllocRecordBuffer();
    // The filter does the searching: one read gives the nearest row that passes. With restart the
    // read starts from an end of the dataset, forward from the first and backward from the last;
    // otherwise it starts from the active record.
    if (go_forward) {
      if (restart) cursor.InternalFirst();
      result = GetRecord(scratch, gmNext, false);
    } else {
      if (restart) cursor.InternalLast();
      result = GetRecord(scratch, gmPrior, false);
    }
  } catch (...) {
    if (scratch != nullptr) FreeRecordBuffer(scratch);
    if (for_this_search) DeactivateFilters();
    throw;
  }
  FreeRecordBuffer(scratch);
  // The temporary filter goes before Resync, so the window is refilled with the unfiltered
  // neighbours of the row found.
  if (for_this_search) DeactivateFilters();
  if (result == grOK) {
    Resync({rmExact, rmCenter});
    SetFound(true);
  }
  if (Found()) DoAfterScroll();
  return Found();
}

// The search shared by Locate and Lookup. On success the record found is in TempBuffer and the
// cursor stands on it, but the window still shows the old rows; Locate resyncs it, Lookup leaves
// it.
bool TVLRDataSet::LocateRecord(WideStringView key_fields, const Variant& key_values, TLocateOptions options) {
  TVLRCursor& cursor = RequireHandle(10271);
  CheckBrowseMode();
  CursorPosChanged();
  TRecordBuffer buffer = TempBuffer();
  // In dsFilter GetActiveRecordBuffer answers FFilterBuffer, so fields read during the search take
  // their values from the candidate row and not from the active record.
  const TDataSetState old_state = SetTempState(dsFilter);
  const TRecordBuffer old_filter_buffer = FFilterBuffer;
  FFilterBuffer = buffer;
  // Puts state and filter buffer back on each way out, an exception from the cursor included.
  struct TRestore {
    TVLRDataSet& DataSet;
    TDataSetState State;
    TRecordBuffer FilterBuffer;
    ~TRestore() {
      DataSet.RestoreState(State);
      DataSet.FFilterBuffer = FilterBuffer;
    }
  } restore{*this, old_state, old_filter_buffer};
  cursor.SetCurrentRecordBuffer(buffer);
  return cursor.Locate(key_fields, key_values, options.Contains(loCaseInsensitive), options.Contains(loPartialKey));
}

bool TVLRDataSet::Locate(WideStringView key_fields, const Variant& key_values, TLocateOptions options) {
  // The before-scroll event fires even if nothing is found; the after-scroll event fires only on a
  // move.
  DoBeforeScroll();
  const bool found = LocateRecord(key_fields, key_values, options);
  if (found) {
    Resync({rmExact, rmCenter});
    DoAfterScroll();
  }
  return found;
}

Variant TVLRDataSet::Lookup(WideStringView key_fields, const Variant& key_values, WideStringView result_fields) {
  Variant result = Variant::Null();
  // Empty options mean that neither case-insensitive nor partial matching is asked for. A miss
  // returns Null, which looks the same as a found record whose single result field is NULL.
  if (!LocateRecord(key_fields, key_values, {})) return result;
  TRecordBuffer buffer = TempBuffer();
  // result_fields may name calculated columns, so they are computed in the buffer before the
  // values are taken.
  GetCalcFields(buffer);
  // The values are read from the record found; the window is not touched.
  const TDataSetState old_state = SetTempState(dsFilter);
  const TRecordBuffer old_filter_buffer = FFilterBuffer;
  FFilterBuffer = buffer;
  try {
    result = FieldValues(result_fields);
  } catch (...) {
    RestoreState(old_state);
    FFilterBuffer = old_filter_buffer;
    throw;
  }
  RestoreState(old_state);
  FFilterBuffer = old_filter_buffer;
  return result;
}

void TVLRDataSet::GotoCurrent(TVLRDataSet& source) {
  if (!GetActive() || !source.GetActive()) DatabaseError(SGotoCurrentNotOpened, this);
  TVLRCursor& cursor = RequireHandle(10038);
  TVLRCursor& source_cursor = source.RequireHandle(10038);
  // A record ID is a place within one table. Carried to another table it would name an unrelated
  // row, so database, table, temporary and in-memory settings must all agree; letter case in the
  // names does not count.
  if (!data_set_navigation::SameName(AnsiToWide(FDatabaseName), AnsiToWide(source.FDatabaseName)) ||
      !data_set_navigation::SameName(cursor.TableName(), source_cursor.TableName()) ||
      FTemporary != source.FTemporary || FInMemory != source.FInMemory) {
    DatabaseError(SGotoCurrentDifferent, this);
  }
  CheckBrowseMode();
  source.CheckBrowseMode();
  // The source's cursor may have been moved off its active record by a search or a count; it is
  // put back before its position is copied.
  source.UpdateCursorPos();
  cursor.FirstPosition = source_cursor.FirstPosition;
  cursor.LastPosition = source_cursor.LastPosition;
  cursor.CurrentRecordID = source_cursor.CurrentRecordID;
  DoBeforeScroll();
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

// ---- filters --------------------------------------------------------------------------------

void TVLRDataSet::ActivateFilters() {
  TVLRCursor& cursor = RequireHandle(10269);
  // The text filter and the OnFilterRecord handler are set separately: with empty text the handler
  // can still filter, and the reverse.
  if (!Filter().empty()) {
    cursor.ActivateFilters(Filter(), FilterOptions().Contains(foCaseInsensitive),
                           !FilterOptions().Contains(foNoPartialCompare));
  } else {
    cursor.DeactivateFilters();
  }
  if (OnFilterRecord()) {
    // The cursor gets one static function for datasets in general; FilterRecord finds the right
    // dataset from its argument and calls its handler.
    cursor.FilterRecord = &TVLRDataSet::FilterRecord;
  } else {
    cursor.FilterRecord = nullptr;
  }
  // The visible records are decided again by what is set now.
  cursor.DisableRecordBitmap();
}

void TVLRDataSet::DeactivateFilters() { RequireHandle(10270).DeactivateFilters(); }

bool TVLRDataSet::FilterRecord(void* buffer, IVLRCursorDataset* data_set) {
  auto* engine_data_set = dynamic_cast<TVLRDataSet*>(data_set);
  // A dataset of another class has no handler to ask here, so its row stays visible.
  if (engine_data_set == nullptr) return true;
  return engine_data_set->InternalFilterRecord(static_cast<TRecordBuffer>(buffer));
}

bool TVLRDataSet::InternalFilterRecord(TRecordBuffer buffer) {
  if (!Filtered() || !OnFilterRecord()) return true;
  const TDataSetState old_state = SetTempState(dsFilter);
  const TRecordBuffer old_filter_buffer = FFilterBuffer;
  // The handler reads fields of the row under test through this buffer; state and buffer are saved
  // first because the call can come in the middle of another operation.
  FFilterBuffer = buffer;
  bool accept = true;
  try {
    OnFilterRecord()(*this, accept);
  } catch (const std::exception& e) {
    // If this returns, accept keeps what the handler had set by then, which is true when it had
    // set nothing: a failing handler shows the row rather than hiding it.
    InternalHandleException(e);
  }
  RestoreState(old_state);
  FFilterBuffer = old_filter_buffer;
  return accept;
}

void TVLRDataSet::SetFilterData(WideStringView text, TFilterOptions options) {
  bool changed = false;
  if (GetActive()) {
    RequireHandle(10266);
    CheckBrowseMode();
    // Compared before the base class stores the new values. On a closed dataset changed stays
    // false, as there is no cursor to filter again.
    changed = text != Filter() || options != FilterOptions();
  }
  TDataSet::SetFilterText(text);
  TDataSet::SetFilterOptions(options);
  if (GetActive() && Filtered() && changed) {
    ActivateFilters();
    First();
  }
}

void TVLRDataSet::SetFilterText(WideStringView text) { SetFilterData(text, FilterOptions()); }

void TVLRDataSet::SetFilterOptions(TFilterOptions options) { SetFilterData(Filter(), options); }

void TVLRDataSet::SetFiltered(bool value) {
  if (!GetActive()) {
    TDataSet::SetFiltered(value);
    return;
  }
  RequireHandle(10267);
  CheckBrowseMode();
  if (value != Filtered()) {
    TDataSet::SetFiltered(value);
    if (value) {
      ActivateFilters();
    } else {
      DeactivateFilters();
    }
  }
  // Runs even when the value did not change, so setting Filtered to what it already is still moves
  // to the first record.
  First();
}

void TVLRDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  if (!GetActive()) {
    TDataSet::SetOnFilterRecord(std::move(handler));
    return;
  }
  TVLRCursor& cursor = RequireHandle(10275);
  CheckBrowseMode();
  const bool had = static_cast<bool>(OnFilterRecord());
  TDataSet::SetOnFilterRecord(std::move(handler));
  const bool has = static_cast<bool>(OnFilterRecord());
  // The cursor holds FilterRecord and not the handler itself, so it needs telling only when a
  // handler appears or disappears. Swapping one handler for another just voids the list of visible
  // records.
  if (had != has) {
    if (Filtered()) {
      ActivateFilters();
    } else {
      DeactivateFilters();
    }
  } else {
    // Another handler decides anew which records are visible.
    cursor.DisableRecordBitmap();
  }
  if (Filtered()) First();
}

void TVLRDataSet::SetSQLFilter(IVLRExpression* filter_expr) { RequireHandle(10300).SetSQLFilter(filter_expr); }

// ---- projection, visible records --------------------------------------------------------------

bool TVLRDataSet::ApplyProjection(const TVLRWideStringList& field_names, const TVLRWideStringList& aliases) {
  if (FHandle != nullptr) FHandle->SetSettingProjection(false);
  FIsProjectionSet = false;
  // When the visible columns already bear the aliases in the same order there is nothing to
  // project, and the result is false. Columns A, B against aliases B, A count as different.
  bool same = FVLRFieldDefs.Count() == field_names.Count() && aliases.Count() == field_names.Count();
  for (int32_t i = 0; same && i < FVLRFieldDefs.Count(); ++i) {
    same = FVLRFieldDefs.GetDef(i)->Name() == aliases.GetStrings(i);
  }
  if (same) return false;
  TVLRCursor& cursor = RequireHandle(10320);
  cursor.ApplyProjection(field_names, aliases);
  cursor.SetSettingProjection(true);
  TVLRCursor* const old_external = FExternalHandle;
  // The reopening below is to run on this same cursor, which carries the projection. The former
  // external handle is put back on success and on failure.
  FExternalHandle = &cursor;
  try {
    // The framework makes its fields anew for the columns now visible.
    if (GetActive()) {
      Close();
      Open();
    }
  } catch (...) {
    FExternalHandle = old_external;
    cursor.SetSettingProjection(false);
    throw;
  }
  FExternalHandle = old_external;
  cursor.SetSettingProjection(false);
  cursor.SetProjectionSet(true);
  // Set last, so a failed reopening leaves the dataset marked as not projected.
  FIsProjectionSet = true;
  return true;
}

int64_t TVLRDataSet::DeleteVisibleRecords() {
  if (!GetActive()) RaiseVLR(11304, SDataSetIsNotOpened);
  if (FReadOnly) RaiseVLR(11305, SDataSetInReadOnlyMode);
  TVLRCursor& cursor = RequireHandle(11306);
  First();
  const int64_t deleted = cursor.DeleteVisibleRecords();
  // The window and the cursor's list of visible records held the rows that
  // went.
  cursor.DisableRecordBitmap();
  First();
  return deleted;
}

int64_t TVLRDataSet::UpdateVisibleRecords(const TVLRWideStringList& field_names,
                                          std::span<TVLRVariant* const> values, const TVLRRowValues& row_values) {
  if (!GetActive()) RaiseVLR(11463, SDataSetIsNotOpened);
  if (FReadOnly) RaiseVLR(11464, SDataSetInReadOnlyMode);
  TVLRCursor& cursor = RequireHandle(11465);
  // The cursor lists the rows it sees once the table is locked for the
  // change: a list made here would be made again or thrown away.
  const int64_t updated = cursor.UpdateVisibleRecords(field_names, values, false, row_values);
  // New values may hide records or show others.
  cursor.DisableRecordBitmap();
  First();
  return updated;
}

// ---- BLOB fields ----------------------------------------------------------------------------

std::unique_ptr<TStream> TVLRDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  if (mode != bmRead && FReadOnly) RaiseVLR(10107, SDataSetInReadOnlyMode);
  auto stream = std::make_unique<TVLRBlobStream>(*field, mode);
  // Marked once the stream exists, so a failed opening does not count as a changed value.
  if (mode != bmRead) FValuesChangedByEventHandler = true;
  return stream;
}

TVLRStream* TVLRDataSet::CreateCursorBlobStream(TField& field, TBlobStreamMode mode) {
  TVLRCursor& cursor = RequireHandle(10108);
  // Reading is allowed in other states too; a write needs a record that is being edited or
  // inserted.
  if (mode != bmRead && State() != dsEdit && State() != dsInsert) RaiseVLR(10111, SDataSetNotInEditOrInsertMode);
  const TVLRBLOBOpenMode open_mode = mode == bmRead ? bomRead : mode == bmWrite ? bomWrite : bomReadWrite;
  if (TRecordBuffer record = GetActiveRecordBuffer()) cursor.SetCurrentRecordBuffer(record);
  uint8_t* current = cursor.CurrentRecordBuffer();
  // Without a buffer there is no record ID to take, so the call is made as for a row being
  // inserted. TField numbers start at 1 and the cursor's at 0, hence the minus one.
  if (current == nullptr) return cursor.InternalCreateBlobStream(true, field.FieldNo() - 1, open_mode);
  // Aims the cursor at the record in the buffer, so the BLOB opened is that row's and not the one
  // of a row where a search left the cursor.
  cursor.CurrentRecordID = data_set_navigation::RecordIDAt(current + cursor.BookmarkOffset());
  CursorMoved();
  return cursor.InternalCreateBlobStream(State() == dsInsert, field.FieldNo() - 1, open_mode);
}

void TVLRDataSet::CloseBlob(TField* field) {
  TVLRCursor& cursor = RequireHandle(10108);
  // The same choice of buffer as when the stream was opened, so the BLOB is closed in the row it
  // belongs to.
  if (TRecordBuffer record = GetActiveRecordBuffer()) cursor.SetCurrentRecordBuffer(record);
  cursor.InternalCloseBLOB(field->FieldNo() - 1);
}

}  // namespace vlr
