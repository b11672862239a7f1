/*
 * Implements an automation object whose members are handlers added at run time. AddMember gives a
 * handler an id, GetIDsOfNames turns a name into that id, and Invoke runs the handler and turns
 * its exception into a failure code. FakeArgumentText writes values as a call record shows them.
 */
#include "tests/platform/office/support/fake_dispatch.h"

#include "platform/office/ole_automation.h"
#include "platform/ole/ole_errors.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/sysutils.h"

void TFakeDispatch::AddMember(WideStringView name, TMember member) {
  // Ids start at 1 and follow the order of adding, so the id less one is the handler's index.
  // Adding a name again points it to the new handler.
  FIds[AsciiUpperCase(name)] = static_cast<DISPID>(FMembers.size() + 1);
  FMembers.push_back(std::move(member));
}

HRESULT TFakeDispatch::QueryInterface(const TGUID& iid, std::shared_ptr<IUnknown>& object) {
  return AnswerInterfaces<IDispatch>(*this, iid, object);
}

HRESULT TFakeDispatch::GetTypeInfoCount(UINT& count) {
  count = 0;
  return S_OK;
}

HRESULT TFakeDispatch::GetTypeInfo(UINT, LCID, std::shared_ptr<IUnknown>& type_info) {
  type_info.reset();
  return E_NOTIMPL;
}

HRESULT TFakeDispatch::GetIDsOfNames(const TGUID&, const std::vector<WideString>& names, LCID,
                                     std::vector<DISPID>& ids) {
  ids.clear();
  HRESULT result = S_OK;
  for (const WideString& name : names) {
    const auto found = FIds.find(AsciiUpperCase(name));
    // An unknown name still takes its place, so the ids line up with the names even when the call
    // fails.
    ids.push_back(found == FIds.end() ? DISPID_UNKNOWN : found->second);
    if (found == FIds.end()) result = DISP_E_UNKNOWNNAME;
  }
  return result;
}

HRESULT TFakeDispatch::Invoke(DISPID id, const TGUID&, LCID, WORD flags, DISPPARAMS& params, OleVariant* result,
                              EXCEPINFO* exception, UINT*) {
  // The lower bound is tested before the cast, which would turn a negative id such as
  // DISPID_UNKNOWN into a huge index.
  if (id < 1 || static_cast<size_t>(id) > FMembers.size()) return DISP_E_MEMBERNOTFOUND;
  // Automation passes arguments last first; reversing them gives handlers the first one first and
  // a put's value at the back.
  const std::vector<OleVariant> arguments(params.rgvarg.rbegin(), params.rgvarg.rend());
  try {
    OleVariant answer = FMembers[static_cast<size_t>(id - 1)](flags, arguments);
    if (result) *result = std::move(answer);
    return S_OK;
  } catch (const EOleSysError& e) {
    if (exception) {
      exception->scode = e.ErrorCode();
      exception->bstrDescription = e.Message();
    }
    // The handler's own code travels in the exception record; the return value just says that
    // there is one.
    return DISP_E_EXCEPTION;
  }
}

WideString FakeArgumentText(const OleVariant& value) {
  switch (value.VarType()) {
    // An omitted optional argument arrives as an error value, so it shows as empty text.
    case VT_ERROR:
    case VT_EMPTY:
      return u"";
    case VT_BOOL:
      return value.Value().AsBoolean() ? u"True" : u"False";
    case VT_BSTR:
      return value.Value().AsWide();
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return u"<object>";
    default:
      return IntToStr(value.Value().AsInt64());
  }
}
