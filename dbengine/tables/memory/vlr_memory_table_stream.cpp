/*
 * Turns the header of a saved memory table into bytes and back. The writer fills one fixed buffer
 * and then appends the remaining items one by one; the reader takes them in the same order, so the
 * two must be changed together. The version found in the fixed part decides whether the date,
 * state and comment are read at all. The table name can also be fetched alone, leaving the stream
 * where it was.
 */
#include "dbengine/tables/memory/vlr_memory_table_stream.h"

#include <cstring>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_stream_routines.h"
#include "dbengine/storage/vlr_storage_messages.h"
#include "dbengine/tables/vlr_table_types.h"
#include "platform/rtl/text.h"

namespace vlr {

namespace {

void PutFixedHeader(const TVLRMemoryTableHeader& header, uint8_t (&bytes)[kMemoryTableFixedHeaderSize]) {
  std::memcpy(bytes, kMemoryTableSignature, 4);
  std::memcpy(bytes + 4, &header.Version, 8);
  PutLE(bytes + 12, header.RecordCount);
  PutLE(bytes + 20, header.UncompressedSize);
  // Stored although the reader skips bytes 28 to 35: the buffer starts uninitialised, and this
  // keeps stray stack bytes out of the stream.
  PutLE(bytes + 28, int64_t{0});
  PutLE(bytes + 36, header.CompressedSize);
  bytes[40] = header.CompressionAlgorithm;
  bytes[41] = header.CompressionMode == 0 ? 1 : header.CompressionMode;
}

// The fixed part, checked: signature, then the version's range.
void GetFixedHeader(const uint8_t (&bytes)[kMemoryTableFixedHeaderSize], TVLRMemoryTableHeader& header) {
  if (std::memcmp(bytes, kMemoryTableSignature, 4) != 0) {
    const std::string_view read(reinterpret_cast<const char*>(bytes), 4);
    RaiseVLR(10161, SInvalidSignature, {PrintableBytes(read), WideString(u"VLS5")});
  }
  double version = 0;
  std::memcpy(&version, bytes + 4, 8);
  // The tests run from high to low ranges, and the first match gives the code: 7.0 gives 10162,
  // 1.0 gives 10443, 1.01 gives 10454, 1.02 gives 10455, and 1.03 passes.
  int32_t code = 0;
  // The negated form matters: each comparison with NaN is false, so a plain "greater than" would
  // let NaN pass all four tests.
  if (!(version <= kMemoryTableHighestVersion)) {
    code = 10162;  // also a version that is no number
  } else if (version < 1.0001) {
    code = 10443;
  } else if (version < 1.010001) {
    code = 10454;
  } else if (version < kMemoryTableLowestVersion) {
    code = 10455;
  }
  if (code != 0) RaiseVLR(code, SInvalidVersion, {version, kMemoryTableStreamVersion});
  header.Version = version;
  header.RecordCount = GetLE<int64_t>(bytes + 12);
  header.UncompressedSize = GetLE<int64_t>(bytes + 20);
  header.CompressedSize = GetLE<int32_t>(bytes + 36);
  header.CompressionAlgorithm = static_cast<TVLRCompressionAlgorithm>(bytes[40]);
  header.CompressionMode = bytes[41];
}

}  // namespace

void WriteMemoryTableHeader(const TVLRMemoryTableHeader& header, TStream& stream) {
  uint8_t fixed[kMemoryTableFixedHeaderSize];
  // The version is set on a copy, so the caller's header keeps the version it was read with.
  TVLRMemoryTableHeader current = header;
  current.Version = kMemoryTableStreamVersion;
  PutFixedHeader(current, fixed);
  SaveBufferToStream(fixed, kMemoryTableFixedHeaderSize, stream, 10156);
  SaveWideStringToStream(header.TableName, stream, 10157);
  SaveBufferToStream(&header.CreationDate, 8, stream, 11982);
  uint8_t state[kTableStateSize];
  StoreTableState(header.TableState, state);
  SaveBufferToStream(state, kTableStateSize, stream, 11983);
  SaveWideStringToStream(header.Comment, stream, 11962);
  uint8_t last_object_id[8];
  PutLE(last_object_id, header.LastObjectID);
  SaveBufferToStream(last_object_id, 8, stream, 10416);
}

void ReadMemoryTableHeader(TVLRMemoryTableHeader& header, TStream& stream) {
  uint8_t fixed[kMemoryTableFixedHeaderSize];
  LoadBufferFromStream(fixed, kMemoryTableFixedHeaderSize, stream, 10160);
  GetFixedHeader(fixed, header);
  LoadWideStringFromStream(header.TableName, stream, 10163);
  // Cleared before the version test, so a reused header does not keep an earlier table's comment.
  // CreationDate and TableState are left as the caller had them when the stream is older.
  header.Comment.clear();
  if (header.Version >= kMemoryTableCommentVersion) {
    LoadBufferFromStream(&header.CreationDate, 8, stream, 11980);
    uint8_t state[kTableStateSize];
    LoadBufferFromStream(state, kTableStateSize, stream, 11981);
    header.TableState = LoadTableState(state);
    LoadWideStringFromStream(header.Comment, stream, 11963);
  }
  uint8_t last_object_id[8];
  LoadBufferFromStream(last_object_id, 8, stream, 10417);
  header.LastObjectID = GetLE<int64_t>(last_object_id);
}

void ReadTableNameFromStream(TStream& stream, WideString& table_name) {
  const int64_t position = stream.GetPosition();
  try {
    uint8_t fixed[kMemoryTableFixedHeaderSize];
    // Read only to get past the fixed part: neither signature nor version is examined here. The
    // name follows directly in each version the full reader accepts.
    LoadBufferFromStream(fixed, kMemoryTableFixedHeaderSize, stream, 11723);
    LoadWideStringFromStream(table_name, stream, 11724);
  } catch (const EVLRException&) {
    table_name.clear();
  }
  stream.SetPosition(position);
}

}  // namespace vlr
