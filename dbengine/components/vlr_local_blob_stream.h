// TVLRLocalBLOBStream: the stream a local cursor hands out for one BLOB
// value of its current record, over the engine stream the table object
// filled (the value's compressed BLOB stream over a temporary stream). The
// cursor's list owns it; a dataset-level stream may wrap it
// (IVLRUserBLOBStream), which the local stream only refers to.
//
// A stream opened bomRead refuses Write (10115) and SetSize (10116); a
// write or a size change marks it modified, and the cursor writes a
// modified writer's value into the record when the field is closed.
//
// Not thread-safe: a stream serves its cursor's thread.
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/tables/vlr_cursor_blob_stream.h"

namespace vlr {

// A dataset-level stream wrapped around a local BLOB stream. The cursor
// ends such a stream through it instead of freeing it: its creator frees it.
class IVLRUserBLOBStream {
 public:
  // Runs the stream's close step as if its user closed it: a writing
  // stream's value goes into the record (through the cursor's
  // InternalCloseBLOB of its field), and the stream is detached.
  virtual void CloseByCursor() = 0;
  // The local stream goes: the stream must not use it any more.
  virtual void DetachLocalStream() = 0;

 protected:
  ~IVLRUserBLOBStream() = default;
};

class TVLRLocalBLOBStream : public TVLRCursorBLOBStream {
 public:
  // field_no is the underlying field's number.
  TVLRLocalBLOBStream(std::unique_ptr<TVLRBLOBEngineStream> engine_stream, TVLRCursor* cursor,
                      TVLRBLOBOpenMode open_mode, int32_t field_no);
  ~TVLRLocalBLOBStream() override;

  int64_t GetSize() override;
  // 10116 for a read-only stream.
  void SetSize(int64_t new_size) override;
  int32_t Read(void* buffer, int32_t count) override;
  // 10115 for a read-only stream.
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  bool Modified() const override { return TVLRStream::Modified(); }
  TVLRCompressedBLOBStream& BLOBStream() override { return *FEngineStream->Value; }
  int32_t FieldNo() const override { return FFieldNo; }

  TVLRBLOBOpenMode OpenMode() const { return FOpenMode; }
  bool IsWriter() const { return FOpenMode == bomWrite || FOpenMode == bomReadWrite; }
  TVLRCursor* Cursor() const { return FCursor; }
  // The wrapping stream, set and cleared by it; not owned.
  IVLRUserBLOBStream* UserBLOBStream() const { return FUserBLOBStream; }
  void SetUserBLOBStream(IVLRUserBLOBStream* value) { FUserBLOBStream = value; }

 private:
  std::unique_ptr<TVLRBLOBEngineStream> FEngineStream;
  TVLRCursor* FCursor;
  TVLRBLOBOpenMode FOpenMode;
  int32_t FFieldNo;
  IVLRUserBLOBStream* FUserBLOBStream = nullptr;
};

}  // namespace vlr
