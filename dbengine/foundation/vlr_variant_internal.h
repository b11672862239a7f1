// Helpers shared by the typed value's source files; not for other folders.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/rtl/types.h"
#include "vlr_container_memory_internal.h"
#include "vlr_field_types.h"

namespace vlr::variant_internal {

static_assert(std::numeric_limits<long double>::digits == 64,
              "bftExtended needs the x87 80-bit long double");
inline constexpr int32_t kExtendedSize = 10;
inline constexpr uint8_t kNullFlag = 0xFF;
inline constexpr uint8_t kLinkedFlag = 0xFF;
// Day numbers of 0001-01-01 and 9999-12-31: the dates that have a text and
// that the date functions reach.
inline constexpr int32_t kFirstDay = 1;
inline constexpr int32_t kLastDay = 3652059;

inline long double LoadExtended(const void* p) {
  long double v = 0;
  std::memcpy(&v, p, kExtendedSize);
  return v;
}
inline void StoreExtended(void* p, long double v) { std::memcpy(p, &v, kExtendedSize); }

// Text read from a buffer of size bytes: up to the first zero byte (or
// 16-bit zero unit) or the end of the data, whichever comes first. A wide
// buffer's odd last byte is not read.
AnsiString AnsiTextOf(const uint8_t* data, int32_t size);
WideString WideTextOf(const uint8_t* data, int32_t size);

// ConvertData over a source of known size: text sources stop at the end of
// the data when no terminator comes first, and a fixed-size source shorter
// than its type reads as if padded with zero bytes.
void* ConvertDataSized(const void* source, int32_t source_size, TVLRBaseFieldType from_type,
                       TVLRBaseFieldType to_type, int32_t& size);
// The same conversion written into out (at most out_size bytes); a
// fixed-size result takes no block of memory. The converted size.
int32_t ConvertDataInto(const void* source, int32_t source_size, TVLRBaseFieldType from_type,
                        TVLRBaseFieldType to_type, void* out, int32_t out_size);

// An owned value block (data, its value's data_size bytes) when it holds
// size bytes, those zeroed and the old value's bytes past them wiped; else
// null. Not for a linked or a BLOB buffer.
uint8_t* OwnedRoomFor(uint8_t* data, int32_t data_size, int32_t size);

}  // namespace vlr::variant_internal
