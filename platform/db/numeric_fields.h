// Number fields: integers of every width (TShortintField .. TLargeintField,
// TLongWordField, TAutoIncField) and floating-point amounts (TFloatField,
// TCurrencyField). Integers are range-checked against their type's range, or
// MinValue .. MaxValue when either is set; a value outside raises
// EDatabaseError and leaves the field as it was.
#pragma once

#include <cstdint>

#include "platform/db/field.h"

// Common base of the integer and floating-point fields; it adds no state or checks of its own.
// Below it, each class returns its own name from ClassName, and a descendant without an override
// would report its parent's.
class TNumericField : public TField {
 public:
  const char* ClassName() const override { return "TNumericField"; }

 protected:
  using TField::TField;
};

// The integer types share one implementation: the buffer holds a signed or
// unsigned integer of DataSize() bytes.
class TIntegralField : public TNumericField {
 public:
  const char* ClassName() const override { return "TIntegralField"; }
  // The width given to the constructor is also the size of the stored value, so the two cannot
  // disagree.
  int32_t DataSize() const override { return FWidth; }
  // Setting either limit to something other than 0 makes the field count as changed; putting both
  // back to 0 undoes that.
  bool StillAsMade() const override { return TNumericField::StillAsMade() && MinValue == 0 && MaxValue == 0; }

  // Both 0: the type's own range.
  int64_t MinValue = 0;
  // One limit other than 0 puts both into force: with MaxValue 10 alone the range is 0 .. 10.
  int64_t MaxValue = 0;

 protected:
  // Width is in bytes: the classes below pass 1, 2, 4 or 8, and the range and sign arithmetic
  // relies on that.
  TIntegralField(TFieldType data_type, int32_t width, bool is_signed);

  // False when the field has no value; value is then left untouched, so callers preset it.
  bool GetValue(int64_t& value) const;
  void SetValue(int64_t value);

  WideString GetAsString() const override;
  void SetAsStringValue(WideStringView value) override;
  int32_t GetAsInteger() const override;
  // Widening to int64_t before the check means 70000 put into a Smallint field is refused, not cut
  // to 16 bits.
  void SetAsIntegerValue(int32_t value) override { SetValue(value); }
  int64_t GetAsLargeInt() const override;
  void SetAsLargeIntValue(int64_t value) override { SetValue(value); }
  double GetAsFloat() const override;
  void SetAsFloatValue(double value) override;
  Variant GetAsVariantValue() const override;
  void SetAsVariantValue(const Variant& value) override;

 private:
  // Used as a copy length and in shift counts; no method changes it after construction.
  int32_t FWidth;
  bool FSigned;
};

// Parent of the narrower integers and of TAutoIncField, so code that takes a TIntegerField takes
// those too. LongWord and Largeint derive from TIntegralField directly, and their values may lie
// outside int32_t.
class TIntegerField : public TIntegralField {
 public:
  TIntegerField() : TIntegralField(ftInteger, 4, true) {}
  const char* ClassName() const override { return "TIntegerField"; }

 protected:
  using TIntegralField::TIntegralField;
  // The descendants below don't override this, so they give "Integer" as well.
  const char16_t* TypeName() const override { return u"Integer"; }
};

// Own range -32768 .. 32767.
class TSmallintField : public TIntegerField {
 public:
  TSmallintField() : TIntegerField(ftSmallint, 2, true) {}
  const char* ClassName() const override { return "TSmallintField"; }
};

// Own range -128 .. 127.
class TShortintField : public TIntegerField {
 public:
  TShortintField() : TIntegerField(ftShortint, 1, true) {}
  const char* ClassName() const override { return "TShortintField"; }
};

// Own range 0 .. 65535.
class TWordField : public TIntegerField {
 public:
  TWordField() : TIntegerField(ftWord, 2, false) {}
  const char* ClassName() const override { return "TWordField"; }
};

// Own range 0 .. 255.
class TByteField : public TIntegerField {
 public:
  TByteField() : TIntegerField(ftByte, 1, false) {}
  const char* ClassName() const override { return "TByteField"; }
};

// Stores and checks like TIntegerField; just the data type and class name differ.
class TAutoIncField : public TIntegerField {
 public:
  TAutoIncField() : TIntegerField(ftAutoInc, 4, true) {}
  const char* ClassName() const override { return "TAutoIncField"; }
};

// Own range 0 .. 4294967295; the upper half doesn't fit int32_t, so read it as a large integer.
class TLongWordField : public TIntegralField {
 public:
  TLongWordField() : TIntegralField(ftLongWord, 4, false) {}
  const char* ClassName() const override { return "TLongWordField"; }

 protected:
  const char16_t* TypeName() const override { return u"LongWord"; }
};

// Own range is all of int64_t, so without limits no integer is refused.
class TLargeintField : public TIntegralField {
 public:
  TLargeintField() : TIntegralField(ftLargeint, 8, true) {}
  const char* ClassName() const override { return "TLargeintField"; }

 protected:
  const char16_t* TypeName() const override { return u"Largeint"; }
};

class TFloatField : public TNumericField {
 public:
  TFloatField() : TNumericField(ftFloat, 0) {}
  const char* ClassName() const override { return "TFloatField"; }
  int32_t DataSize() const override { return 8; }
  // Follows the same rule as the integer fields: a limit other than 0 counts as a change.
  bool StillAsMade() const override { return TNumericField::StillAsMade() && MinValue == 0 && MaxValue == 0; }

  // Both 0: no range check.
  double MinValue = 0;
  // As with the integers, setting one limit puts both into force.
  double MaxValue = 0;

 protected:
  // Lets a descendant keep the storage and checks under its own data type.
  explicit TFloatField(TFieldType data_type) : TNumericField(data_type, 0) {}
  const char16_t* TypeName() const override { return u"Float"; }

  bool GetValue(double& value) const;
  void SetValue(double value);

  WideString GetAsString() const override;
  void SetAsStringValue(WideStringView value) override;
  int32_t GetAsInteger() const override;
  void SetAsIntegerValue(int32_t value) override { SetValue(value); }
  int64_t GetAsLargeInt() const override;
  // A double holds integers exactly up to 2^53; beyond that the value may be rounded, as
  // 9007199254740993 is to 9007199254740992.
  void SetAsLargeIntValue(int64_t value) override { SetValue(static_cast<double>(value)); }
  double GetAsFloat() const override;
  void SetAsFloatValue(double value) override { SetValue(value); }
  Currency GetAsCurrency() const override;
  // The amount is stored as a double, and the limits are compared with that double.
  void SetAsCurrencyValue(Currency value) override { SetValue(value.ToDouble()); }
  Variant GetAsVariantValue() const override;
  void SetAsVariantValue(const Variant& value) override;
};

// An amount: a double as the float field, read as Currency too.
class TCurrencyField : public TFloatField {
 public:
  TCurrencyField() : TFloatField(ftCurrency) {}
  const char* ClassName() const override { return "TCurrencyField"; }

 protected:
  const char16_t* TypeName() const override { return u"Currency"; }
  // Just the reading side changes; a variant written still goes through the float field's
  // conversion.
  Variant GetAsVariantValue() const override;
};
