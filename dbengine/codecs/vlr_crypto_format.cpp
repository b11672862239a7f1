/*
 * Converts bytes to text and back for the cipher library's plain copy, hexadecimal and Base64
 * formats. The view overloads of Encode, Decode and IsValid split the view into pointer and length
 * and call the virtual EncodeValue, DecodeValue and IsValidValue, so a format changes its
 * behaviour by overriding those three. The hexadecimal and Base64 work is done by the foundation's
 * text routines, with a failed hexadecimal decode turned into an exception here.
 */
#include "vlr_crypto_format.h"

#include "dbengine/foundation/vlr_text_formats.h"
#include "platform/rtl/format.h"

namespace vlr {

namespace {

// The size test must precede the cast: -1 converted to size_t would be a huge length.
AnsiStringView TextOf(const void* value, int32_t size) {
  if (value == nullptr || size <= 0) return {};
  return AnsiStringView(static_cast<const char*>(value), static_cast<size_t>(size));
}

}  // namespace

AnsiString TCryptoFormat::EncodeValue(const void*, int32_t) const { return {}; }
AnsiString TCryptoFormat::DecodeValue(const void*, int32_t) const { return {}; }
bool TCryptoFormat::IsValidValue(const void*, int32_t) const { return false; }

AnsiString TCryptoFormat::Encode(AnsiStringView value) const {
  return EncodeValue(value.data(), static_cast<int32_t>(value.size()));
}

AnsiString TCryptoFormat::Decode(AnsiStringView value) const {
  return DecodeValue(value.data(), static_cast<int32_t>(value.size()));
}

bool TCryptoFormat::IsValid(AnsiStringView value) const {
  return IsValidValue(value.data(), static_cast<int32_t>(value.size()));
}

// The local static is built on the first call, which C++ makes thread-safe, and it lives until
// program exit, so its address can be kept as a TCryptoFormatClass.
const TFormat_Copy& TFormat_Copy::Class() {
  static const TFormat_Copy instance;
  return instance;
}

AnsiString TFormat_Copy::EncodeValue(const void* value, int32_t size) const { return AnsiString(TextOf(value, size)); }
AnsiString TFormat_Copy::DecodeValue(const void* value, int32_t size) const { return AnsiString(TextOf(value, size)); }
bool TFormat_Copy::IsValidValue(const void*, int32_t size) const { return size >= 0; }

const TFormat_HEX& TFormat_HEX::Class() {
  static const TFormat_HEX instance;
  return instance;
}

AnsiString TFormat_HEX::EncodeValue(const void* value, int32_t size) const { return HEXEncode(value, size); }

AnsiString TFormat_HEX::DecodeValue(const void* value, int32_t size) const {
  AnsiString bytes;
  // Bytes are returned only after success, so partly decoded output never reaches the caller.
  if (!TryHEXDecode(TextOf(value, size), bytes)) {
    throw ECryptoException(Format(SInvalidTextFormat, {AnsiString(ShortClassName(this))}));
  }
  return bytes;
}

bool TFormat_HEX::IsValidValue(const void* value, int32_t size) const { return HEXIsValid(TextOf(value, size)); }

AnsiStringView TFormat_HEX::CharTable() const { return kHEXCharTable; }

const TFormat_MIME64& TFormat_MIME64::Class() {
  static const TFormat_MIME64 instance;
  return instance;
}

AnsiString TFormat_MIME64::EncodeValue(const void* value, int32_t size) const { return MIME64Encode(value, size); }

AnsiString TFormat_MIME64::DecodeValue(const void* value, int32_t size) const {
  return MIME64Decode(TextOf(value, size));
}

bool TFormat_MIME64::IsValidValue(const void* value, int32_t size) const {
  return MIME64IsValid(TextOf(value, size));
}

// Needed because the base is TFormat_HEX, whose table would otherwise be returned here.
AnsiStringView TFormat_MIME64::CharTable() const { return kMIME64CharTable; }

}  // namespace vlr
