// TVLRMemoryTableData: saving the table to a stream and loading it back.
#include "dbengine/tables/memory/vlr_memory_table_data.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "dbengine/codecs/vlr_memory_stream.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_field_types.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/foundation/vlr_stream_routines.h"
#include "dbengine/index/vlr_base_index_manager.h"
#include "dbengine/storage/vlr_page.h"
#include "dbengine/tables/memory/vlr_memory_database_data.h"
#include "dbengine/tables/memory/vlr_memory_messages.h"
#include "dbengine/tables/memory/vlr_memory_table_stream.h"
#include "dbengine/tables/vlr_base_constraint_manager.h"
#include "dbengine/tables/vlr_base_sequence_manager.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_blob_slot.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_engine_factories.h"
#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/exception.h"
#include "support/log_calls.h"

namespace vlr {

namespace {

// A BLOB descriptor in a saved table: the in-memory block's header
// (kBLOBBlockHeaderSize bytes), then the value's byte count (Int64).
constexpr int32_t kBLOBDescriptorSize = 20;

}  // namespace

// Saves the table as the base class's part, a header and a body holding sequences, fields,
// constraints, indexes and records. LoadTableFromStream reads them back in that order. Without
// compression the body goes straight to the stream. Otherwise it is built in memory and written as
// one compressed block. The header is written first to take up its place, and again at the end
// because the compressed sizes are known only then. The table data lock is held throughout,
// including during the second header write.
void TVLRMemoryTableData::SaveTableToStream(TStream& stream, TVLRCompressionAlgorithm compression_algorithm,
                                            uint8_t compression_mode, int32_t block_size,
                                            bool skip_check_is_table_opened) {
  const TVLRTableDataLock lock(*this);
  TVLRTableData::SaveTableToStream(stream, compression_algorithm, compression_mode, block_size,
                                   skip_check_is_table_opened);
  const int64_t header_position = stream.GetPosition();
  TVLRMemoryTableHeader header;
  header.RecordCount = FRecordManager ? FRecordManager->GetRecordCount() : 0;
  header.CompressionAlgorithm = compression_algorithm;
  // Mode 0 is stored as 1, and the compressor is given this stored value too, so the header names
  // the mode that was used.
  header.CompressionMode = compression_mode == 0 ? 1 : compression_mode;
  // Stands only for an uncompressed save; the compressed branch replaces it with the real size.
  // Loading looks at the sizes only when an algorithm is set.
  header.CompressedSize = block_size;
  header.TableName = FTableName;
  header.CreationDate = FCreationDate;
  header.TableState = FTableState;
  header.Comment = FComment;
  header.LastObjectID = static_cast<TVLRMemoryDatabaseData*>(FDatabaseData)->LastObjectID();
  // The header block again with the final sizes, also when the body failed.
  const auto rewrite_header = [&] {
    // The second header must be as long as the first, or it would run into the body. Only the two
    // size fields change in between. The stream then returns to its end, so that whatever the
    // caller writes next follows the body.
    const int64_t end_position = stream.GetPosition();
    SetStreamPosition(stream, header_position, 10155);
    WriteMemoryTableHeader(header, stream);
    SetStreamPosition(stream, end_position, 10155);
  };
  WriteMemoryTableHeader(header, stream);
  try {
    if (compression_algorithm == acaNone) {
      SaveBody(stream);
    } else {
      // BLOB positions written into this body count from its own start, which is why loading
      // unpacks it into a separate stream too. An uncompressed body instead holds positions in the
      // outer stream, so it must be loaded at the offset where it was saved.
      TVLRMemoryStream body;
      SaveBody(body);
      const auto body_size = static_cast<int32_t>(body.GetSize());
      TVLRHeapBuffer compressed;
      int32_t compressed_size = 0;
      if (!CompressBuffer(compression_algorithm, header.CompressionMode, body.Buffer(), body_size, compressed,
                          compressed_size)) {
        RaiseVLR(20112, SMemoryTableBody, {FTableName, compressed_size, body_size});
      }
      header.CompressedSize = compressed_size;
      header.UncompressedSize = body_size;
      SaveBufferToStream(compressed.get(), compressed_size, stream, 10158);
    }
  } catch (...) {
    // An error from the rewrite is only logged, so the rethrow below still reports what made the
    // save fail.
    try {
      rewrite_header();
    } catch (const std::exception& e) {
      LogError(u"Rewriting the header of a memory table's failed save", e);
    }
    throw;
  }
  rewrite_header();
}

// The order is part of the format: LoadBody must read the same parts in the same sequence.
void TVLRMemoryTableData::SaveBody(TStream& body) {
  SaveSequencesToStream(body);
  FFieldManager->SetEngineVersion(kVLREngineVersion);
  FFieldManager->SaveToStream(body);
  FConstraintManager->ConstraintDefs().SaveToStream(body);
  BaseIndexManager().SaveToStream(body);
  // An empty table writes nothing here, not even the record manager's data. LoadRecords matches
  // this by returning at once when the header's count is 0.
  if (FRecordManager && FRecordManager->GetRecordCount() > 0) SaveRecords(body);
}

void TVLRMemoryTableData::SaveRecords(TStream& body) {
  TVLRMemoryRecordManager& records = *MemoryRecordManager();
  // Goes before the rows because loading sets up the slots from it and checks their number before
  // it reads an image.
  records.SaveToStream(body);
  const int32_t size = records.RecordBufferSize();
  records.ForEachRecord([&](uint8_t* image) {
    if (FBLOBFieldsPresent) {
      WriteRecordWithBLOBs(image, body);
    } else {
      SaveBufferToStream(image, size, body, 10200);
    }
  });
}

// Writes the image, then a descriptor and the bytes of each BLOB value. The handles in the image
// mean nothing outside this process, so each is overwritten with the stream position of its
// descriptor. The caller must therefore pass an image that may be changed.
void TVLRMemoryTableData::WriteRecordWithBLOBs(uint8_t* image, TStream& body) {
  const int32_t size = MemoryRecordManager()->RecordBufferSize();
  const TVLRFieldDefs& defs = FFieldManager->FieldDefs();
  struct TValue {
    const uint8_t* Block;
    int64_t Size;
  };
  std::vector<TValue> values;
  // The first descriptor comes right after the image. With the body at 1000, an image of 100 bytes
  // and values of 50 and 8 bytes, the descriptors stand at 1100 and 1170 (1100 + 20 + 50), and the
  // row ends at 1198.
  int64_t position = body.GetPosition() + size;
  for (const auto& [field_no, handle] : BLOBValues(image)) {
    const auto* block = static_cast<const uint8_t*>(BLOBBlockOfHandle(handle));
    if (block == nullptr) RaiseVLR(10196, SNilPointerOccured);
    // The length is derived from the block's allocated size: a 62-byte block with its 12-byte
    // header holds a 50-byte value. Blocks must therefore be allocated at exactly header plus
    // value.
    const int64_t value_size = MemoryManager()->GetMemoryBufferSize(block) - kBLOBBlockHeaderSize;
    if (value_size < 0) RaiseVLR(10196, SNilPointerOccured);
    PutLE(image + defs.GetDef(field_no)->MemoryOffset(), position);
    values.push_back({block, value_size});
    position += kBLOBDescriptorSize + value_size;
  }
  // Written only now, when all the slots hold their positions.
  SaveBufferToStream(image, size, body, 10197);
  for (const TValue& value : values) {
    uint8_t descriptor[kBLOBDescriptorSize];
    std::memcpy(descriptor, value.Block, kBLOBBlockHeaderSize);
    PutLE(descriptor + kBLOBBlockHeaderSize, value.Size);
    SaveBufferToStream(descriptor, kBLOBDescriptorSize, body, 10198);
    SaveBufferToStream(value.Block + kBLOBBlockHeaderSize, static_cast<int32_t>(value.Size), body, 10199);
  }
}

void TVLRMemoryTableData::LoadTableFromStream(TVLRCursor* cursor, TStream& stream) {
  const TVLRTableDataLock lock(*this);
  if (cursor == nullptr) RaiseVLR(11607, SNilPointerOccured);
  TVLRTableData::LoadTableFromStream(cursor, stream);
  // Kept to put the name back if reading the header or unpacking the body fails after SetTableName
  // has run.
  const WideString cursor_table_name = cursor->TableName();
  // What the table held before goes: rows with their BLOB values, and index
  // pages (a cache must not serve pages of the old ones).
  DiscardLoadedTable();
  // Comes first because the field manager is given a pointer to the sequence manager.
  CreateSequenceManager();
  FFieldManager = std::make_unique<TVLRBaseFieldManager>(this, FSequenceManager.get());
  FConstraintManager = NewConstraintManager();
  FIndexManager = NewIndexManager();

  TVLRMemoryTableHeader header;
  std::unique_ptr<TVLRMemoryStream> body;
  try {
    ReadMemoryTableHeader(header, stream);
    SetTableName(header.TableName);
    FCreationDate = header.CreationDate;
    FTableState = header.TableState;
    FComment = header.Comment;
    static_cast<TVLRMemoryDatabaseData*>(FDatabaseData)->RaiseLastObjectID(header.LastObjectID);
    // Checked before the cast below, which would otherwise turn a count of 4294967301 into 5.
    if (header.RecordCount < 0 || header.RecordCount > std::numeric_limits<int32_t>::max()) {
      throw ERangeError(u"Range check error");
    }
    FLoadedRecordCount = static_cast<int32_t>(header.RecordCount);
    if (header.CompressionAlgorithm != acaNone) {
      const bool sizes_fit = header.CompressedSize >= 0 && header.UncompressedSize > 0 &&
                             header.UncompressedSize <= std::numeric_limits<int32_t>::max();
      if (!sizes_fit) {
        RaiseVLR(20112, SMemoryTableBody, {FTableName, header.CompressedSize, header.UncompressedSize});
      }
      // The bytes must be there before a buffer of the size the header claims is allocated.
      RequireStreamBytes(stream, header.CompressedSize, 20112);
      std::vector<uint8_t> compressed(static_cast<size_t>(header.CompressedSize));
      LoadBufferFromStream(compressed.data(), header.CompressedSize, stream, 20112);
      TVLRHeapBuffer decompressed;
      auto decompressed_size = static_cast<int32_t>(header.UncompressedSize);
      if (!DecompressBuffer(header.CompressionAlgorithm, compressed.data(), header.CompressedSize, decompressed,
                            decompressed_size) ||
          decompressed_size != header.UncompressedSize) {
        RaiseVLR(20112, SMemoryTableBody, {FTableName, header.CompressedSize, header.UncompressedSize});
      }
      body = std::make_unique<TVLRMemoryStream>();
      SaveBufferToStream(decompressed.get(), decompressed_size, *body, 20112);
      // Writing left the stream at its end. LoadBody reads from the current position, and the BLOB
      // positions count from 0.
      body->SetPosition(0);
    }
  } catch (...) {
    SetTableName(cursor_table_name);
    throw;
  }
  try {
    LoadBody(body ? *body : stream, *cursor);
  } catch (...) {
    body.reset();
    // No half-loaded table stays behind. Afterwards the record, field, constraint and index
    // managers are null until they are created again.
    DiscardLoadedTable();
    throw;
  }
}

// The table's content goes: rows with their BLOB values, definitions and
// index pages. Views are not touched (a view may even have the name).
void TVLRMemoryTableData::DiscardLoadedTable() {
  // An error while freeing rows is only logged: the managers below must still be reset, and a
  // failed load must still report its own error.
  try {
    EmptyRecords(0);
  } catch (const std::exception& e) {
    LogError(u"Freeing the rows of a memory table whose load failed", e);
  }
  FRecordManager.reset();
  FIndexManager.reset();
  FConstraintManager.reset();
  FFieldManager.reset();
  FBLOBFieldsPresent = false;
  // The cache is built on the page manager, so it goes before that is replaced and is made anew on
  // the new one.
  FCache.reset();
  FPageManager = std::make_unique<TVLRMemoryPageManager>();
  FCache = std::make_unique<TVLRTableCache>(*FPageManager, nullptr);
}

void TVLRMemoryTableData::LoadBody(TStream& body, TVLRCursor& cursor) {
  LoadSequencesFromStream(body);
  FFieldManager->SetEngineVersion(kVLREngineVersion);
  FFieldManager->LoadFromStream(body);
  TVLRFieldDefs& fields = FFieldManager->FieldDefs();
  // Must come before any row is read, since ReadBLOBValues finds the slots by these offsets.
  fields.RecalcFieldOffsets();
  FConstraintManager->ConstraintDefs().LoadFromStream(body);
  BaseIndexManager().LoadFromStream(body);
  // Worked out from the loaded definitions; one BLOB field is enough. LoadRecords depends on it to
  // know whether values follow each image.
  FBLOBFieldsPresent = false;
  for (int32_t i = 0; i < fields.Count(); ++i) {
    if (IsBLOBBaseFieldType(fields.GetDef(i)->BaseFieldType())) FBLOBFieldsPresent = true;
  }
  // The rows follow the loaded fields, whatever record manager was there.
  CreateRecordManager();
  LoadRecords(body);
  cursor.SetComment(FComment);
}

void TVLRMemoryTableData::LoadRecords(TStream& body) {
  if (FLoadedRecordCount <= 0) return;
  TVLRMemoryRecordManager& records = *MemoryRecordManager();
  const int32_t size = records.RecordBufferSize();
  // Every row is in the body: checked before the slots are allocated.
  RequireStreamBytes(body, int64_t{FLoadedRecordCount} * size, 10201);
  records.LoadFromStream(body);
  const int64_t live = records.LiveSlotCount();
  // The header's count drives the loop below while the slots come from the record manager's data,
  // so the two must agree.
  if (live != FLoadedRecordCount) RaiseVLR(20110, SMemoryTableRecordCount, {FLoadedRecordCount, FTableName, live});
  std::vector<uint8_t> image(static_cast<size_t>(size));
  TVLRRecordID position{-1, 0};
  // A legitimate body holds every value once: the values read never add up
  // to more than the body.
  int64_t value_bytes = 0;
  for (int32_t n = 0; n < FLoadedRecordCount; ++n) {
    // Stays outside the try: if this read fails, the buffer may still hold the previous row's
    // handles, whose blocks now belong to a stored row and must not be freed.
    LoadBufferFromStream(image.data(), size, body, 10201);
    try {
      if (FBLOBFieldsPresent) ReadBLOBValues(image.data(), body, value_bytes);
      records.AddLoadedRecord(image.data(), position);
    } catch (...) {
      // Until AddLoadedRecord succeeds, the blocks made for this row are held only by the image,
      // so they are freed here.
      for (const auto& [field_no, handle] : BLOBValues(image.data())) FreeBLOBBlockOfHandle(handle);
      throw;
    }
  }
}

// Each non-NULL BLOB slot of a loaded image holds its descriptor's position,
// which must be where the stream stands: right after the image or the
// previous value. The slot then takes a new block's handle. Every slot is
// cleared first, so that after a failure the image holds only handles of
// blocks made here, which the caller frees.
void TVLRMemoryTableData::ReadBLOBValues(uint8_t* image, TStream& body, int64_t& value_bytes) {
  const TVLRFieldDefs& defs = FFieldManager->FieldDefs();
  std::vector<std::pair<uint8_t*, int64_t>> values;  // slot, descriptor position
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const TVLRFieldDef& def = *defs.GetDef(i);
    // A NULL field has no descriptor in the body and keeps its slot as it is.
    if (!IsBLOBBaseFieldType(def.BaseFieldType()) || IsFieldNull(image, i)) continue;
    uint8_t* slot = image + def.MemoryOffset();
    values.emplace_back(slot, GetLE<int64_t>(slot));
    PutLE(slot, int64_t{0});
    SetBLOBSlotMarker(slot, kBLOBSlotNotModified);
  }
  const int64_t body_size = body.GetSize();
  for (const auto& [slot, position] : values) {
    // Both sides count alike, so a difference means the image and its values do not belong
    // together. The size is given as -1 because it has not been read yet.
    if (position != body.GetPosition()) {
      RaiseVLR(20114, SMemoryTableBLOBPosition, {FTableName, position, int64_t{-1}, body_size});
    }
    uint8_t descriptor[kBLOBDescriptorSize];
    LoadBufferFromStream(descriptor, kBLOBDescriptorSize, body, 10203);
    const auto value_size = GetLE<int64_t>(descriptor + kBLOBBlockHeaderSize);
    // The total runs across all rows of the load. A negative size counts as 0, so it cannot lower
    // the total before it is rejected below.
    value_bytes += std::max<int64_t>(value_size, 0);
    // Tested before the block is allocated. The value must fit in what is left of the body, and
    // header plus value must fit in int32_t, as the read below takes a 32-bit length.
    const bool size_fits = value_size >= 0 && value_size <= body_size - body.GetPosition() &&
                           value_bytes <= body_size &&
                           value_size <= std::numeric_limits<int32_t>::max() - kBLOBBlockHeaderSize;
    if (!size_fits) RaiseVLR(20114, SMemoryTableBLOBPosition, {FTableName, position, value_size, body_size});
    // Exactly header plus value, because a later save derives the value's length from the block's
    // size.
    void* block = MemoryManager()->GetMem(kBLOBBlockHeaderSize + value_size);
    std::memcpy(block, descriptor, kBLOBBlockHeaderSize);
    // The slot takes the handle before the value's bytes are read, so that if the read fails
    // LoadRecords finds the block through the image and frees it.
    SetBLOBSlotHandle(slot, RegisterBLOBBlock(block));
    LoadBufferFromStream(static_cast<uint8_t*>(block) + kBLOBBlockHeaderSize, static_cast<int32_t>(value_size), body,
                         10204);
  }
}

}  // namespace vlr
