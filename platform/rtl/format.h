// Format: the run-time library's printf-like formatting with its own
// directives: "%" [index ":"] ["-"] [width] ["." precision] type, where type
// is one of d u x e f g n m p s (either case) and width or precision may be
// "*" (taken from the next argument). A directive whose argument is missing or
// of the wrong kind raises EConvertError.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "types.h"

// One argument of Format: the platform's "array of const" element.
class TVarRec {
 public:
  enum class Kind { Integer, Int64, UInt64, Extended, WideText, AnsiText, Char, Pointer, Boolean };

  TVarRec(int32_t v) : FKind(Kind::Integer), FInt(v) {}
  TVarRec(long v) : FKind(Kind::Int64), FInt(v) {}
  TVarRec(long long v) : FKind(Kind::Int64), FInt(v) {}
  // Unsigned values that fit 32 bits are integers, as the platform passes them.
  TVarRec(uint32_t v) : FKind(Kind::Int64), FInt(v) {}
  TVarRec(uint16_t v) : FKind(Kind::Integer), FInt(v) {}
  TVarRec(int16_t v) : FKind(Kind::Integer), FInt(v) {}
  TVarRec(uint8_t v) : FKind(Kind::Integer), FInt(v) {}
  TVarRec(int8_t v) : FKind(Kind::Integer), FInt(v) {}
  TVarRec(unsigned long v) : FKind(Kind::UInt64), FInt(static_cast<int64_t>(v)) {}
  TVarRec(unsigned long long v) : FKind(Kind::UInt64), FInt(static_cast<int64_t>(v)) {}
  TVarRec(double v) : FKind(Kind::Extended), FFloat(v) {}
  TVarRec(long double v) : FKind(Kind::Extended), FFloat(v) {}
  TVarRec(bool v) : FKind(Kind::Boolean), FInt(v) {}
  TVarRec(char16_t v) : FKind(Kind::Char), FInt(v) {}
  TVarRec(const WideString& v) : FKind(Kind::WideText), FWide(v) {}
  TVarRec(WideStringView v) : FKind(Kind::WideText), FWide(v) {}
  TVarRec(const char16_t* v) : FKind(Kind::WideText), FWide(v ? v : u"") {}
  TVarRec(const AnsiString& v) : FKind(Kind::AnsiText), FAnsi(v) {}
  TVarRec(const char* v) : FKind(Kind::AnsiText), FAnsi(v ? v : "") {}
  TVarRec(const void* v) : FKind(Kind::Pointer), FInt(static_cast<int64_t>(reinterpret_cast<uintptr_t>(v))) {}

  Kind GetKind() const { return FKind; }
  int64_t AsInt() const { return FInt; }
  long double AsFloat() const { return FFloat; }
  // Text of a string or character argument.
  WideString AsText() const;

 private:
  Kind FKind;
  int64_t FInt = 0;
  long double FFloat = 0;
  WideStringView FWide;
  AnsiStringView FAnsi;
};

WideString Format(WideStringView format, std::initializer_list<TVarRec> args);
AnsiString Format(AnsiStringView format, std::initializer_list<TVarRec> args);

// Floating-point text in the run-time library's forms; used by Format and by
// FloatToStr. Digits are rounded half away from zero on 18 significant digits.
enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };
WideString FloatToStrF(long double value, TFloatFormat format, int precision, int digits);
