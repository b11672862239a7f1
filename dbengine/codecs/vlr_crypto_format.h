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

// Hexadecimal text: upper-case digits, no separators. Decoding takes digits
// in either case and the prefix marks X and $, and raises ECryptoException
// "Input is not an valid HEX format." for anything else, even though
// IsValid accepts the separators of the character table.
class TFormat_HEX : public TCryptoFormat {
 public:
  static const TFormat_HEX& Class();
  const char* ClassName() const override { return "TFormat_HEX"; }
  AnsiString EncodeValue(const void* value, int32_t size) const override;
  AnsiString DecodeValue(const void* value, int32_t size) const override;
  bool IsValidValue(const void* value, int32_t size) const override;
  virtual AnsiStringView CharTable() const;
};

// Base64 with "=" padding and no line breaks. Decoding is lenient: it skips
// what it cannot use, stops at "=", and never fails.
class TFormat_MIME64 : public TFormat_HEX {
 public:
  static const TFormat_MIME64& Class();
  const char* ClassName() const override { return "TFormat_MIME64"; }
  AnsiString EncodeValue(const void* value, int32_t size) const override;
  AnsiString DecodeValue(const void* value, int32_t size) const override;
  bool IsValidValue(const void* value, int32_t size) const override;
  AnsiStringView CharTable() const override;
};

// The format an argument stands for: TFormat_Copy for none.
inline const TCryptoFormat& FormatOf(TCryptoFormatClass format) {
  return format != nullptr ? *format : TFormat_Copy::Class();
}

}  // namespace vlr
