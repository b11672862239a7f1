#include "variant.h"

#include <algorithm>
#include <limits>

#include "exception.h"

namespace {

constexpr char16_t SInvalidVarCast[] = u"Invalid variant type conversion";

uint32_t ElementSizeOf(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
      return 8;
    default:
      return 0;
  }
}

template <class T>
const T& Held(const std::variant<std::monostate, int64_t, double, bool, Currency, WideString, AnsiString,
                                 TSafeArray>& value) {
  if (const T* p = std::get_if<T>(&value)) return *p;
  throw EConvertError(SInvalidVarCast);
}

}  // namespace

TSafeArray::TSafeArray(VARTYPE element_type, std::vector<TSafeArrayBound> bounds)
    : FElementType(element_type), FElementSize(ElementSizeOf(element_type)), FBounds(std::move(bounds)) {
  if (FElementSize == 0) throw EArgumentException(u"Unsupported safe array element type");
  if (FBounds.empty()) throw EArgumentException(u"A safe array needs at least one dimension");
  uint64_t count = 1;
  for (const TSafeArrayBound& b : FBounds) {
    if (b.Elements != 0 && count > std::numeric_limits<uint32_t>::max() / b.Elements) {
      throw EArgumentException(u"Safe array too large");
    }
    count *= b.Elements;
  }
  FData.assign(count * FElementSize, 0);
}

TSafeArray TSafeArray::FromBytes(const void* data, size_t size) {
  if (size > std::numeric_limits<uint32_t>::max()) throw EArgumentException(u"Safe array too large");
  TSafeArray a(VT_UI1, {{static_cast<uint32_t>(size), 0}});
  if (size > 0) std::copy_n(static_cast<const uint8_t*>(data), size, a.FData.data());
  return a;
}

Variant Variant::FromDate(TDateTime v) {
  Variant r(TOfType{}, VT_DATE);
  r.FValue = v;
  return r;
}

Variant Variant::FromUString(WideString v) {
  Variant r(TOfType{}, varUString);
  r.FValue = std::move(v);
  return r;
}

int64_t Variant::AsInt64() const { return Held<int64_t>(FValue); }
double Variant::AsDouble() const { return Held<double>(FValue); }
Currency Variant::AsCurrency() const { return Held<Currency>(FValue); }
bool Variant::AsBoolean() const { return Held<bool>(FValue); }
const WideString& Variant::AsWide() const { return Held<WideString>(FValue); }
const AnsiString& Variant::AsAnsi() const { return Held<AnsiString>(FValue); }
const TSafeArray& Variant::Array() const { return Held<TSafeArray>(FValue); }
