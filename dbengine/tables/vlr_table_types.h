// Table types that several layers need before the table objects exist: the
// 16-byte stored form of a table's state (TVLRTableState and its
// last-operation codes are the foundation's, as table lists carry them), and
// the record bitmap that cursors hold.
//
// Stored form of TVLRTableState (16 bytes, little-endian, no padding; it
// lives in the catalog's state pages and in saved table streams):
//   offset  size  field
//   0       4     TableState            UInt32 change counter of the data
//   4       1     TableMetaDataState    UInt8 change counter of the definition
//   5       2     TableFailureFlags     UInt16; bit 0: the table's changed
//                                       pages are being written
//   7       1     LastTableOperation    TVLRLastTableOperation
//   8       8     LastModificationDate  Double date-time
// The in-memory record is not packed; StoreTableState and LoadTableState
// convert.
#pragma once

#include <cstdint>

#include "dbengine/foundation/vlr_constants.h"
#include "dbengine/foundation/vlr_table_info.h"
#include "platform/rtl/types.h"

namespace vlr {

// The visible-record set of a filtered or ranged cursor (defined with the
// table objects).
class TVLRRecordBitmap;

// Bit of TableFailureFlags set while a table's changed pages are written;
// a state found with it set tells that a write was cut short.
inline constexpr uint16_t kTableFailureWritingPages = 0x0001;

inline constexpr int32_t kTableStateSize = 16;

// The 16 stored bytes of a state, and back.
void StoreTableState(const TVLRTableState& state, uint8_t (&bytes)[kTableStateSize]);
TVLRTableState LoadTableState(const uint8_t (&bytes)[kTableStateSize]);

}  // namespace vlr
