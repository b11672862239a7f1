#include "vlr_crypto_format.h"

namespace vlr {

namespace {

AnsiString CopyBytes(const void* value, int32_t size) {
  if (value == nullptr || size <= 0) return {};
  return AnsiString(static_cast<const char*>(value), static_cast<size_t>(size));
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

const TFormat_Copy& TFormat_Copy::Class() {
  static const TFormat_Copy instance;
  return instance;
}

AnsiString TFormat_Copy::EncodeValue(const void* value, int32_t size) const { return CopyBytes(value, size); }
AnsiString TFormat_Copy::DecodeValue(const void* value, int32_t size) const { return CopyBytes(value, size); }
bool TFormat_Copy::IsValidValue(const void*, int32_t size) const { return size >= 0; }

}  // namespace vlr
