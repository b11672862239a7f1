// Shared pieces of the typed value's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_variant.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr::testing_variant {

using test_util::Failure;
using test_util::StreamBytes;
using test_util::StreamOf;

// Every value test holds the process-wide memory manager.
class TVariantTest : public ::testing::Test {
 protected:
  // As a fixture member it is created before the test body and destroyed after the body's locals,
  // so values declared in a test release their buffers while the manager is still held.
  TMemoryManagerUsage FUsage;
};

// Copies DataSize() bytes, including a text's terminator. The null state is not consulted: a null
// that kept its buffer still yields its bytes, and only a missing buffer gives an empty result.
inline std::vector<uint8_t> DataOf(const TVLRVariant& v) {
  if (v.PData() == nullptr) return {};
  const auto* p = static_cast<const uint8_t*>(v.PData());
  return std::vector<uint8_t>(p, p + v.DataSize());
}

// A value of `type` holding exactly `bytes` in an owned buffer.
inline void SetBytes(TVLRVariant& v, TVLRBaseFieldType type, std::vector<uint8_t> bytes) {
  // The true flag matters because `bytes` is destroyed on return; a linked value would be left
  // pointing at freed memory.
  v.SetData(bytes.data(), static_cast<int32_t>(bytes.size()), type, true);
}

// Gives the value's memory image in host byte order. A smaller `size` keeps only the leading
// bytes, and it must not exceed sizeof(T), since the copy would read past the value. T has to be
// trivially copyable.
template <class T>
std::vector<uint8_t> BytesOf(const T& value, size_t size = sizeof(T)) {
  std::vector<uint8_t> out(size);
  std::memcpy(out.data(), &value, size);
  return out;
}

// Setters that give a value its type and content, for tables of cases.
namespace typed {

using Setter = std::function<void(TVLRVariant&)>;
// As in the setters below, Clear comes first so the value has the wanted type whatever it held
// before; in the other order Clear would discard the content just stored.
inline Setter I8(int8_t x) { return [x](TVLRVariant& v) { v.Clear(bftSignedInt8), v.SetAsShortint(x); }; }
inline Setter I16(int16_t x) { return [x](TVLRVariant& v) { v.Clear(bftSignedInt16), v.SetAsSmallint(x); }; }
inline Setter I32(int32_t x) { return [x](TVLRVariant& v) { v.Clear(bftSignedInt32), v.SetAsInteger(x); }; }
inline Setter I64(int64_t x) { return [x](TVLRVariant& v) { v.Clear(bftSignedInt64), v.SetAsInt64(x); }; }
inline Setter UI8(uint8_t x) { return [x](TVLRVariant& v) { v.Clear(bftUnsignedInt8), v.SetAsByte(x); }; }
inline Setter UI16(uint16_t x) { return [x](TVLRVariant& v) { v.Clear(bftUnsignedInt16), v.SetAsWord(x); }; }
inline Setter UI32(uint32_t x) { return [x](TVLRVariant& v) { v.Clear(bftUnsignedInt32), v.SetAsCardinal(x); }; }
inline Setter Sgl(float x) { return [x](TVLRVariant& v) { v.Clear(bftSingle), v.SetAsSingle(x); }; }
inline Setter Dbl(double x) { return [x](TVLRVariant& v) { v.Clear(bftDouble), v.SetAsDouble(x); }; }
inline Setter Ext(long double x) { return [x](TVLRVariant& v) { v.Clear(bftExtended), v.SetAsExtended(x); }; }
inline Setter Cur(double x) { return [x](TVLRVariant& v) { v.Clear(bftCurrency), v.SetAsCurrency(x); }; }
inline Setter Dat(int32_t x) { return [x](TVLRVariant& v) { v.Clear(bftDate), v.SetAsVLRDate(x); }; }
inline Setter Tim(int32_t x) { return [x](TVLRVariant& v) { v.Clear(bftTime), v.SetAsVLRTime(x); }; }
inline Setter DT(int32_t d, int32_t t) {
  return [d, t](TVLRVariant& v) { v.Clear(bftDateTime), v.SetAsVLRDateTime({d, t}); };
}
inline Setter Bool(bool x) { return [x](TVLRVariant& v) { v.Clear(bftLogical), v.SetAsBoolean(x); }; }
// Captures the pointer, not the text, so the characters must outlive the setter, as string
// literals do. Empty text leaves a null value.
inline Setter Vc(const char* x) { return [x](TVLRVariant& v) { v.Clear(bftVarchar), v.SetAsString(x); }; }
inline Setter WVc(const char16_t* x) { return [x](TVLRVariant& v) { v.Clear(bftWideVarchar), v.SetAsWideString(x); }; }
inline Setter Null(TVLRBaseFieldType t) { return [t](TVLRVariant& v) { v.Clear(t); }; }
// The bytes are captured by value and copied again for SetBytes, so one setter can fill many
// values.
inline Setter Raw(TVLRBaseFieldType t, std::vector<uint8_t> b) { return [t, b](TVLRVariant& v) { SetBytes(v, t, b); }; }

}  // namespace typed

}  // namespace vlr::testing_variant
