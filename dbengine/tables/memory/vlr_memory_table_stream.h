// The header block of a saved memory table (the "VLS5" table stream), its
// reader and writer, and ReadTableNameFromStream.
//
// A saved memory table is a header block and a body. The header block is
// written twice: before the body with provisional sizes, and after it, over
// the first copy, with the final ones; its length does not change.
//
// Header (little-endian; the first 42 bytes written with 10156, read with
// 10160):
//   offset  size  field
//   0       4     Signature             "VLS5"
//   4       8     Version               Double, 6.0 when written
//   12      8     RecordCount           Int64, live records
//   20      8     UncompressedSize      Int64, the body's size before
//                                       compression; 0 when not compressed
//   28      8     reserved              Int64, 0
//   36      4     CompressedSize        Int32, the stored body's size when
//                                       compressed, else the save's BlockSize
//   40      1     CompressionAlgorithm  TVLRCompressionAlgorithm of the body
//   41      1     CompressionMode       1 .. 9 (0 is written as 1)
// Then, still in the header block:
//   TableName     WS (Int32 byte count + UTF-16LE)   10157 / 10163
//   CreationDate  Double date-time                   11982 / 11980  (*)
//   TableState    16 bytes (vlr_table_types.h)       11983 / 11981  (*)
//   Comment       WS                                 11962 / 11963  (*)
//   LastObjectID  Int64, the database's last         10416 / 10417
//                 object id
// (*) read only from version 5.0 on; an older stream has an empty comment.
//
// The body, compressed as a whole unless the algorithm is acaNone: the
// sequences, the field, constraint and index definitions (with the index
// pages), and, when RecordCount is above 0, the record manager's state and
// the live records in slot order, each record image followed by the
// descriptor and bytes of each non-NULL BLOB value (vlr_memory_table_data.h).
#pragma once

#include <cstdint>

#include "dbengine/codecs/vlr_compression.h"
#include "dbengine/foundation/vlr_table_info.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"

namespace vlr {

inline constexpr char kMemoryTableSignature[] = "VLS5";
inline constexpr int32_t kMemoryTableFixedHeaderSize = 42;
// The version written, and the range read: above the highest raises 10162;
// below the lowest, by how far, 10443, 10454 or 10455.
inline constexpr double kMemoryTableStreamVersion = 6.0;
inline constexpr double kMemoryTableHighestVersion = 6.0001;
inline constexpr double kMemoryTableLowestVersion = 1.020001;
// From this version on the header block holds the date, state and comment.
inline constexpr double kMemoryTableCommentVersion = 5.0;

struct TVLRMemoryTableHeader {
  double Version = kMemoryTableStreamVersion;
  int64_t RecordCount = 0;
  int64_t UncompressedSize = 0;
  int32_t CompressedSize = 0;
  TVLRCompressionAlgorithm CompressionAlgorithm = acaNone;
  uint8_t CompressionMode = 1;
  WideString TableName;
  TDateTime CreationDate = 0;
  TVLRTableState TableState;
  WideString Comment;
  int64_t LastObjectID = 0;
};

// Writes the header block at the stream's position (always in the current
// version's form, a mode of 0 as 1).
void WriteMemoryTableHeader(const TVLRMemoryTableHeader& header, TStream& stream);
// Reads the header block: 10160 for a short fixed part, 10161 for another
// signature, the version's code for a version out of range, then the codes
// of the items.
void ReadMemoryTableHeader(TVLRMemoryTableHeader& header, TStream& stream);

// The table name a saved table stream carries at the stream's position;
// table_name becomes empty when it cannot be read. The position is kept.
void ReadTableNameFromStream(TStream& stream, WideString& table_name);

}  // namespace vlr
