/*
 * Passes size, read, write and seek calls on to the value inside the engine stream it owns, adding
 * the refusal of changes in bomRead mode and the modified mark. The constructor raises unless both
 * the engine stream and its value exist, so the other methods use them without a check.
 */
#include "dbengine/components/vlr_local_blob_stream.h"

#include <utility>

#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/foundation/vlr_exception.h"

namespace vlr {

TVLRLocalBLOBStream::TVLRLocalBLOBStream(std::unique_ptr<TVLRBLOBEngineStream> engine_stream, TVLRCursor* cursor,
                                         TVLRBLOBOpenMode open_mode, int32_t field_no)
    : FEngineStream(std::move(engine_stream)), FCursor(cursor), FOpenMode(open_mode), FFieldNo(field_no) {
  if (!FEngineStream || !FEngineStream->Value) RaiseVLR(10113, SCompNilPointerOccured);
}

TVLRLocalBLOBStream::~TVLRLocalBLOBStream() = default;

int64_t TVLRLocalBLOBStream::GetSize() { return FEngineStream->Value->GetSize(); }

void TVLRLocalBLOBStream::SetSize(int64_t new_size) {
  if (FOpenMode == bomRead) RaiseVLR(10116, SCannotWriteReadOnlyStream);
  // Marked before the change, so one that fails midway still counts as a modification.
  SetModified(true);
  FEngineStream->Value->SetSize(new_size);
}

int32_t TVLRLocalBLOBStream::Read(void* buffer, int32_t count) { return FEngineStream->Value->Read(buffer, count); }

int32_t TVLRLocalBLOBStream::Write(const void* buffer, int32_t count) {
  if (FOpenMode == bomRead) RaiseVLR(10115, SCannotWriteReadOnlyStream);
  // The mark does not depend on count or on the bytes moved: a write of zero bytes sets it too.
  SetModified(true);
  return FEngineStream->Value->Write(buffer, count);
}

int64_t TVLRLocalBLOBStream::Seek(int64_t offset, TSeekOrigin origin) {
  return FEngineStream->Value->Seek(offset, origin);
}

}  // namespace vlr
