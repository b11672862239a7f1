// Fixed and variable byte fields: Size bytes in the buffer, shorter values
// padded with zero bytes (the engine keeps both forms at their size).
#pragma once

#include "platform/db/field.h"

class TBytesField : public TField {
 public:
  TBytesField() : TField(ftBytes, 16) {}
  const char* ClassName() const override { return "TBytesField"; }
  int32_t DataSize() const override { return Size(); }

 protected:
  explicit TBytesField(TFieldType data_type) : TField(data_type, 16) {}
  const char16_t* TypeName() const override { return u"Bytes"; }
  void CheckSize(int32_t size) const override;
  // The bytes as ANSI characters.
  WideString GetAsString() const override;
  void SetAsStringValue(WideStringView value) override;
  TBytes GetAsBytes() const override;
  void SetAsBytesValue(const TBytes& value) override;
  // A VT_UI1 safe array.
  Variant GetAsVariantValue() const override;
  void SetAsVariantValue(const Variant& value) override;
};

class TVarBytesField : public TBytesField {
 public:
  TVarBytesField() : TBytesField(ftVarBytes) {}
  const char* ClassName() const override { return "TVarBytesField"; }
};
