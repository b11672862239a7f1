// The record-level half of the local cursor: editing reported by result
// codes, projections, ranges, searches, BLOB streams, auto-increment values,
// the table state and table locks.
#include <cstring>
#include <exception>
#include <utility>

#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/components/vlr_local_blob_stream.h"
#include "dbengine/components/vlr_local_cursor.h"
#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/tables/disk/vlr_disk_table_data.h"
#include "dbengine/tables/temporary/vlr_temporary_table_data.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"

namespace vlr {

namespace {

// Gives the flags in SErrorAddingRecord's text as "-1" for true and "0" for false: an in-memory
// table that is not temporary shows "-1" and then "0".
const char16_t* FlagText(bool value) { return value ? u"-1" : u"0"; }

}  // namespace

// Decided by the dynamic type of the table data. A null FTableData casts to null and gives false,
// so a cursor without a table passes this test and goes on to OpenTableData().
bool TVLRLocalCursor::IsResultTable() const { return dynamic_cast<TVLRTemporaryTableData*>(FTableData) != nullptr; }

// The bookmark behind the row's data is a 4-byte little-endian page number followed by a 2-byte
// item number: 05 00 00 00 02 00 gives page 5, item 2. InternalPost and InternalDelete call this
// first, so that they act on the row in the buffer wherever CurrentRecordID stood.
void TVLRLocalCursor::TakeCurrentRecordIDFromBookmark() {
  const uint8_t* bookmark = FCurrentRecordBuffer + FBookmarkOffset;
  CurrentRecordID = TVLRRecordID{GetLE<int32_t>(bookmark), GetLE<uint16_t>(bookmark + 4)};
}

// ---- editing ------------------------------------------------------------------------------

void TVLRLocalCursor::InternalEdit() {
  // The outcome is read from FErrorCode: 0 for a row ready to edit, -9 for a result table, which
  // is refused before anything is touched, and kCursorRowGoneCode for a row that could not be read
  // again.
  FErrorCode = 0;
  if (IsResultTable()) {
    FErrorCode = -9;
    return;
  }
  TVLRTableData& table = OpenTableData();
  // Must come before the reread below. Read first, the row could still change between the read and
  // the lock, and the edit would start from old values.
  table.EditRecord(*this);
  // A row written back must hold every value it had.
  SetStoredValuesRead({});
  // What the caller read may be older than the row its lock now guards:
  // another session may have changed or deleted it in between.
  if (GetRecordBuffer(grmCurrent) == grrOK) return;
  // Any result but grrOK ends here. The edit begun above is cancelled first, so no edit is left
  // pending when the code and the row's page and item are reported.
  table.CancelRecord(*this, false);
  FErrorCode = kCursorRowGoneCode;
  FErrorMessage = Format(SRecordDoesNotExist, {CurrentRecordID.PageNo, static_cast<int32_t>(CurrentRecordID.PageItemNo)});
}

// Result tables are refused with -11. The same call undoes an edit and a started insert; to_insert
// tells the table layer which of the two it is.
void TVLRLocalCursor::InternalCancel(bool to_insert) {
  FErrorCode = 0;
  if (IsResultTable()) {
    FErrorCode = -11;
    return;
  }
  TVLRTableData& table = OpenTableData();
  // Ends writers only; readers stay open. It runs before CancelRecord because a wrapper that
  // closes its field through InternalCloseBLOB still writes into the record buffer, which must not
  // happen after the row was cancelled.
  ClearBLOBStreams(true);
  table.CancelRecord(*this, to_insert);
}

// Turns failures of the table layer into FErrorCode and FErrorMessage: -1 for an insert, -2 for an
// update, unless the table layer set a more exact code before it raised. Only exceptions of type
// Exception are converted; others pass through to the caller.
void TVLRLocalCursor::InternalPost(bool to_insert) {
  FErrorCode = 0;
  FErrorMessage.clear();
  TVLRTableData& table = OpenTableData();
  // Writers end before the row is stored, so that a value written back by a wrapper's close is in
  // the record buffer when InsertRecord or UpdateRecord takes it.
  ClearBLOBStreams(true);
  if (to_insert) {
    // Formatted only for a failure: rows are posted one by one in bulk.
    const auto text = [this] {
      return Format(SErrorAddingRecord, {FTableName, FlagText(FInMemory), FlagText(FTemporary)});
    };
    try {
      if (!table.InsertRecord(*this)) {
        FErrorCode = -1;
        FErrorMessage = text();
      }
    } catch (const Exception& e) {
      // -8: the table layer refused the row for a constraint before it raised.
      if (FErrorCode != -8) FErrorCode = -1;
      FErrorMessage = text() + u"\r\n" + e.Message();
    }
    // Reached after a failed insert as well, since the failure was caught above.
    GetCalcFieldsAndBookMarkData(true);
    return;
  }
  TakeCurrentRecordIDFromBookmark();
  try {
    if (!table.UpdateRecord(*this)) {
      FErrorCode = -2;
      FErrorMessage = SErrorUpdatingRecord;
    }
  } catch (const Exception& e) {
    // A code the table layer set before raising is kept, so the caller can tell a refused
    // constraint (-8) or a row changed meanwhile from a plain failure. With FErrorCode still 0 at
    // the throw, the result is -2.
    if (FErrorCode != -8 && FErrorCode != kCursorRowChangedCode) FErrorCode = -2;
    FErrorMessage = WideString(SErrorUpdatingRecord) + e.Message();
  }
}

// Reports -10 for a result table and -3 for a failed delete. When DeleteRecord merely returns
// false, -3 comes with an empty message; only an exception supplies a text.
void TVLRLocalCursor::InternalDelete() {
  FErrorMessage.clear();
  if (IsResultTable()) {
    FErrorCode = -10;
    return;
  }
  TVLRTableData& table = OpenTableData();
  TakeCurrentRecordIDFromBookmark();
  FErrorCode = 0;
  try {
    if (!table.DeleteRecord(*this)) FErrorCode = -3;
  } catch (const Exception& e) {
    FErrorCode = -3;
    FErrorMessage = e.Message();
  }
}

int64_t TVLRLocalCursor::DeleteVisibleRecords() { return OpenTableData().DeleteVisibleRecords(*this); }

bool TVLRLocalCursor::IsCurrentRecordVisible() { return OpenTableData().IsRecordVisible(*this); }

int64_t TVLRLocalCursor::UpdateVisibleRecords(const TVLRWideStringList& field_names,
                                              std::span<TVLRVariant* const> values, bool skip_fk_check,
                                              const TVLRRowValues& row_values) {
  return OpenTableData().UpdateVisibleRecords(*this, field_names, values, skip_fk_check, row_values);
}

// ---- projections, filters, ranges, searches ---------------------------------------------------

void TVLRLocalCursor::DisableRecordBitmap() {
  // The bitmap is switched off, not freed. Whatever changes which rows are visible (filter, range,
  // SQL filter) must call this, or the cursor would go on showing rows chosen under the old
  // condition.
  if (FRecordBitmap != nullptr) FRecordBitmap->SetActive(false);
}

bool TVLRLocalCursor::HasVisibleRecord() { return OpenTableData().HasVisibleRecord(*this); }

void TVLRLocalCursor::EmptyOpenTemporaryTable() {
  auto* table = dynamic_cast<TVLRTemporaryTableData*>(&OpenTableData());
  // Any other kind of table raises here, before a row is removed.
  if (table == nullptr) RaiseVLR(11301, SOperationNotSupported);
  table->EmptyForCursor(*this);
}

// Name i pairs with alias i, and an empty alias keeps the field's own name. Names are looked up in
// the full FFieldDefs, so a new projection replaces the former one instead of narrowing it. With
// fields ID, Name, Photo, projecting Photo and ID makes visible field 0 refer to full field 2 and
// visible field 1 to full field 0.
void TVLRLocalCursor::ApplyProjection(const TVLRWideStringList& field_names, const TVLRWideStringList& aliases) {
  if (field_names.Count() != aliases.Count()) {
    RaiseVLR(10321, SCompDifferentListsLength, {field_names.Count(), aliases.Count()});
  }
  if (field_names.Count() == 0) RaiseVLR(10322, SNoProjectionFields);
  // Built aside: an unknown name leaves the visible fields as they were.
  TVLRFieldDefs projection;
  for (int32_t i = 0; i < field_names.Count(); ++i) {
    const WideString name = field_names.GetStrings(i);
    const int32_t field_no = FFieldDefs.GetDefNumberByName(name);
    if (field_no < 0) RaiseVLR(10323, SCannotFindField, {name});
    TVLRFieldDef* visible = projection.AddCreated();
    visible->Assign(*FFieldDefs.GetDef(field_no));
    // Set after Assign, so that the reference is the full field number whatever Assign copied. The
    // BLOB calls rely on it to get from a visible field to the stored one.
    visible->SetFieldNoReference(field_no);
    const WideString alias = aliases.GetStrings(i);
    if (!alias.empty()) visible->SetName(alias);
  }
  FVisibleFieldDefs.Clear();
  for (int32_t i = 0; i < projection.Count(); ++i) {
    TVLRFieldDef* visible = FVisibleFieldDefs.AddCreated();
    visible->Assign(*projection.GetDef(i));
    visible->SetFieldNoReference(projection.GetDef(i)->FieldNoReference());
  }
}

void TVLRLocalCursor::ActivateFilters(WideStringView filter_text, bool case_insensitive, bool partial_key) {
  // The plain pointer is cleared before its owner frees the expression, so it never points at a
  // freed one. A text that fails to parse therefore leaves no expression from this call or the
  // previous one.
  FFilterExpression = nullptr;
  FOwnedFilterExpression.reset();
  auto expression = std::make_unique<TVLRExpression>(FSession, nullptr);
  expression->ParseForFilter(*this, filter_text, case_insensitive, partial_key);
  FOwnedFilterExpression = std::move(expression);
  FFilterExpression = FOwnedFilterExpression.get();
  DisableRecordBitmap();
}

void TVLRLocalCursor::DeactivateFilters() {
  // While an SQL filter is set, the call changes nothing: the expression made by ActivateFilters
  // stays set as well.
  if (FSQLFilterExpression != nullptr) return;
  FFilterExpression = nullptr;
  FOwnedFilterExpression.reset();
  DisableRecordBitmap();
}

bool TVLRLocalCursor::Locate(WideStringView key_fields, const Variant& key_values, bool case_insensitive,
                             bool partial_key) {
  TVLRTableData& table = OpenTableData();
  // The search condition lives only for this call and leaves the cursor's own filter expressions
  // alone.
  TVLRExpression expression(FSession, nullptr);
  expression.ParseForLocate(*this, key_fields, key_values, case_insensitive, partial_key);
  return table.Locate(*this, &expression);
}

bool TVLRLocalCursor::FindKey(TVLRSearchCondition search_condition) {
  return OpenTableData().FindKey(*this, search_condition);
}

// Null bounds stand for no range. The key field counts and the exclusive flags keep their old
// values until the next ApplyRange sets them.
void TVLRLocalCursor::ResetRange() {
  FRangeStartBuffer = nullptr;
  FRangeEndBuffer = nullptr;
  DisableRecordBitmap();
}

// Keeps the two pointers, not copies: the caller's key buffers must stay alive and unchanged until
// ResetRange or another ApplyRange.
void TVLRLocalCursor::ApplyRange(void* start_buffer, void* end_buffer, int32_t start_key_field_count,
                                 int32_t end_key_field_count, bool start_exclusive, bool end_exclusive) {
  FRangeStartBuffer = static_cast<uint8_t*>(start_buffer);
  FRangeEndBuffer = static_cast<uint8_t*>(end_buffer);
  FRangeStartKeyFieldCount = start_key_field_count;
  FRangeEndKeyFieldCount = end_key_field_count;
  FRangeStartExclusive = start_exclusive;
  FRangeEndExclusive = end_exclusive;
  DisableRecordBitmap();
}

// The expression is not owned and must outlive its use by this cursor. Passing null removes the
// filter: the cast below then yields null and only the bitmap is switched off.
void TVLRLocalCursor::SetSQLFilter(IVLRExpression* filter_expr) {
  FSQLFilterExpression = filter_expr;
  if (auto* expression = dynamic_cast<TVLRExpression*>(filter_expr)) expression->AssignCursor(this);
  // The list of visible records was made under the former condition.
  DisableRecordBitmap();
}

// ---- BLOB streams -------------------------------------------------------------------------

TVLRLocalBLOBStream& TVLRLocalCursor::StreamAt(size_t index, int32_t code) {
  // The caller passes its own error code, so that the same message can be traced to the operation
  // that failed. The index is not checked and must be within the list.
  auto* stream = dynamic_cast<TVLRLocalBLOBStream*>(FBLOBStreams[index].get());
  if (stream == nullptr) RaiseVLR(code, SCompNilPointerOccured);
  return *stream;
}

TVLRStream* TVLRLocalCursor::InternalCreateBlobStream(bool to_insert, int32_t field_no, TVLRBLOBOpenMode open_mode) {
  // field_no counts visible fields, while the streams and the table layer use the full number. It
  // is translated once below, before the list is searched.
  if (field_no < 0 || field_no >= FVisibleFieldDefs.Count()) {
    RaiseVLR(10110, SInvalidBLOBFieldNumber, {field_no, FVisibleFieldDefs.Count()});
  }
  if (!FHasBLOBStreamList) RaiseVLR(10113, SCompNilPointerOccured);
  const int32_t full_field_no = FVisibleFieldDefs.GetDef(field_no)->FieldNoReference();
  // A field may have one writer at a time; readers may stand beside it. The full numbers are
  // compared, so a field projected twice under different aliases still counts as one.
  if (open_mode == bomWrite || open_mode == bomReadWrite) {
    for (size_t i = 0; i < FBLOBStreams.size(); ++i) {
      const TVLRLocalBLOBStream& open = StreamAt(i, 10114);
      if (open.FieldNo() == full_field_no && open.IsWriter()) {
        RaiseVLR(10115, SBLOBFieldAlreadyOpened, {field_no, FVisibleFieldDefs.GetDef(field_no)->Name()});
      }
    }
  }
  return AddBLOBStream(to_insert, full_field_no, open_mode);
}

// Takes the full field number, so it also reaches a field the projection leaves out. It only makes
// readers and needs no check for an open writer.
TVLRStream* TVLRLocalCursor::CreateBlobReaderOfDef(int32_t full_field_no) {
  if (full_field_no < 0 || full_field_no >= FFieldDefs.Count()) {
    RaiseVLR(10110, SInvalidBLOBFieldNumber, {full_field_no, FFieldDefs.Count()});
  }
  if (!FHasBLOBStreamList) RaiseVLR(10113, SCompNilPointerOccured);
  return AddBLOBStream(false, full_field_no, bomRead);
}

// The list owns the stream, and the returned pointer is valid until EndStreamAt or
// ClearBLOBStreams erases it. Growth of the list moves the owners, not the streams, so pointers
// handed out earlier stay good. Null is passed on when the table layer makes no stream.
TVLRStream* TVLRLocalCursor::AddBLOBStream(bool to_insert, int32_t full_field_no, TVLRBLOBOpenMode open_mode) {
  std::unique_ptr<TVLRCursorBLOBStream> stream =
      OpenTableData().InternalCreateBlobStream(*this, to_insert, full_field_no, open_mode);
  if (!stream) return nullptr;
  FBLOBStreams.push_back(std::move(stream));
  return FBLOBStreams.back().get();
}

// The order matters: the value is written while the stream still exists, then the link to the
// user's wrapper is cut on both sides, and only then is the stream freed. Without the cut the
// wrapper would keep a pointer to a freed stream. The indexes of later streams drop by one.
void TVLRLocalCursor::EndStreamAt(size_t index, bool write_value) {
  TVLRLocalBLOBStream& stream = StreamAt(index, 10120);
  if (write_value && stream.IsWriter()) {
    OpenTableData().WriteBLOBFieldToRecordBuffer(*this, stream.FieldNo(), stream);
  }
  if (IVLRUserBLOBStream* user = stream.UserBLOBStream()) {
    stream.SetUserBLOBStream(nullptr);
    user->DetachLocalStream();
  }
  FBLOBStreams.erase(FBLOBStreams.begin() + static_cast<std::ptrdiff_t>(index));
}

// Ends the readers and writers of one visible field, writing the writers' values into the record
// buffer. A field with no open stream is no error.
void TVLRLocalCursor::InternalCloseBLOB(int32_t field_no) {
  if (field_no < 0 || field_no >= FVisibleFieldDefs.Count()) {
    RaiseVLR(10118, SInvalidBLOBFieldNumber, {field_no, FVisibleFieldDefs.Count()});
  }
  if (!FHasBLOBStreamList) RaiseVLR(10119, SCompNilPointerOccured);
  EndStreamsOfField(FVisibleFieldDefs.GetDef(field_no)->FieldNoReference());
}

void TVLRLocalCursor::CloseBLOBOfDef(int32_t full_field_no) {
  if (full_field_no < 0 || full_field_no >= FFieldDefs.Count()) {
    RaiseVLR(10118, SInvalidBLOBFieldNumber, {full_field_no, FFieldDefs.Count()});
  }
  if (!FHasBLOBStreamList) RaiseVLR(10119, SCompNilPointerOccured);
  EndStreamsOfField(full_field_no);
}

void TVLRLocalCursor::EndStreamsOfField(int32_t full_field_no) {
  // The index moves on only when nothing was erased, because the next stream slides into the freed
  // place. With streams of fields 2, 5, 2, closing field 2 erases index 0, passes field 5 now at
  // index 0, and erases index 1.
  size_t i = 0;
  while (i < FBLOBStreams.size()) {
    if (StreamAt(i, 10120).FieldNo() == full_field_no) {
      EndStreamAt(i, true);
    } else {
      ++i;
    }
  }
}

void TVLRLocalCursor::ClearBLOBStreams(bool write_only) {
  if (!FHasBLOBStreamList) return;
  // One wrapper's close ends every stream of its field, so the list is
  // scanned again from the start after each stream ended.
  for (;;) {
    // The list's size stands for "none found" and ends the outer loop.
    size_t index = FBLOBStreams.size();
    for (size_t i = 0; i < FBLOBStreams.size(); ++i) {
      if (!write_only || StreamAt(i, 10121).IsWriter()) {
        index = i;
        break;
      }
    }
    if (index == FBLOBStreams.size()) return;
    TVLRLocalBLOBStream& stream = StreamAt(index, 10121);
    if (IVLRUserBLOBStream* user = stream.UserBLOBStream()) {
      // Kept only for comparing addresses: CloseByCursor may already have freed the stream, so it
      // must not be used through this pointer or the reference above.
      TVLRStream* ended = &stream;
      user->CloseByCursor();
      // A wrapper that did not close its field leaves the stream: it goes
      // here, detached, so the scan ends.
      for (size_t i = 0; i < FBLOBStreams.size(); ++i) {
        if (FBLOBStreams[i].get() == ended) {
          EndStreamAt(i, false);
          break;
        }
      }
    } else {
      // A bare writer is discarded: nothing reaches the record.
      FBLOBStreams.erase(FBLOBStreams.begin() + static_cast<std::ptrdiff_t>(index));
    }
  }
}

// ---- auto-increment values, state, locks --------------------------------------------------------

int64_t TVLRLocalCursor::LastAutoincValue(int32_t field_no) {
  return OpenTableData().LastAutoincValue(field_no, FSession);
}

void TVLRLocalCursor::SetLastAutoincValue(int64_t value, int32_t field_no) {
  OpenTableData().SetLastAutoincValue(value, field_no, this);
}

TVLRTableState TVLRLocalCursor::GetTableState() {
  // A cursor without a table gives a default state instead of raising as the calls through
  // OpenTableData() may do.
  if (FTableData == nullptr) return {};
  if (auto* disk = dynamic_cast<TVLRDiskTableData*>(FTableData)) return disk->LoadTableState();
  return FTableData->TableState();
}

void TVLRLocalCursor::LockTable(bool write_mode) { OpenTableData().LockTableForCursor(*this, write_mode, 11892); }

void TVLRLocalCursor::UnlockTable(bool write_mode) { OpenTableData().UnlockTableForCursor(*this, write_mode); }

}  // namespace vlr
