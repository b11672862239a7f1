// Test support: an automation object whose members are handlers by name
// (matched without regard to case), for the fake Office applications.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/ole/ole_interfaces.h"
#include "platform/rtl/types.h"

class TFakeDispatch : public IDispatch {
 public:
  // A member: called with the call's flags and its arguments in order (the
  // first first; a put's value last); answers the result, or raises
  // EOleSysError to fail the call with its code.
  using TMember = std::function<OleVariant(WORD flags, const std::vector<OleVariant>& arguments)>;

  void AddMember(WideStringView name, TMember member);

  HRESULT QueryInterface(const TGUID& iid, std::shared_ptr<IUnknown>& object) override;
  HRESULT GetTypeInfoCount(UINT& count) override;
  HRESULT GetTypeInfo(UINT index, LCID locale, std::shared_ptr<IUnknown>& type_info) override;
  HRESULT GetIDsOfNames(const TGUID& iid, const std::vector<WideString>& names, LCID locale,
                        std::vector<DISPID>& ids) override;
  HRESULT Invoke(DISPID id, const TGUID& iid, LCID locale, WORD flags, DISPPARAMS& params, OleVariant* result,
                 EXCEPINFO* exception, UINT* argument_error) override;

 private:
  std::vector<TMember> FMembers;
  std::map<WideString, DISPID> FIds;  // by A-to-Z folded name
};

// A variant's value as a call record shows it: True/False, numbers, texts
// as they are, "" for an omitted argument, "<object>" for an object.
WideString FakeArgumentText(const OleVariant& value);
