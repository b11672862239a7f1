// Moving buffers and wide texts through the platform's streams. A short read
// or write raises EVLRException with the code the calling place passes, so
// one routine serves many stored forms.
//
// Wide text form: a signed 32-bit byte count (2 per UTF-16 code unit,
// little-endian), then the UTF-16LE code units; no terminator.
// Boolean form: one byte, 0 for false and 0xFF for true; any byte but 0
// reads as true.
#pragma once

#include <cstdint>

#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"

namespace vlr {

// Writes count bytes; fewer written raises error_code "Cannot write to
// stream. ...". Nothing happens for count <= 0.
void SaveBufferToStream(const void* buffer, int32_t count, TStream& stream, int32_t error_code);
// Reads exactly count bytes; fewer raises error_code "Cannot read from
// stream. ...". Nothing happens for count <= 0.
void LoadBufferFromStream(void* buffer, int32_t count, TStream& stream, int32_t error_code);

// Raises error_code "Cannot read from stream. ..." unless count more bytes
// lie between the position and the end; a size read from a stream is checked
// so before anything that large is allocated.
void RequireStreamBytes(TStream& stream, int64_t count, int32_t error_code);

void SaveWideStringToStream(WideStringView text, TStream& stream, int32_t error_code);
// A count of 0 or less gives the empty text. An odd count reads all its
// bytes and keeps count div 2 code units.
void LoadWideStringFromStream(WideString& text, TStream& stream, int32_t error_code);

// One little-endian integer of a stored form; error_code as above.
template <class T>
void SaveNumberToStream(T value, TStream& stream, int32_t error_code) {
  uint8_t bytes[sizeof(T)];
  PutLE(bytes, value);
  SaveBufferToStream(bytes, sizeof(T), stream, error_code);
}

template <class T>
T LoadNumberFromStream(TStream& stream, int32_t error_code) {
  uint8_t bytes[sizeof(T)];
  LoadBufferFromStream(bytes, sizeof(T), stream, error_code);
  return GetLE<T>(bytes);
}

void SaveBooleanToStream(bool value, TStream& stream, int32_t error_code);
void LoadBooleanFromStream(bool& value, TStream& stream, int32_t error_code);

// Seeks to position and reads the position back; a position that did not
// take raises error_code "Cannot set stream position to %d. ..." with the
// position before the call and the stream's size.
void SetStreamPosition(TStream& stream, int64_t position, int32_t error_code);

}  // namespace vlr
