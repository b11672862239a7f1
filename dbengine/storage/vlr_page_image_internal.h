// Little-endian numbers of the page managers' images through the stream
// routines, each with the error code of its item.
#pragma once

#include <cstdint>

#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_stream_routines.h"

namespace vlr {

template <class T>
void SaveImageValue(T value, TStream& stream, int32_t error_code) {
  uint8_t bytes[sizeof(T)];
  PutLE(bytes, value);
  SaveBufferToStream(bytes, sizeof(T), stream, error_code);
}

template <class T>
T LoadImageValue(TStream& stream, int32_t error_code) {
  uint8_t bytes[sizeof(T)];
  LoadBufferFromStream(bytes, sizeof(T), stream, error_code);
  return GetLE<T>(bytes);
}

}  // namespace vlr
