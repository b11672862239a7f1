/*
 * Builds and reads safe arrays and variants, and throws for what they cannot hold. An array keeps
 * its elements either as little-endian bytes in FData or, for VT_VARIANT, as objects in FVariants;
 * the constructor picks the store and GetElement turns either into a Variant. A variant pairs a
 * type code with a value, and its readers go by the kind of value held and convert nothing.
 */
#include "variant.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "exception.h"

namespace {

constexpr char16_t SInvalidVarCast[] = u"Invalid variant type conversion";

// 0 marks a type the constructor refuses. VT_VARIANT reports 16 although its elements never enter
// the byte block.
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
    case VT_VARIANT:
      return 16;  // the platform's VARIANT record
    default:
      return 0;
  }
}

// Matches the stored alternative, not the type code: AsDouble reads VT_R4, VT_R8 and VT_DATE alike
// but throws for VT_I4, which is held as int64_t.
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
    // Dividing first keeps the product within 32 bits: for 65536 by 65536, 65536 exceeds
    // 4294967295 / 65536 = 65535 and is refused. A zero bound skips the division and makes the
    // count 0.
    if (b.Elements != 0 && count > std::numeric_limits<uint32_t>::max() / b.Elements) {
      throw EArgumentException(u"Safe array too large");
    }
    count *= b.Elements;
  }
  FCount = static_cast<uint32_t>(count);
  if (FElementType == VT_VARIANT) {
    FVariants.resize(FCount);
  } else {
    FData.assign(count * FElementSize, 0);
  }
}

// The index is the flat position over all dimensions; lower bounds play no part.
void TSafeArray::CheckElementIndex(uint32_t index) const {
  if (index >= FCount) throw EArgumentException(u"Safe array index out of bounds");
}

Variant TSafeArray::GetElement(uint32_t index) const {
  CheckElementIndex(index);
  if (FElementType == VT_VARIANT) return FVariants[index];
  const uint8_t* at = FData.data() + static_cast<size_t>(index) * FElementSize;
  uint64_t bits = 0;
  for (uint32_t i = 0; i < FElementSize; ++i) bits |= uint64_t{at[i]} << (8 * i);  // little-endian
  switch (FElementType) {
    case VT_I1: return Variant(static_cast<int8_t>(bits));
    case VT_UI1: return Variant(static_cast<uint8_t>(bits));
    // Narrowing restores the sign: bytes FE FF give 0xFFFE, then -2.
    case VT_I2: return Variant(static_cast<int16_t>(bits));
    case VT_UI2: return Variant(static_cast<uint16_t>(bits));
    case VT_BOOL: return Variant(bits != 0);
    case VT_I4: return Variant(static_cast<int32_t>(bits));
    case VT_UI4: return Variant(static_cast<uint32_t>(bits));
    case VT_I8: return Variant(static_cast<int64_t>(bits));
    case VT_CY: return Variant(Currency::FromScaled(static_cast<int64_t>(bits)));
    case VT_R4: {
      float f;
      const auto low = static_cast<uint32_t>(bits);
      std::memcpy(&f, &low, sizeof f);
      return Variant(f);
    }
    case VT_R8:
    case VT_DATE: {
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return FElementType == VT_R8 ? Variant(d) : Variant::FromDate(d);
    }
    default: throw EArgumentException(u"Unsupported safe array element type");
  }
}

void TSafeArray::PutElement(uint32_t index, Variant value) {
  CheckElementIndex(index);
  if (FElementType != VT_VARIANT) throw EArgumentException(u"Unsupported safe array element type");
  FVariants[index] = std::move(value);
}

TSafeArray TSafeArray::FromBytes(const void* data, size_t size) {
  // Checked before the cast, which would cut a size of 2^32 + 1 down to 1.
  if (size > std::numeric_limits<uint32_t>::max()) throw EArgumentException(u"Safe array too large");
  TSafeArray a(VT_UI1, {{static_cast<uint32_t>(size), 0}});
  if (size > 0) std::copy_n(static_cast<const uint8_t*>(data), size, a.FData.data());
  return a;
}

Variant Variant::FromDate(TDateTime v) {
  // Variant(v) would tag the double VT_R8, so the code is set first and the value assigned after.
  Variant r(TOfType{}, VT_DATE);
  r.FValue = v;
  return r;
}

Variant Variant::FromUString(WideString v) {
  // As in FromDate: the WideString constructor would tag the text VT_BSTR.
  Variant r(TOfType{}, varUString);
  r.FValue = std::move(v);
  return r;
}

int64_t Variant::AsInt64() const { return Held<int64_t>(FValue); }
double Variant::AsDouble() const { return Held<double>(FValue); }
Currency Variant::AsCurrency() const { return Held<Currency>(FValue); }
bool Variant::AsBoolean() const { return Held<bool>(FValue); }
// The reference points into this variant and lasts only until it is changed or destroyed.
const WideString& Variant::AsWide() const { return Held<WideString>(FValue); }
const AnsiString& Variant::AsAnsi() const { return Held<AnsiString>(FValue); }
const TSafeArray& Variant::Array() const { return Held<TSafeArray>(FValue); }
