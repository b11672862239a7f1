// A logical field: a 2-byte integer in its buffer, 0 for false. Its text is
// "True" or "False"; those words (either case) and "T" / "F" are read back.
#pragma once

#include "platform/db/field.h"

class TBooleanField : public TField {
 public:
  TBooleanField() : TField(ftBoolean, 0) {}
  const char* ClassName() const override { return "TBooleanField"; }
  int32_t DataSize() const override { return 2; }

 protected:
  const char16_t* TypeName() const override { return u"Boolean"; }
  WideString GetAsString() const override;
  void SetAsStringValue(WideStringView value) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanValue(bool value) override;
  int32_t GetAsInteger() const override;
  void SetAsIntegerValue(int32_t value) override { SetAsBooleanValue(value != 0); }
  Variant GetAsVariantValue() const override;
  void SetAsVariantValue(const Variant& value) override;
};
