// The platform's OLE-compatible variant: a type code (VARTYPE) and a value,
// with the one-dimensional safe array of bytes the engine exchanges BLOB-like
// data in. Only the kinds the system passes through variants are carried;
// a variant of any other code holds no value and can only be asked its code.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "currency.h"
#include "types.h"

using VARTYPE = uint16_t;

// OLE type codes (stable: peers and stored settings use them).
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_NULL = 1;
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_R4 = 4;
inline constexpr VARTYPE VT_R8 = 5;
inline constexpr VARTYPE VT_CY = 6;
inline constexpr VARTYPE VT_DATE = 7;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
inline constexpr VARTYPE VT_ERROR = 10;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_VARIANT = 12;
inline constexpr VARTYPE VT_UNKNOWN = 13;
inline constexpr VARTYPE VT_DECIMAL = 14;
inline constexpr VARTYPE VT_I1 = 16;
inline constexpr VARTYPE VT_UI1 = 17;
inline constexpr VARTYPE VT_UI2 = 18;
inline constexpr VARTYPE VT_UI4 = 19;
inline constexpr VARTYPE VT_I8 = 20;
inline constexpr VARTYPE VT_UI8 = 21;
inline constexpr VARTYPE VT_ARRAY = 0x2000;
// The run-time library's own string kinds beside VT_BSTR: ANSI text and
// Unicode text held as the library's strings.
inline constexpr VARTYPE varString = 0x0100;
inline constexpr VARTYPE varUString = 0x0102;

inline constexpr int16_t VARIANT_TRUE = -1;
inline constexpr int16_t VARIANT_FALSE = 0;

class Variant;

// A safe array: element type, bounds per dimension (first dimension first)
// and the elements in one block, the first dimension varying fastest.
// Element types with a size of their own: VT_I1, VT_UI1 (1), VT_I2, VT_UI2,
// VT_BOOL (2), VT_I4, VT_UI4, VT_R4 (4), VT_I8, VT_UI8, VT_R8, VT_CY, VT_DATE
// (8); and VT_VARIANT, whose elements are kept as Variants (the block is
// empty). Any other type is refused.
struct TSafeArrayBound {
  uint32_t Elements = 0;
  int32_t LowerBound = 0;
  friend bool operator==(const TSafeArrayBound&, const TSafeArrayBound&) = default;
};

class TSafeArray {
 public:
  // Raises EArgumentException for an element type without a size, no
  // dimension, or a block that does not fit in memory.
  TSafeArray(VARTYPE element_type, std::vector<TSafeArrayBound> bounds);
  // A one-dimensional VT_UI1 array with lower bound 0 holding bytes.
  static TSafeArray FromBytes(const void* data, size_t size);

  VARTYPE ElementType() const { return FElementType; }
  uint32_t DimCount() const { return static_cast<uint32_t>(FBounds.size()); }
  const TSafeArrayBound& Bound(uint32_t dim) const { return FBounds.at(dim); }
  uint32_t ElementSize() const { return FElementSize; }
  uint8_t* Data() { return FData.data(); }
  const uint8_t* Data() const { return FData.data(); }
  size_t DataSize() const { return FData.size(); }
  // All dimensions together.
  uint32_t ElementCount() const { return FCount; }

  // Element `index` in element order (the first dimension fastest) as a
  // variant of the element type (VT_BOOL elements: non-zero is true).
  // EArgumentException outside the array and for VT_UI8, which this
  // stand-in's variant cannot hold.
  Variant GetElement(uint32_t index) const;
  // Stores an element of a VT_VARIANT array; EArgumentException outside the
  // array or for another element type.
  void PutElement(uint32_t index, Variant value);

  friend bool operator==(const TSafeArray&, const TSafeArray&) = default;

 private:
  void CheckElementIndex(uint32_t index) const;

  VARTYPE FElementType;
  uint32_t FElementSize;
  std::vector<TSafeArrayBound> FBounds;
  uint32_t FCount = 0;
  std::vector<uint8_t> FData;
  std::vector<Variant> FVariants;  // VT_VARIANT arrays only
};

// Copies are deep, as the platform's variant copy is.
class Variant {
 public:
  Variant() = default;  // VT_EMPTY
  explicit Variant(int8_t v) : FVarType(VT_I1), FValue(int64_t{v}) {}
  explicit Variant(uint8_t v) : FVarType(VT_UI1), FValue(int64_t{v}) {}
  explicit Variant(int16_t v) : FVarType(VT_I2), FValue(int64_t{v}) {}
  explicit Variant(uint16_t v) : FVarType(VT_UI2), FValue(int64_t{v}) {}
  explicit Variant(int32_t v) : FVarType(VT_I4), FValue(int64_t{v}) {}
  explicit Variant(uint32_t v) : FVarType(VT_UI4), FValue(int64_t{v}) {}
  explicit Variant(int64_t v) : FVarType(VT_I8), FValue(v) {}
  explicit Variant(float v) : FVarType(VT_R4), FValue(double{v}) {}
  explicit Variant(double v) : FVarType(VT_R8), FValue(v) {}
  explicit Variant(bool v) : FVarType(VT_BOOL), FValue(v) {}
  explicit Variant(Currency v) : FVarType(VT_CY), FValue(v) {}
  // VT_BSTR.
  explicit Variant(WideString v) : FVarType(VT_BSTR), FValue(std::move(v)) {}
  // The library's ANSI string kind (varString).
  explicit Variant(AnsiString v) : FVarType(varString), FValue(std::move(v)) {}
  // VT_ARRAY | the array's element type.
  explicit Variant(TSafeArray v) : FVarType(VT_ARRAY | v.ElementType()), FValue(std::move(v)) {}

  static Variant Null() { return Variant(TOfType{}, VT_NULL); }
  static Variant FromDate(TDateTime v);
  // The library's Unicode string kind (varUString).
  static Variant FromUString(WideString v);
  // A variant of a kind this stand-in carries no value for (VT_DISPATCH,
  // VT_ERROR, ...), so that its code can be passed and refused.
  static Variant OfType(VARTYPE vt) { return Variant(TOfType{}, vt); }

  VARTYPE VarType() const { return FVarType; }
  bool IsArray() const { return (FVarType & VT_ARRAY) != 0; }

  // Each reader raises EConvertError when the variant does not hold that kind:
  // AsInt64 the integer kinds (VT_I1 to VT_UI4, VT_I8), AsDouble VT_R4,
  // VT_R8 and VT_DATE, AsCurrency VT_CY, AsBoolean VT_BOOL, AsWide VT_BSTR
  // and varUString, AsAnsi varString, Array the array kinds.
  int64_t AsInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  bool AsBoolean() const;
  const WideString& AsWide() const;
  const AnsiString& AsAnsi() const;
  const TSafeArray& Array() const;

  friend bool operator==(const Variant&, const Variant&) = default;

 private:
  struct TOfType {};
  Variant(TOfType, VARTYPE vt) : FVarType(vt) {}

  VARTYPE FVarType = VT_EMPTY;
  std::variant<std::monostate, int64_t, double, bool, Currency, WideString, AnsiString, TSafeArray> FValue;
};
