// The one order of stored values of one base field type. Index keys, CHECK
// bounds, uniqueness tests and the typed value all compare values by it, and
// stored indexes are sorted by it, so it must never change:
//   text      the locale's string sort (LocaleCompareAnsi / LocaleCompareWide),
//             read up to its terminator or the end of the data
//   integers  by value, signed or unsigned as the type says; dates and times
//             as signed 32-bit numbers
//   floats    by value (a currency is its IEEE double); a value that is not
//             a number sorts after every number and equals any other such
//             value, so that every value has one place in the order
//   date-time the date first, then the time of day
//   Boolean   16 bits, zero false, anything else true; false before true
// Fixed-size data shorter than its type reads as if zero-padded.
#pragma once

#include <cstdint>

#include "dbengine/foundation/vlr_field_types.h"

namespace vlr {

// -1, 0 or 1 as left stands to right. partial_length >= 0 compares text over
// at most that many characters. 30047 "Unknown DataType" for the types that
// have no order (BLOBs, bytes, files).
int32_t CompareFieldData(TVLRBaseFieldType type, const uint8_t* left, int32_t left_size, const uint8_t* right,
                         int32_t right_size, bool case_insensitive, int32_t partial_length = -1);

// Bytes of a signed integer type; 0 for any other type.
int32_t SignedIntegerWidth(TVLRBaseFieldType type);

}  // namespace vlr
