// TDataSet: inserting, editing, posting, cancelling and deleting records.
#include <algorithm>

#include "platform/db/blob_fields.h"
#include "platform/db/data_set.h"
#include "platform/db/database_error.h"
#include "platform/db/db_consts.h"
#include "platform/rtl/format.h"

// Moves a dataset between browsing and editing: edits and inserts open on the active buffer, then
// end by being posted or cancelled. Opening one first settles any pending change through
// CheckBrowseMode, so two edits never overlap. Storage work goes through the Internal methods,
// with edit, post and delete errors routed to CheckOperation for an event handler to judge. Post,
// Cancel and Delete finish alike: blob flags cleared, state back to dsBrowse, then Resync.
void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (FState) {
    case dsEdit:
    case dsInsert:
      UpdateRecord();
      // Tested only after UpdateRecord, so a value written in response to deUpdateRecord still
      // leads to a post.
      if (FModified) {
        Post();
      } else {
        Cancel();
      }
      break;
    case dsSetKey: Post(); break;
    default: break;
  }
}

void TDataSet::UpdateRecord() {
  if (FState != dsEdit && FState != dsInsert && FState != dsSetKey) DatabaseError(SNotEditing, this);
  DataEvent(deUpdateRecord, 0);
}

// Repeats the operation until it succeeds or the handler gives up. The action starts as daFail on
// each round, so without a handler the original error goes on; daAbort turns it into EAbort, and
// any other action retries.
void TDataSet::CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& error_event) {
  for (;;) {
    try {
      operation();
      return;
    } catch (EDatabaseError& error) {
      TDataAction action = daFail;
      if (error_event) error_event(*this, error, action);
      if (action == daFail) throw;
      if (action == daAbort) throw EAbort(error.Message());
    }
  }
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  if (!CanModify()) DatabaseError(SDataSetReadOnly, this);
  Fire(BeforeInsert);
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    UpdateCursorPos();
    SetState(dsBrowse);
    Resync({});
    throw;
  }
  // Cleared after OnNewRecord, so defaults set there do not count as changes: CheckBrowseMode
  // cancels a new record nobody touched.
  FModified = false;
  DataEvent(deDataSetChange, 0);
  Fire(AfterInsert);
  DoAfterScroll();
}

void TDataSet::DoOnNewRecord() { Fire(OnNewRecord); }

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::Insert() {
  BeginInsertAppend();
  const TBookmark before = GetBookmark();
  // The spare buffer moves in at the active place; a full window loses its
  // last record.
  std::rotate(FBuffers.begin() + FActiveRecord, FBuffers.begin() + FRecordCount,
              FBuffers.begin() + FRecordCount + 1);
  // With FActiveRecord 1 and FRecordCount 3, buffers A B C S have become A S B C, so the active
  // buffer is now the spare S. This needs one buffer beyond FRecordCount even when the window is
  // full.
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  if (FRecordCount == 0) {
    SetBookmarkFlag(buffer, bfBOF);
  } else if (!before.empty()) {
    // The new record borrows the bookmark of the record it displaced, taken before the buffers
    // moved.
    SetBookmarkData(buffer, before.data());
  }
  if (FRecordCount < FBufferCount) ++FRecordCount;
  CursorPosChanged();
  FEOF = false;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer buffer = FBuffers[0];
  InitRecord(buffer);
  SetBookmarkFlag(buffer, bfEOF);
  FRecordCount = 1;
  FBOF = false;
  // The new record must already be counted as the sole row here, since the window was emptied.
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Edit() {
  if (FState == dsEdit || FState == dsInsert) return;
  if (FRecordCount == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  if (!CanModify()) DatabaseError(SDataSetReadOnly, this);
  Fire(BeforeEdit);
  UpdateCursorPos();
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  Fire(AfterEdit);
}

void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::Post() {
  UpdateRecord();
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforePost);
  UpdateCursorPos();
  // If this throws, the state is still dsEdit or dsInsert, so the user's values can be corrected
  // and posted again.
  CheckOperation([this] { InternalPost(); }, OnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  Fire(AfterPost);
}

void TDataSet::Cancel() {
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforeCancel);
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  Fire(AfterCancel);
}

void TDataSet::Delete() {
  CheckActive();
  // A record still being inserted is dropped without the delete events.
  if (FState == dsInsert || FState == dsSetKey) {
    Cancel();
    return;
  }
  if (FRecordCount == 0) DatabaseError(SDataSetEmpty, this);
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforeDelete);
  DoBeforeScroll();
  UpdateCursorPos();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  Fire(AfterDelete);
  DoAfterScroll();
}

void TDataSet::SetFields(const std::vector<Variant>& values) {
  if (FState != dsEdit && FState != dsInsert && FState != dsSetKey) DatabaseError(SNotEditing, this);
  const size_t count = std::min(values.size(), static_cast<size_t>(FFields.Count()));
  for (size_t i = 0; i < count; ++i) {
    // An empty variant leaves its field alone, while a null is assigned. Values beyond the last
    // field are ignored.
    if (values[i].VarType() == VT_EMPTY) continue;
    FFields.Fields(static_cast<int32_t>(i))->SetAsVariant(values[i]);
  }
}

void TDataSet::AddRecord(const std::vector<Variant>& values, bool append) {
  if (append) {
    Append();
  } else {
    Insert();
  }
  try {
    SetFields(values);
    Fire(BeforePost);
    UpdateCursorPos();
    CheckOperation([this, append] { InternalAddRecord(ActiveBuffer(), append); }, OnPostError);
  } catch (...) {
    // Unlike Post, a failure here abandons the new record.
    Cancel();
    throw;
  }
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  Fire(AfterPost);
}

void TDataSet::CheckRequiredFields() {
  for (int32_t i = 0; i < FFields.Count(); ++i) {
    TField* field = FFields.Fields(i);
    // Stops at the first required data field left null; read-only and calculated fields are
    // exempt.
    if (field->Required && !field->ReadOnly && field->FieldKind() == fkData && field->IsNull()) {
      DatabaseError(Format(SFieldRequired, {field->DisplayName()}), this);
    }
  }
}
