// The variant of automation calls: the run-time library's Variant for
// values, and an interface pointer for VT_DISPATCH and VT_UNKNOWN, which the
// library's variant cannot hold. Coercion between the kinds an automation
// call passes (VariantChangeType) is checked: a value that cannot become
// the wanted kind is refused, never reinterpreted.
#pragma once

#include <memory>

#include "platform/com/com_interfaces.h"
#include "platform/rtl/variant.h"

class OleVariant {
 public:
  OleVariant() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): a value is a variant
  OleVariant(Variant value) : FValue(std::move(value)) {}
  // VT_DISPATCH (dispatch true) or VT_UNKNOWN holding the object.
  static OleVariant Object(std::shared_ptr<IUnknown> object, bool dispatch);

  VARTYPE VarType() const { return FObjectType != VT_EMPTY ? FObjectType : FValue.VarType(); }
  const Variant& Value() const { return FValue; }
  const std::shared_ptr<IUnknown>& Object() const { return FObject; }

 private:
  Variant FValue;
  VARTYPE FObjectType = VT_EMPTY;
  std::shared_ptr<IUnknown> FObject;
};

// Converts source into a variant of type vt: VT_I4 from the integer kinds,
// VT_BOOL (-1 or 0), VT_R4/VT_R8 (rounded half away from zero, refused
// outside the 32-bit range) and decimal text; VT_BSTR from texts, integers,
// Booleans ("True"/"False") and floating-point numbers; VT_BOOL from
// integers (non-zero is true) and Booleans. Anything else, and text that is
// no number, answers DISP_E_TYPEMISMATCH and leaves dest alone.
HRESULT VariantChangeType(OleVariant& dest, const OleVariant& source, VARTYPE vt);
