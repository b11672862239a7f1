// Binary-to-text formats of the cipher library. A format class has only
// class-level operations, so each is one constant object reached through
// Class(); a TCryptoFormatClass is a pointer to it, and none (nullptr) means
// TFormat_Copy wherever a format is an argument.
#pragma once

#include <cstdint>

#include "platform/rtl/types.h"
#include "vlr_crypto_object.h"

namespace vlr {

class TCryptoFormat : public TCryptoObject {
 public:
  const char* ClassName() const override { return "TCryptoFormat"; }

  // Bytes to text, text to bytes, and whether a text is acceptable. The base
  // does nothing and accepts nothing.
  virtual AnsiString EncodeValue(const void* value, int32_t size) const;
  virtual AnsiString DecodeValue(const void* value, int32_t size) const;
  virtual bool IsValidValue(const void* value, int32_t size) const;

  AnsiString Encode(const void* value, int32_t size) const { return EncodeValue(value, size); }
  AnsiString Encode(AnsiStringView value) const;
  AnsiString Decode(const void* value, int32_t size) const { return DecodeValue(value, size); }
  AnsiString Decode(AnsiStringView value) const;
  bool IsValid(const void* value, int32_t size) const { return IsValidValue(value, size); }
  bool IsValid(AnsiStringView value) const;
};

using TCryptoFormatClass = const TCryptoFormat*;

// Copies bytes unchanged; accepts any size of 0 or more.
class TFormat_Copy : public TCryptoFormat {
 public:
  static const TFormat_Copy& Class();
  const char* ClassName() const override { return "TFormat_Copy"; }
  AnsiString EncodeValue(const void* value, int32_t size) const override;
  AnsiString DecodeValue(const void* value, int32_t size) const override;
  bool IsValidValue(const void* value, int32_t size) const override;
};

// The format an argument stands for: TFormat_Copy for none.
inline const TCryptoFormat& FormatOf(TCryptoFormatClass format) {
  return format != nullptr ? *format : TFormat_Copy::Class();
}

}  // namespace vlr
