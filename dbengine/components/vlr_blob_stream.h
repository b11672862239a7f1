// TVLRBlobStream: the stream through which a program reads or writes one
// BLOB field of a dataset's current record. It wraps the BLOB stream the
// dataset's cursor hands out (the cursor owns that one) and is owned by its
// creator (CreateBlobStream gives it away).
//
// Life:
//   open    --Create--> the cursor's stream taken for the field and mode
//           (write mode: truncated, which counts as a change)
//   open    --destruction--> closed: the dataset closes the field's BLOB
//           (a written value goes into the record being edited); when
//           written, the field is marked modified and its change announced
//   open    --the cursor ends it (a post, a cancel, another stream of the
//           field closed)--> ended: a written value went into the record;
//           every later call raises 20640, destruction does nothing more
//
// Writing needs the dataset in edit or insert state; the written value
// becomes part of the record when the record is posted.
// Not thread-safe: a stream serves its dataset's thread.
#pragma once

#include <cstdint>

#include "dbengine/codecs/vlr_stream.h"
#include "dbengine/components/vlr_local_blob_stream.h"
#include "platform/db/field.h"

namespace vlr {

class TVLRDataSet;

class TVLRBlobStream : public TVLRStream, public IVLRUserBLOBStream {
 public:
  // 10106 for writing on a dataset that cannot be modified; 11633 for a
  // field of a dataset that is not an engine dataset; the dataset's 10108 /
  // 10111 when the cursor cannot give a stream.
  TVLRBlobStream(TField& field, TBlobStreamMode mode);
  // The close step; a failure goes to the application's exception handler.
  ~TVLRBlobStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  // Marks the stream modified when a byte was written.
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override;
  // Marks the stream modified when the size then is the one asked for.
  void SetSize(int64_t new_size) override;
  // The size becomes the position.
  void Truncate();
  // Whether the cursor ended the stream.
  bool Ended() const { return FEnded; }

  // IVLRUserBLOBStream.
  void CloseByCursor() override;
  void DetachLocalStream() override;

 private:
  // The cursor's stream; 20640 once ended.
  TVLRStream& Engine();

  TField& FField;
  TVLRDataSet* FDataSet = nullptr;
  TVLRStream* FBlobStream = nullptr;        // the cursor's; null once ended
  TVLRLocalBLOBStream* FLocalStream = nullptr;  // the same, as the local kind
  bool FEnded = false;
};

}  // namespace vlr
