// The cursor-side BLOB stream for the table layer's tests: reads and writes
// go straight to the engine stream; a write or a size change marks it
// modified. TTestEngineFactories installs it.
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/tables/vlr_cursor_blob_stream.h"

namespace vlr::test_support {

class TTestLocalBLOBStream : public TVLRCursorBLOBStream {
 public:
  TTestLocalBLOBStream(std::unique_ptr<TVLRBLOBEngineStream> engine_stream, TVLRCursor* cursor,
                       TVLRBLOBOpenMode open_mode, int32_t field_no)
      : FEngineStream(std::move(engine_stream)), FCursor(cursor), FOpenMode(open_mode), FFieldNo(field_no) {}

  int32_t Read(void* buffer, int32_t count) override { return FEngineStream->Value->Read(buffer, count); }
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FEngineStream->Value->Seek(offset, origin); }
  int64_t GetSize() override { return FEngineStream->Value->GetSize(); }
  void SetSize(int64_t new_size) override;

  bool Modified() const override { return FModified; }
  TVLRCompressedBLOBStream& BLOBStream() override { return *FEngineStream->Value; }
  int32_t FieldNo() const override { return FFieldNo; }
  TVLRCursor* Cursor() const { return FCursor; }
  TVLRBLOBOpenMode OpenMode() const { return FOpenMode; }

 private:
  std::unique_ptr<TVLRBLOBEngineStream> FEngineStream;
  TVLRCursor* FCursor;
  TVLRBLOBOpenMode FOpenMode;
  int32_t FFieldNo;
  bool FModified = false;
};

}  // namespace vlr::test_support
