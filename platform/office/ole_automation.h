// Late-bound automation calls by member name, as the framework's variants
// make them on an object held in an OleVariant (VT_DISPATCH): the name is
// looked up with GetIDsOfNames, then called through IDispatch::Invoke with
// the arguments in order (the interface takes them last first).
//
// Failures raise, as the framework's do: EOleError "Variant does not
// reference an automation object" for a variant that holds none, and
// EOleSysError with the failing code for a name the object does not know
// or a call that fails (a server's own exception: its code, else
// DISP_E_EXCEPTION).
#pragma once

#include <vector>

#include "platform/ole/ole_interfaces.h"
#include "platform/rtl/types.h"

inline constexpr DISPID DISPID_PROPERTYPUT = -3;

// The object's property (or a method called without arguments).
OleVariant OleGet(const OleVariant& object, WideStringView name);
void OlePut(const OleVariant& object, WideStringView name, const OleVariant& value);
// A method with its arguments, the first first.
OleVariant OleCall(const OleVariant& object, WideStringView name, const std::vector<OleVariant>& arguments);

// An omitted optional argument (VT_ERROR, as the framework's EmptyParam).
OleVariant EmptyParam();
// Whether a variant is Null or empty (what an object property gives when
// nothing is there).
bool VarIsNullOrEmpty(const OleVariant& value);
