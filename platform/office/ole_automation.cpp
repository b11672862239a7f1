/*
 * Turns a member name into a dispatch id and calls it, for property reads, property writes and
 * method calls alike. The three public calls differ only in the flags and DISPPARAMS they build;
 * the shared Invoke does the rest and turns failure codes into exceptions.
 */
#include "ole_automation.h"

#include "platform/ole/ole_errors.h"

namespace {

constexpr char16_t SVarNotObject[] = u"Variant does not reference an automation object";

std::shared_ptr<IDispatch> DispatchOf(const OleVariant& object) {
  std::shared_ptr<IDispatch> dispatch;
  if (object.VarType() == VT_DISPATCH && object.Object()) {
    // The variant may hold its object through another interface, so IDispatch is asked for by
    // cast; a null object ends in the same error.
    dispatch = std::dynamic_pointer_cast<IDispatch>(object.Object());
  }
  if (!dispatch) throw EOleError(SVarNotObject);
  return dispatch;
}

OleVariant Invoke(const OleVariant& object, WideStringView name, WORD flags, DISPPARAMS& params) {
  const std::shared_ptr<IDispatch> dispatch = DispatchOf(object);
  std::vector<DISPID> ids;
  const HRESULT found = dispatch->GetIDsOfNames(GUID_NULL, {WideString(name)}, 0, ids);
  if (!Succeeded(found)) throw EOleSysError(found);
  // Guards ids[0] against a look-up that succeeds but returns no id.
  if (ids.empty()) throw EOleSysError(DISP_E_UNKNOWNNAME);
  OleVariant result;
  EXCEPINFO exception;
  UINT argument_error = 0;
  const HRESULT called = dispatch->Invoke(ids[0], GUID_NULL, 0, flags, params, &result, &exception, &argument_error);
  // The server's own code is preferred; with scode left at S_OK, DISP_E_EXCEPTION itself is
  // raised.
  if (called == DISP_E_EXCEPTION) throw EOleSysError(exception.scode != S_OK ? exception.scode : called);
  if (!Succeeded(called)) throw EOleSysError(called);
  return result;
}

}  // namespace

OleVariant OleGet(const OleVariant& object, WideStringView name) {
  DISPPARAMS params;
  return Invoke(object, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, params);
}

void OlePut(const OleVariant& object, WideStringView name, const OleVariant& value) {
  DISPPARAMS params;
  params.rgvarg = {value};
  // Automation expects the new value of a property put as a named argument with this id.
  params.rgdispidNamedArgs = {DISPID_PROPERTYPUT};
  Invoke(object, name, DISPATCH_PROPERTYPUT, params);
}

OleVariant OleCall(const OleVariant& object, WideStringView name, const std::vector<OleVariant>& arguments) {
  DISPPARAMS params;
  // Reversed for IDispatch: the arguments (a, b, c) are stored as c, b, a.
  params.rgvarg.assign(arguments.rbegin(), arguments.rend());
  return Invoke(object, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, params);
}

OleVariant EmptyParam() { return OleVariant(Variant::OfType(VT_ERROR)); }

bool VarIsNullOrEmpty(const OleVariant& value) { return value.VarType() == VT_NULL || value.VarType() == VT_EMPTY; }
