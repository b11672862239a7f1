// The BLOB stream a table object hands to a cursor for one BLOB value of a
// record buffer (TVLRCursorBLOBStream), and the engine streams under it.
//
// The value's stored bytes (its compressed block chain) are copied into a
// temporary stream; a compressed BLOB stream over it gives the plain bytes
// (TVLRBLOBEngineStream owns both). The cursor-side stream belongs to the
// components layer (its local BLOB stream), which installs a factory from
// its start-up step; tests install a stand-in. When the cursor closes a
// changed stream, the table object copies the chain back into the record
// buffer (WriteBLOBFieldToRecordBuffer).
//
// Not thread-safe: a stream serves one cursor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "dbengine/codecs/vlr_compressed_blob_stream.h"
#include "dbengine/codecs/vlr_temporary_stream.h"
#include "dbengine/tables/vlr_cursor.h"

namespace vlr {

// A value's compressed stream over the temporary stream holding its chain.
struct TVLRBLOBEngineStream {
  std::unique_ptr<TVLRTemporaryStream> Stored;         // declared first: goes last
  std::unique_ptr<TVLRCompressedBLOBStream> Value;  // over *Stored
};

class TVLRCursorBLOBStream : public TVLRStream {
 public:
  // Whether the value was written or resized since the stream was made.
  virtual bool Modified() const = 0;
  // The engine stream the value is read and written through.
  virtual TVLRCompressedBLOBStream& BLOBStream() = 0;
  virtual int32_t FieldNo() const = 0;
};

using TVLRLocalBLOBStreamFactory = std::function<std::unique_ptr<TVLRCursorBLOBStream>(
    std::unique_ptr<TVLRBLOBEngineStream> engine_stream, TVLRCursor* cursor, TVLRBLOBOpenMode open_mode,
    int32_t field_no)>;

// Installs the factory (an empty one uninstalls); returns the one it
// replaces. Thread-safe.
TVLRLocalBLOBStreamFactory SetLocalBLOBStreamFactory(TVLRLocalBLOBStreamFactory factory);
// A new cursor-side stream over engine_stream. 30340 when no factory is
// installed.
std::unique_ptr<TVLRCursorBLOBStream> CreateLocalBLOBStream(std::unique_ptr<TVLRBLOBEngineStream> engine_stream,
                                                            TVLRCursor* cursor, TVLRBLOBOpenMode open_mode,
                                                            int32_t field_no);

}  // namespace vlr
