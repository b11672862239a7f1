/*
 * Forwards stream calls for one BLOB field to the stream its dataset's cursor supplies, and tracks
 * whether the value changed. Reads, writes, seeks and size calls pass through Engine(), which
 * raises once that stream is gone. Either the destructor closes the BLOB through the dataset, or
 * the cursor ends the stream first and leaves the destructor nothing to do.
 */
#include "dbengine/components/vlr_blob_stream.h"

#include <exception>

#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/components/vlr_data_set.h"
#include "dbengine/foundation/vlr_exception.h"
#include "platform/db/blob_fields.h"
#include "platform/db/data_set.h"
#include "platform/ui/application.h"

namespace vlr {

TVLRBlobStream::TVLRBlobStream(TField& field, TBlobStreamMode mode) : FField(field) {
  TDataSet* data_set = field.GetDataSet();
  if (mode != bmRead && data_set != nullptr && !data_set->CanModify()) {
    RaiseVLR(10106, SDataSetInReadOnlyMode);
  }
  // A field without a dataset passes the check above; the cast of null yields null, so it raises
  // 11633 here.
  FDataSet = dynamic_cast<TVLRDataSet*>(data_set);
  if (FDataSet == nullptr) RaiseVLR(11633, SDataSetNotCompatible);
  FBlobStream = FDataSet->CreateCursorBlobStream(field, mode);
  FLocalStream = dynamic_cast<TVLRLocalBLOBStream*>(FBlobStream);
  SetBlockSize(FBlobStream->BlockSize());
  if (FLocalStream != nullptr) FLocalStream->SetUserBLOBStream(this);
  FBlobStream->SetModified(false);
  // Must follow SetModified(false): the reset would otherwise erase the change mark SetSize makes.
  if (mode == bmWrite) Truncate();
}

TVLRBlobStream::~TVLRBlobStream() {
  if (FBlobStream == nullptr) return;
  // Read before CloseBlob, which frees the stream holding the flag.
  const bool modified = FBlobStream->Modified();
  if (FLocalStream != nullptr) FLocalStream->SetUserBLOBStream(nullptr);
  try {
    // The cursor frees its stream here.
    FDataSet->CloseBlob(&FField);
  } catch (const std::exception& e) {
    // Handled here because an exception must not leave a destructor.
    Application().HandleException(FDataSet, e);
  }
  FBlobStream = nullptr;
  FLocalStream = nullptr;
  if (!modified) return;
  if (auto* blob = dynamic_cast<TBlobField*>(&FField)) blob->Modified = true;
  try {
    FDataSet->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(&FField));
  } catch (const std::exception& e) {
    Application().HandleException(FDataSet, e);
  }
}

TVLRStream& TVLRBlobStream::Engine() {
  if (FBlobStream == nullptr) RaiseVLR(kBlobStreamEndedCode, SBlobStreamEnded, {FField.FieldName()});
  return *FBlobStream;
}

int32_t TVLRBlobStream::Read(void* buffer, int32_t count) { return Engine().Read(buffer, count); }

int32_t TVLRBlobStream::Write(const void* buffer, int32_t count) {
  TVLRStream& engine = Engine();
  const int32_t written = engine.Write(buffer, count);
  if (written > 0) engine.SetModified(true);
  return written;
}

int64_t TVLRBlobStream::Seek(int64_t offset, TSeekOrigin origin) { return Engine().Seek(offset, origin); }

int64_t TVLRBlobStream::GetSize() { return Engine().GetSize(); }

void TVLRBlobStream::SetSize(int64_t new_size) {
  TVLRStream& engine = Engine();
  engine.SetSize(new_size);
  // A size the engine did not take leaves the flag as it was.
  if (engine.GetSize() == new_size) engine.SetModified(true);
}

void TVLRBlobStream::Truncate() { SetSize(GetPosition()); }

void TVLRBlobStream::CloseByCursor() {
  if (FBlobStream == nullptr) return;
  if (FLocalStream != nullptr) FLocalStream->SetUserBLOBStream(nullptr);
  // Fetched before the pointers are cleared, since the local stream is the only route to the
  // cursor here.
  TVLRCursor* cursor = FLocalStream != nullptr ? FLocalStream->Cursor() : nullptr;
  // The cursor counts fields from zero: FieldNo 1 becomes 0.
  const int32_t field_no = FField.FieldNo() - 1;
  FBlobStream = nullptr;
  FLocalStream = nullptr;
  FEnded = true;
  // The record the cursor is posting or cancelling takes the value: the
  // cursor's current buffer, not the dataset's state's.
  if (cursor != nullptr) cursor->InternalCloseBLOB(field_no);
}

void TVLRBlobStream::DetachLocalStream() {
  FBlobStream = nullptr;
  FLocalStream = nullptr;
  FEnded = true;
}

}  // namespace vlr
